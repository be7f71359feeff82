// What the texture cache asks of the layers above it: frame-buffer textures, the combiner and the
// screen.
#pragma once
#include "core/Types.h"

struct TextureCacheEntry;

// The session installs the implementation; each entry point has an empty default body, so that
// the cache works (with no frame-buffer textures) before one is installed.
class TextureCacheHooks {
  public:
    virtual ~TextureCacheHooks() = default;

    // The texture that tile t samples, in textureMode, from the frame buffer starting at
    // address; null when no buffer starts there.
    virtual TextureCacheEntry* frameBufferTileTexture(u32 /*tile*/, u32 /*textureMode*/,
                                                      u32 /*address*/) {
        return nullptr;
    }
    // True when the current combiner program reads the level of detail.
    virtual bool combinerUsesLOD() { return false; }
    // Shows a short line of text on the screen.
    virtual void showMessage(const wchar_t* /*text*/) {}
};

void setTextureCacheHooks(TextureCacheHooks* hooks);
TextureCacheHooks& textureCacheHooks();
