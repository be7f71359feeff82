// The texture cache's hooks, served by the frame-buffer layer, the combiner programs and the
// window.
#include "plugin/TextureCacheLink.h"

#include "framebuffer/FrameBufferTextures.h"
#include "renderer/DisplayWindow.h"
#include "renderer/glsl/CombinerProgramRegistry.h"

TextureCacheEntry* TextureCacheLink::frameBufferTileTexture(u32 tile, u32 textureMode,
                                                            u32 address) {
    return ::frameBufferTileTexture(tile, textureMode, address);
}

bool TextureCacheLink::combinerUsesLOD() {
    const CombinerProgram* current = CombinerProgramRegistry::instance().current;
    return current != nullptr && current->usesLOD();
}

void TextureCacheLink::showMessage(const wchar_t* text) {
    showProgressMessage(L"%ls", text);
}
