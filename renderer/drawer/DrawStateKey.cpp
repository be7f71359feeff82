// The key of a draw state, from the program, the RDP other modes, the bound textures and the
// target.
#include "renderer/drawer/DrawStateKey.h"

#include <xxhash.h>

#include "core/RdpState.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "renderer/glsl/CombinerProgramRegistry.h"
#include "textures/N64TextureCache.h"

u64 currentDrawState(u32 drawKind) {
    u32 words[20] = {};
    const CombinerProgram* program = CombinerProgramRegistry::instance().current;
    const CombinerKey key = program != nullptr ? program->getKey() : 0;
    words[0] = static_cast<u32>(key);
    words[1] = static_cast<u32>(key >> 32);
    words[2] = rdpState.otherModeL;
    words[3] = rdpState.otherModeH;
    words[4] = drawKind;
    const N64TextureCache& cache = N64TextureCache::instance();
    for (u32 t = 0; t < 2; ++t) {
        const TextureCacheEntry* entry = cache.boundTextures[t];
        if (entry == nullptr)
            continue;
        u32* w = words + 5 + 5 * t;
        w[0] = entry->format | entry->size << 8 | entry->frameBufferTexture << 16 |
               entry->maxMipLevel << 24;
        w[1] = entry->clampS | entry->clampT << 1 | entry->mirrorS << 2 | entry->mirrorT << 3 |
               (entry->isHiresTexture ? 16u : 0u);
        // 16- or 32-bit texels: another storage format.  The texel count is taken in 32 bits: two
        // u16 sizes multiply as int and can overflow.
        w[2] = entry->textureBytes / (u32{entry->realWidth} * entry->realHeight + 1u);
    }
    if (const FrameBuffer* buffer = FrameBufferRegistry::instance().current) {
        words[15] = buffer->size;
        words[16] = buffer->depthBuffer != nullptr ? 1 : 0;
        words[17] = buffer->colorTexture != nullptr ? buffer->colorTexture->format : 0;
    }
    return XXH64(words, sizeof words, 0);
}
