// The three TMEM loads (tile, block, TLUT) and the check for textures that are GPU-rendered frame
// buffers.
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/ByteOrder.h"
#include "core/EmulatedMemory.h"
#include "core/FrameBufferEmulation.h"
#include "core/GameHacks.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/Log.h"
#include "core/RdpState.h"
#include "core/SettingsRecord.h"
#include "core/Tmem.h"
#include "core/VideoOutput.h"

namespace {

// Copies texture data and palettes from RDRAM into emulated TMEM in the word order the RDP uses.
// Each load first stores its corners in a tile descriptor, then checks the source against the size
// of RDRAM before reading. Tile and block loads also mark the load tile, note the load in
// rdpState.loadInfo under its TMEM word, and ask textureFromFrameBuffer whether the source is a
// rendered frame buffer. A tile load stops there on a yes, while a block load copies anyway.
// Palette loads skip that question and refresh the palette hashes instead.
void startLoad(u32 tileIndex, u32 loadType) {
    rdpState.loadTileIndex = tileIndex & 7;
    rdpState.loadTile = &rdpState.tiles[tileIndex & 7];
    rdpState.loadTile->loadType = loadType;
}

// Bytes of RDRAM readable from address on (0 when the address lies outside).
u32 rdramBytesFrom(u64 address) {
    // The address is 64 bits wide so that a sum of base and offsets can't wrap back into range.
    // With 0x800000 bytes of RDRAM, address 0x7FFFF8 leaves 8.
    const u64 size = rdram().size();
    return address < size ? static_cast<u32>(size - address) : 0;
}

// Stores a 32-bit texel at TMEM half k: high half in the lower bank, low half 0x400 halves above.
void storeTexel32(u32 k, u32 texel) {
    // The mask wraps the index inside the lower bank, which keeps the second store inside the
    // upper one. Texel 0x11223344 at k = 5 puts 0x1122 in half 5 and 0x3344 in half 0x405.
    setTmemHalf(k & 0x3FF, static_cast<u16>(texel >> 16));
    setTmemHalf((k & 0x3FF) + TMEM_UPPER_HALVES, static_cast<u16>(texel));
}

void loadTile32(const TileDescriptor& tile, u32 rows, u32 texels) {
    const EmulatedMemory memory = rdram();
    const RdpTextureImage& image = rdpState.textureImage;
    for (u32 i = 0; i < rows; ++i) {
        const u64 rowStart = static_cast<u64>(image.address) +
                             (static_cast<u64>(tile.ult + i) * image.width + tile.uls) * 4;
        const u32 available = rdramBytesFrom(rowStart) / 4;
        const u32 count = std::min(texels, available);
        // Even rows swap neighbouring halves for host order, and odd rows also swap the two pairs
        // of each group of four: texels 0, 1, 2, 3 land at 1, 0, 3, 2 on an even row and at 3, 2,
        // 1, 0 on an odd one.
        const u32 x = (i & 1) != 0 ? 3 : 1;
        for (u32 j = 0; j < count; ++j) {
            const u32 k = ((tile.tmem * 4) + i * (tile.line * 4) + j) ^ x;
            storeTexel32(k, memory.read32(static_cast<u32>(rowStart) + j * 4));
        }
        // The readable part of the row is already stored; later rows start at higher addresses, so
        // the load ends here.
        if (count < texels) {
            logMessage(LOG_LEVEL_NOTICE,
                       "Load tile: row %u at 0x%08llx runs past RDRAM; load cut\n", i,
                       static_cast<unsigned long long>(rowStart));
            return;
        }
    }
}

} // namespace

