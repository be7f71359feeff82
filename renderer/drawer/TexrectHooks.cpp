// The per-game hooks run before each texture rectangle of the RDP, chosen by the ROM name.
#include "renderer/drawer/TexrectHooks.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/EmulatedMemory.h"
#include "core/GeometryState.h"
#include "core/RdpCommands.h"
#include "core/RdpState.h"
#include "core/SettingsRecord.h"
#include "core/Tmem.h"
#include "framebuffer/ColorBufferToRDRAM.h"
#include "framebuffer/DepthBufferRegistry.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/VideoInterface.h"
#include "renderer/DisplayWindow.h"
#include "renderer/glsl/CombinerProgramRegistry.h"
#include "renderer/graphics/GraphicsContext.h"
#include "textures/N64TextureCache.h"

namespace {

// Recognises, for a few games, texture rectangles that need special treatment and either prepares
// GPU state or copies pixels in emulated memory. chooseTexrectHook maps the ROM name to one hook,
// and that hook compares the addresses, sizes and modes in the shared rdpState with the case it
// handles. A hook returns false when the rectangle does not match or was just given another
// texture or program. It returns true when the copy was made in RDRAM or the rectangle is given
// up.
FrameBuffer* currentFrameBuffer() {
    return FrameBufferRegistry::instance().current;
}

// Depth fog: the game draws its depth image as a texture to fog the picture.
bool depthFogHook(PrimitiveDrawer& drawer, const TexturedRectParams&) {
    FrameBuffer* buffer = currentFrameBuffer();
    const RdpTextureImage& image = rdpState.textureImage;
    const u64 width = rdpState.colorImage.width;
    const u64 depth = rdpState.depthImageAddress;
    // The texture must start inside the depth image, whose length is taken as 16 bits per pixel at
    // a height of three quarters of the width: width 320 gives 320 * 320 * 6 / 4 = 153600 bytes,
    // or 320 * 240 * 2.
    if (buffer == nullptr || image.size != PIXEL_SIZE_16BIT || image.address < depth ||
        image.address >= depth + width * width * 6 / 4)
        return false;
    if (!graphicsFeatures.integerTextures)
        return true;
    if (buffer->depthBuffer == nullptr)
        return false;
    N64TextureCache::instance().setTileTexture(0,
                                               buffer->depthBuffer->resolvedDepthTexture(buffer));
    gfxContext->textureBarrier();
    CombinerProgramRegistry& registry = CombinerProgramRegistry::instance();
    if (graphics::ShaderProgram* shadowMap = registry.shadowMapProgram.get()) {
        shadowMap->activate();
        registry.current = shadowMap;
    }
    drawer.setRenderModeBlend();
    return false;
}

// Copies one row of 16-bit texels from TMEM into the colour image, as the game reads it back.
void copyTexelRowToColorImage(const TexturedRectParams& p) {
    // The row lands on the first line of the colour image: ulx and lrx pick the pixels, and no y
    // coordinate is used.
    const s32 count = truncateToInt32(p.lrx - p.ulx);
    const s32 first = truncateToInt32(p.ulx);
    if (count <= 0 || first < 0)
        return;
    const EmulatedMemory memory = rdram();
    const u32 start = static_cast<u32>(p.s) / 32;
    for (u32 i = 0; i < static_cast<u32>(std::min(count, 4096)); ++i) {
        const u16 texel = tmemHalf(start + i);
        const u32 address = rdpState.colorImage.address + 2 * (static_cast<u32>(first) + i);
        if (!memory.contains(address, 2))
            break;
        // The two bytes change places: texel 0x3412 is written as 0x1234. The cast drops what the
        // left shift pushes above 16 bits.
        memory.write16(address, static_cast<u16>(texel >> 8 | texel << 8));
    }
}

// Depth-image copy: the game samples its depth image; give it the GPU depth in RDRAM.
bool depthImageCopyHook(PrimitiveDrawer&, const TexturedRectParams& p) {
    const RdpTextureImage& image = rdpState.textureImage;
    const u64 depth = rdpState.depthImageAddress;
    // A negative scissor edge counts as zero, because converting a negative float to an unsigned
    // integer is undefined.
    const u64 end = depth + static_cast<u64>(rdpState.colorImage.width) *
                                static_cast<u64>(std::max(rdpState.scissor.lry, 0.0f)) * 2;
    if (rdpState.tiles[0].loadType != LOAD_TYPE_BLOCK || image.size != PIXEL_SIZE_16BIT ||
        image.address < depth || image.address >= end)
        return false;
    const s32 mode = currentSettings.frameBufferEmulation.copyDepthToRDRAM;
    if (mode == 0 || currentFrameBuffer() == nullptr)
        return true;
    if (mode == 1) {
        const u32 swaps = DisplayWindow::instance().swapCount;
        // One GPU copy serves the rectangles between two buffer swaps. The count is stored before
        // the copy, so a failed copy is not repeated until the count changes.
        if (lastDepthCopyFrame != swaps) {
            lastDepthCopyFrame = swaps;
            if (!copyDepthBufferToRDRAM(rdpState.depthImageAddress))
                return true;
        }
        // The depth is in RDRAM now: load the block again from it.
        const u32 w0 = lastLoadBlock[0], w1 = lastLoadBlock[1];
        // The arguments are bit fields of the saved load command: w1 = 0x0703F800 gives tile 7,
        // last texel 0x03F and step 0x800. Without this reload TMEM would keep what it held before
        // the depth copy, and the row copy below reads TMEM.
        rdpLoadBlock((w1 >> 24) & 7, (w0 >> 12) & 0xFFF, w0 & 0xFFF, (w1 >> 12) & 0xFFF,
                     w1 & 0xFFF);
    }
    copyTexelRowToColorImage(p);
    return true;
}

// Returns true at once when tile 0 takes its texture from the 8-bit frame buffer that is also the
// current one, so the rectangle would read the buffer it draws to. Other rectangles go on to the
// depth-image test.
bool frameBufferTileSkipHook(PrimitiveDrawer& drawer, const TexturedRectParams& p) {
    const FrameBuffer* buffer = currentFrameBuffer();
    if (buffer != nullptr && buffer->size == PIXEL_SIZE_8BIT &&
        buffer->startAddress == rdpState.tiles[0].frameBufferAddress)
        return true;
    return depthImageCopyHook(drawer, p);
}

// 8-bit colour images are written by the CPU's way: copy the texture's bytes into RDRAM.
bool colorImage8BitCopyHook(PrimitiveDrawer&, const TexturedRectParams& p) {
    const RdpColorImage& image = rdpState.colorImage;
    if (image.size > PIXEL_SIZE_8BIT)
        return false;
    const TileDescriptor& tile = rdpState.tiles[0];
    const u32 lineBytes = tile.line * 8;
    const s32 count = truncateToInt32(p.lrx - p.ulx);
    const s32 left = truncateToInt32(p.ulx);
    const s32 top = truncateToInt32(p.uly);
    const s32 bottom = std::min(truncateToInt32(rdpState.scissor.lry), truncateToInt32(p.lry));
    if (count > 0 && left >= 0 && top >= 0) {
        const EmulatedMemory memory = rdram();
        // Starts at the RDRAM address this TMEM position was loaded from. s and t have five
        // fraction bits: t = 64 with 32-byte lines adds 64 bytes, which is two lines.
        u32 source = rdpState.loadInfo[tile.tmem % TMEM_WORDS].address +
                     ((static_cast<u32>(static_cast<u16>(p.t)) * lineBytes) >> 5) +
                     static_cast<u32>(static_cast<u16>(p.s)) / 32;
        const u32 target = image.address + static_cast<u32>(left);
        for (s32 y = top; y < std::min(bottom, 4096); ++y, source += lineBytes) {
            const u32 row = target + static_cast<u32>(y) * image.width;
            // Both rows are checked in full before a byte moves, so no row is copied in part, and
            // the first bad one ends the copy.
            if (!memory.contains(source, static_cast<u32>(count)) ||
                !memory.contains(row, static_cast<u32>(count)))
                break;
            for (u32 i = 0; i < static_cast<u32>(count); ++i)
                memory.write8(row + i, memory.read8(source + i));
        }
    }
    // RDRAM now has the newer pixels, so the frame buffer kept for this address is dropped. This
    // happens for an empty rectangle too.
    FrameBufferRegistry::instance().deleteBufferAt(image.address);
    return true;
}

// Packs three floats as 5-5-5-1 with the last bit set. The clamp keeps a value above 1 from
// spilling into the next field. Scaling truncates: 1.0, 0.5, 0.0 become 31, 15, 0 and give 0xFBC1.
u16 rgba5551(const f32* color) {
    const auto channel = [](f32 value) {
        return static_cast<u16>(static_cast<u32>(std::clamp(value, 0.0f, 1.0f) * 31.0f));
    };
    return static_cast<u16>(channel(color[0]) << 11 | channel(color[1]) << 6 |
                            channel(color[2]) << 1 | 1);
}

// The texture at 0x400 and the 16-colour palette of the status screens.
bool texture400Hook(PrimitiveDrawer&, const TexturedRectParams& p) {
    const EmulatedMemory memory = rdram();
    if (rdpState.textureImage.address == 0x400) {
        if (rdpState.colorImage.address == 0x400 && rdpState.colorImage.width == 64) {
            constexpr u32 source = 0x14D500, bytes = 4096;
            if (memory.contains(source, bytes) && memory.contains(0x400, bytes))
                for (u32 i = 0; i < bytes; i += 4)
                    memory.write32(0x400 + i, memory.read32(source + i));
            return true;
        }
        if (rdpState.textureImage.width == 64) {
            // The tile fields change before updateTile so that it works from the new mode, and the
            // uniforms are refreshed after it.
            rdpState.tiles[0].frameBufferAddress = 0;
            rdpState.tiles[0].textureMode = TEXTURE_MODE_NORMAL;
            N64TextureCache::instance().updateTile(0);
            if (graphics::CombinerProgram* program = CombinerProgramRegistry::instance().current)
                program->updateUniforms(false);
        }
        return false;
    }
    if (rdpState.scissor.lrx == 16.0f && rdpState.scissor.lry == 1.0f && p.lrx == 16.0f &&
        p.lry == 1.0f) {
        const RdpPrimColor& prim = rdpState.primColor;
        const f32 primColor[3] = {prim.r, prim.g, prim.b};
        const u16 env = rgba5551(rdpState.envColor), primitive = rgba5551(primColor);
        for (u32 i = 0; i < 16; ++i) {
            // Palettes lie in the upper half of TMEM with one entry per 64-bit word, so entry i is
            // at 16-bit index (256 + i) * 4: 1024, 1028 and so on. Bit 8 selects the primitive or
            // environment colour.
            const u16 entry = tmemHalf((256 + i) * 4);
            const u32 address = rdpState.colorImage.address + 2 * i;
            if (memory.contains(address, 2))
                memory.write16(address, (entry & 0x100) != 0 ? primitive : env);
        }
        return true;
    }
    return false;
}

} // namespace

PrimitiveDrawer::TexrectHook chooseTexrectHook(const char* romName) {
    struct Entry {
        const char* name;
        PrimitiveDrawer::TexrectHook hook;
    };
    static const Entry table[] = {
        {"BEETLE", depthFogHook},
        {"HSV", depthFogHook},
        {"DUCK DODGERS", depthFogHook},
        {"DAFFY DUCK", depthFogHook},
        {"PERFECT DARK", depthImageCopyHook},
        {"TUROK_DINOSAUR_HUNTE", depthImageCopyHook},
        {"CONKER BFD", frameBufferTileSkipHook},
        {"YOSHI STORY", colorImage8BitCopyHook},
        {"PAPER MARIO", texture400Hook},
        {"MARIO STORY", texture400Hook},
    };
    std::string name = romName != nullptr ? romName : "";
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The search is for a substring, so the ROM name may carry extra text, and table names must be
    // upper case to match. A null or empty name matches nothing.
    for (const Entry& entry : table)
        if (name.find(entry.name) != std::string::npos)
            return entry.hook;
    return nullptr;
}
