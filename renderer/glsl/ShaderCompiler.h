// Compiling and linking GLSL with the status checked and the info log sent to the log.
#pragma once
#include <string>

#include "core/Types.h"

namespace glsl {

// The GL shader name; a shader that fails to compile is still returned (GL refuses to link
// it) after its info log went to the log at error level.
u32 compileShader(u32 type, const std::string& source, const char* what);
// Links; false (with the log written) when linking failed.
bool linkProgram(u32 program, const char* what);
// The attribute locations the drawers feed.
void bindAttributeLocations(u32 program, bool isRect, bool usesTexture);
// A special program from its two texts: rectangle attributes bound, shaders deleted after link.
u32 compileSpecialProgram(const std::string& vertexText, const std::string& fragmentText,
                          const char* what);

} // namespace glsl