void loadTile(u32 tileIndex, u32 uls, u32 ult, u32 lrs, u32 lrt) {
    tileIndex &= 7;
    setTileSize(tileIndex, uls, ult, lrs, lrt);
    startLoad(tileIndex, LOAD_TYPE_TILE);
    TileDescriptor& tile = rdpState.tiles[tileIndex];
    const RdpTextureImage& image = rdpState.textureImage;
    tile.imageAddress = image.address;
    // Inverted corners would wrap the unsigned sizes below. The tile keeps its new corners, load
    // type and image address even so.
    if (tile.lrs < tile.uls || tile.lrt < tile.ult)
        return;

    const u32 width = (tile.lrs - tile.uls + 1) & 0x3FF;
    const u32 height = (tile.lrt - tile.ult + 1) & 0x3FF;
    const u32 lineBytes = tile.line * 8;
    // Rows are padded to whole 64-bit TMEM words.
    static constexpr u32 roundTexels[4] = {1, 8, 4, 2};
    const u32 round = roundTexels[tile.size & 3];
    // For size 1, a width of 13 rounds up to 16 texels, which makes 16 bytes per row; the shift by
    // size and back by one turns texels into bytes.
    const u32 roundedWidth = (width + round - 1) / round * round;
    const u32 rowBytes = (roundedWidth << tile.size) >> 1;

    TmemLoadInfo& info = rdpState.loadInfo[tile.tmem & (TMEM_WORDS - 1)];
    info.address = image.address;
    info.uls = static_cast<u16>(tile.uls);
    info.ult = static_cast<u16>(tile.ult);
    info.lrs = static_cast<u16>(tile.lrs);
    info.lrt = static_cast<u16>(tile.lrt);
    // A nonzero mask repeats the texture every 2^masks texels, so a load 100 wide with masks 5 is
    // noted as 32 wide.
    info.width = static_cast<u16>(tile.masks != 0 ? std::min(width, 1u << tile.masks) : width);
    info.height = static_cast<u16>(tile.maskt != 0 ? std::min(height, 1u << tile.maskt) : height);
    info.textureWidth = static_cast<u16>(image.width);
    info.texelSize = static_cast<u8>(image.size);
    info.loadType = LOAD_TYPE_TILE;
    // A 32-bit texel is split over both TMEM banks and line counts one bank only, hence the
    // doubling.
    info.bytes = lineBytes * height * (tile.size == PIXEL_SIZE_32BIT ? 2 : 1);

    // Without a line length the rows have no stride, and the remainder by tile.line below would
    // divide by zero.
    if (tile.line == 0)
        return;
    if (tile.masks == 0)
        tile.maxLoadWidth = std::max<u16>(tile.maxLoadWidth, info.width);
    if (tile.maskt == 0 && tile.tmem % tile.line == 0)
        tile.maxLoadHeight = static_cast<u16>(
            std::max<u32>(tile.maxLoadHeight, tile.tmem / tile.line + info.height));

    const u64 source64 = static_cast<u64>(image.address) + ((tile.uls << image.size) >> 1) +
                         static_cast<u64>(tile.ult) * image.bpl;
    if (rdramBytesFrom(source64) == 0) {
        logMessage(LOG_LEVEL_NOTICE,
                   "Load tile: source 0x%08llx lies outside RDRAM; nothing loaded\n",
                   static_cast<unsigned long long>(source64));
        return;
    }
    u32 source = static_cast<u32>(source64);

    // This width and the row count below only describe the area that textureFromFrameBuffer is
    // asked about; the copy itself uses rowBytes and height.
    u32 bytesPerRow = lineBytes;
    if (tile.lrs > image.width)
        bytesPerRow = image.width > tile.uls ? image.width - tile.uls : 0;
    u32 rows = height;
    // The clamp to zero comes before the cast because converting a negative float to unsigned is
    // undefined. A scissor bottom of 240 cuts a tile spanning rows 0 to 255 down to 240 rows.
    const u32 scissorBottom = static_cast<u32>(std::max(rdpState.scissor.lry, 0.0f));
    if (tile.lrt > scissorBottom)
        rows = scissorBottom > tile.ult ? scissorBottom - tile.ult : 0;
    if (textureFromFrameBuffer(source, info.width, rows * bytesPerRow))
        return;

    if (tile.size == PIXEL_SIZE_32BIT) {
        loadTile32(tile, tile.lrt - tile.ult + 1, tile.lrs - tile.uls + 1);
        return;
    }

    for (u32 i = 0; i < height; ++i) {
        // Copy no more than RDRAM holds: the bytes copied are the bytes checked.
        const u32 available = rdramBytesFrom(source);
        const u32 count = std::min(rowBytes, available);
        const u32 tmemByte = (tile.tmem + i * tile.line) * 8;
        // The mask wraps the destination inside TMEM, so a tile that runs past byte 4095 continues
        // at byte 0.
        copyRDRAMBytesMasked(source, tmemImage, tmemByte, TMEM_SIZE - 1, count);
        // Odd rows have the 32-bit halves of each 64-bit word exchanged. The start counts 32-bit
        // words and the length 64-bit words: 16 bytes at TMEM byte 64 give 16 and 2.
        if ((i & 1) != 0)
            swapOddLineWords(tmemByte / 4, rowBytes / 8);
        // Stops after a short row or when the next row would start beyond RDRAM; the sum is 64-bit
        // so it can't wrap.
        if (count < rowBytes || static_cast<u64>(source) + image.bpl >= rdram().size()) {
            if (i + 1 < height)
                logMessage(LOG_LEVEL_NOTICE,
                           "Load tile: rows past %u lie outside RDRAM; load cut\n", i);
            break;
        }
        source += image.bpl;
    }
}

