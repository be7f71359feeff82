// One emulated colour image kept as a GPU frame buffer.
#pragma once
#include "core/Types.h"

struct TextureCacheEntry;

struct FrameBuffer {
    u32 startAddress = 0;
    u32 endAddress = 0;
    u32 size = 0; // pixel-size code: 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
    u32 width = 0;
    u32 height = 0;
    u32 originX = 0;
    u32 originY = 0;
    f32 scale = 1.0f;
    u8 isColorFrameBuffer = 0;
    u8 drawnInto = 0;
    u8 isDepthBuffer = 0;
    u8 skipCopyToRdram = 0;
    u8 depthCopyFlag = 0;
    u8 rendered = 0; // set when the buffer becomes the colour image
    u8 depthCopyPending = 0;
    u8 depthCopied = 0;

    // Written when a texture is taken from the buffer.
    u32 loadType = 0;
    u32 loadUls = 0;
    u32 loadUlt = 0;

    // Written by the RDRAM fill of a fill rectangle (box in 32-bit words and rows).
    u32 fillWord = 0;
    u32 fillX0 = 0, fillY0 = 0, fillX1 = 0, fillY1 = 0;
    u8 filled = 0;

    // Colour texture from N64TextureCache::createFrameBufferTexture; null until the GPU side exists.
    TextureCacheEntry* colorTexture = nullptr;

    // Stand-in until the GPU side exists: nothing has been rendered that RDRAM could contradict.
    bool matchesRDRAM(bool /*force*/) const { return true; }
    // Stand-ins until the GPU side exists: no texture to sample for a tile, no copy to make.
    TextureCacheEntry* textureForTile(u32 /*tile*/) { return nullptr; }
    TextureCacheEntry* copyColorTexture() { return nullptr; }
};
