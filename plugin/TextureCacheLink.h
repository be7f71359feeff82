// The frame-buffer list, the combiner programs and the window behind the texture cache's hooks.
#pragma once
#include "textures/TextureCacheHooks.h"

class TextureCacheLink final : public TextureCacheHooks {
  public:
    TextureCacheEntry* frameBufferTileTexture(u32 tile, u32 textureMode, u32 address) override;
    bool combinerUsesLOD() override;
    void showMessage(const wchar_t* text) override;
};