void rdpLoadBlock(u32 tileIndex, u32 uls, u32 ult, u32 lrs, u32 dxt) {
    tileIndex &= 7;
    // The dxt value takes the place of the bottom corner, so tile.lrt is no texel row after a
    // block load.
    setTileSize(tileIndex, uls, ult, lrs, dxt);
    startLoad(tileIndex, LOAD_TYPE_BLOCK);
    TileDescriptor& tile = rdpState.tiles[tileIndex];
    RdpTextureImage& image = rdpState.textureImage;

    if (geometryState.textureAddressTable != 0) {
        // The step is the byte size of one 16-bit texture: lrs 1023 gives 1020 * 2 + 8 = 2048. An
        // offset that isn't a multiple of it is taken back out of the image address and ends the
        // table; otherwise the index moves on.
        const u32 step = (lrs & ~3u) * 2 + 8;
        if (geometryState.textureAddressOffset % step != 0) {
            image.address -= geometryState.textureAddressOffset;
            geometryState.textureAddressTable = 0;
            geometryState.textureAddressOffset = 0;
            geometryState.textureAddressIndex = 0;
        } else {
            geometryState.textureAddressIndex += 1;
        }
    }

    // Read only after the table adjustment above, so that the tile and the load record hold the
    // corrected address.
    tile.imageAddress = image.address;
    TmemLoadInfo& info = rdpState.loadInfo[tile.tmem & (TMEM_WORDS - 1)];
    info.address = image.address;
    info.uls = static_cast<u16>(tile.uls);
    info.ult = static_cast<u16>(tile.ult);
    info.lrs = static_cast<u16>(tile.lrs);
    info.lrt = static_cast<u16>(tile.lrt);
    info.width = static_cast<u16>(tile.lrs);
    info.dxt = dxt;
    info.texelSize = static_cast<u8>(image.size);
    info.loadType = LOAD_TYPE_BLOCK;
    const u32 texels = (lrs - uls + 1) & 0xFFF;
    // Rounds up to whole 64-bit words: 5 texels of size 2 are 10 bytes and load as 16.
    const u32 bytes = (((texels << tile.size) >> 1) + 7) & ~7u;
    info.bytes = bytes;

    const u64 source64 = static_cast<u64>(image.address) + ((tile.uls << image.size) >> 1) +
                         static_cast<u64>(tile.ult) * image.bpl;
    if (bytes == 0)
        return;
    // The whole range must fit, and nothing is loaded otherwise. The first test runs on 64 bits,
    // so the narrowing cast after it loses nothing.
    if (source64 + bytes > rdramAddressMask ||
        !rdram().contains(static_cast<u32>(source64), bytes)) {
        logMessage(LOG_LEVEL_NOTICE,
                   "Load block: %u bytes at 0x%08llx run past RDRAM; nothing loaded\n", bytes,
                   static_cast<unsigned long long>(source64));
        return;
    }
    const u32 source = static_cast<u32>(source64);
    tile.frameBufferAddress = 0;
    // The result is ignored on purpose of the copy: the call matters for what it records in the
    // tiles, and TMEM is filled either way.
    textureFromFrameBuffer(source, info.width, bytes);

    const EmulatedMemory memory = rdram();
    if (tile.size == PIXEL_SIZE_32BIT) {
        // One RDRAM word per texel, never more words than the checked range holds.
        u32 count = (tile.lrs - tile.uls + 1) * 4;
        // A single texel stays one word instead of rounding up to 8, which the limit below would
        // cut to 2.
        count = count == 4 ? 1 : (count + 7) & ~7u;
        const u32 words = std::min(count, bytes / 4);
        // With dxt 0 the block is one long line, so no odd-line order applies.
        if (dxt == 0) {
            for (u32 i = 0; i < words; ++i)
                storeTexel32((tile.tmem * 4 + i) ^ 1, memory.read32(source + i * 4));
            return;
        }
        u32 counter = 0;
        u32 previousX = 0;
        u32 i = 0;
        while (i < words) {
            // Bit 11 of the counter tells odd lines from even ones. With dxt 0x400 the counter
            // reaches 0x800 after two passes, so the order changes every four texels.
            const u32 x = (counter & 0x800) == 0 ? 1 : 3;
            const u32 base = x == previousX ? i : i + tile.line * 4;
            for (u32 j = 0; j < 2 && base + j < words; ++j)
                storeTexel32((tile.tmem * 4 + base + j) ^ x,
                             memory.read32(source + (base + j) * 4));
            previousX = x;
            counter += dxt;
            i = base + 2;
        }
        return;
    }

    if (tile.format == IMAGE_FORMAT_YUV) {
        std::memcpy(tmemImage, memory.hostBase() + source, std::min(bytes, TMEM_SIZE));
        return;
    }

    copyRDRAMBytesMasked(source, tmemImage, tile.tmem * 8, TMEM_SIZE - 1, bytes);
    if (dxt != 0) {
        const u32 words = bytes / 8;
        // Bit 11 of n * dxt marks odd lines: with dxt 0x200, words 0 to 3 stay as they are and
        // words 4 to 7 are swapped.
        for (u32 n = 0; n < words; ++n)
            if (((n * dxt) & 0x800) != 0)
                swapOddLineWords((tile.tmem + n) * 2, 1);
    }
}

