// The process-wide map from combiner key to compiled program, and the program current for drawing.
#pragma once
#include <map>
#include <memory>

#include "renderer/glsl/Combiner.h"
#include "renderer/graphics/CombinerProgram.h"
#include "renderer/graphics/ShaderProgram.h"

using graphics::CombinerProgram;

class CombinerProgramRegistry {
  public:
    static CombinerProgramRegistry& instance();
    ~CombinerProgramRegistry();

    // Makes the program for the current mux and other-mode words current and clears the
    // combine-changed bit of the RDP state.
    void selectCurrentProgram();
    // Builds the key of two mux words under the current other mode and rectangle flag and
    // makes its program current, compiling it when needed.
    void setCombine(u32 muxLow, u32 muxHigh);

    // 1 when the last setCombine made a different program current.
    u8 changed = 0;
    u8 rectangleDraw = 1;
    u32 programsLoadedFromStorage = 0;
    CombinerProgram* current = nullptr;
    std::map<CombinerKey, CombinerProgram*> programs;
    std::unique_ptr<graphics::ShaderProgram> shadowMapProgram;
    std::unique_ptr<graphics::ShaderProgram> texrectCopyProgram;
};

// Decodes a key and has the graphics context compile it; null when no context is open.
CombinerProgram* compileCombinerKey(CombinerKey key);