void loadTLUT(u32 tileIndex, u32 uls, u32 ult, u32 lrs, u32 lrt) {
    tileIndex &= 7;
    setTileSize(tileIndex, uls, ult, lrs, lrt);
    const TileDescriptor& tile = rdpState.tiles[tileIndex];
    // Palettes live from TMEM word 0x100 up; a lower target changes the tile's corners and nothing
    // else.
    if (tile.tmem < 0x100)
        return;
    const RdpTextureImage& image = rdpState.textureImage;
    const u64 source64 = static_cast<u64>(image.address) + ((tile.uls << image.size) >> 1) +
                         static_cast<u64>(tile.ult) * image.bpl;
    // Each entry fills one 64-bit word and a palette has 16, so tmem 0x120 is palette 2.
    u32 palette = ((tile.tmem - 0x100) >> 4) & 15;
    u32 count = static_cast<u16>((tile.lrs - tile.uls + 1) * (tile.lrt - tile.ult + 1));
    const u32 available = rdramBytesFrom(source64) / 2;
    if (count > available) {
        logMessage(LOG_LEVEL_NOTICE,
                   "Load TLUT: %u entries at 0x%08llx run past RDRAM; %u loaded\n", count,
                   static_cast<unsigned long long>(source64), available);
        count = available;
    }
    const EmulatedMemory memory = rdram();
    u32 source = static_cast<u32>(source64);
    u32 half = tile.tmem * 4;
    u32 remaining = count;
    while (remaining > 0) {
        const u32 block = std::min(remaining, 16u);
        for (u32 e = 0; e < block; ++e) {
            const u16 entry = memory.read16(source);
            // The index wraps inside the upper bank. Swapping the bytes keeps RDRAM's big-endian
            // order in TMEM: 0x1234 is stored as 0x3412.
            setTmemHalf((half & 0x3FF) | 0x400, static_cast<u16>(entry << 8 | entry >> 8));
            half += 4;
            source += 2;
        }
        remaining -= block;
        // Hashes all 16 entries even after a shorter block, since the rest still belong to the
        // palette. Each hash seeds the next, so entry order counts.
        u32 crc = 0xFFFFFFFF;
        for (u32 e = 0; e < 16; ++e)
            crc = XXH32(tmemImage + 0x800 + (palette * 16 + e) * 8, 2, crc);
        rdpState.paletteCRC[palette] = crc;
        palette = (palette + 1) & 15;
    }
    rdpState.paletteCRC256 = XXH32(rdpState.paletteCRC, sizeof(rdpState.paletteCRC), 0xFFFFFFFF);

    if (videoOutput().textureLibraryRunning()) {
        const u32 firstEntry = tile.tmem - 0x100;
        const u32 room = (512 - firstEntry) * 2;
        // The entries loaded, the room up to entry 512 and the RDRAM left all bound this copy.
        const u32 bytes = std::min({count * 2, room, rdramBytesFrom(image.address)});
        if (bytes > 0)
            std::memcpy(reinterpret_cast<u8*>(rdpState.paletteWords) + firstEntry * 2,
                        memory.hostBase() + image.address, bytes);
    }
    rdpState.changed |= CHANGED_TMEM;
}

bool textureFromFrameBuffer(u32 address, u32 width, u32 bytes) {
    // Clearing the tile first means that a plain texture never keeps the frame buffer of an
    // earlier load.
    TileDescriptor& loaded = currentLoadTile();
    loaded.textureMode = TEXTURE_MODE_NORMAL;
    loaded.frameBufferAddress = 0;
    rdpState.changed |= CHANGED_TMEM;

    // Both outcomes go through here, so tiles sharing the TMEM address are reset after a plain
    // load as well as linked after a match. Tiles 6 and 7 are left alone.
    const auto finish = [&loaded](bool result) {
        // Tiles of the texture command that share the load's TMEM area take over what it found.
        for (u32 i = geometryState.textureTile & 7; i < 6; ++i) {
            TileDescriptor& tile = rdpState.tiles[i];
            if (&tile == &loaded || tile.tmem != loaded.tmem)
                continue;
            tile.textureMode = loaded.textureMode;
            tile.loadType = loaded.loadType;
            tile.frameBufferAddress = loaded.frameBufferAddress;
            tile.imageAddress = loaded.imageAddress;
        }
        return result;
    };

    if (currentSettings.frameBufferEmulation.enable == 0)
        return finish(false);
    return finish(frameBufferEmulation().loadTextureFromBuffer(loaded, address, width, bytes));
}
