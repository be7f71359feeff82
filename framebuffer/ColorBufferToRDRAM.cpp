// The colour-buffer copy back to RDRAM: scaling to N64 size, read-back and the pixel placement.
#include "framebuffer/ColorBufferToRDRAM.h"

#include <algorithm>

#include "core/EmulatedMemory.h"
#include "core/GameHacks.h"
#include "core/HostGlobals.h"
#include "core/Log.h"
#include "core/PluginApi.h"
#include "core/RdpState.h"
#include "core/SettingsRecord.h"
#include "core/VertexBuffers.h"
#include "framebuffer/CopyRectParams.h"
#include "framebuffer/FrameBufferInfo.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/GpuAccess.h"
#include "framebuffer/ScreenWindow.h"
#include "framebuffer/VideoInterface.h"
#include "textures/N64TextureCache.h"

using namespace graphicsParameters;

// Brings a rendered colour buffer back from the GPU into emulated RDRAM in the buffer's N64 pixel
// format. A request is first prepared: the buffer holding the address is found, scaled down to N64
// size if needed and remembered in sourceBuffer; copyToRDRAM then reads its rows, converts them
// and stores them. A synchronous request reads the picture just prepared, while an asynchronous
// one reads an older picture from a ring of copy targets and issues this frame's copy afterwards.
// Preparing must therefore come before copyToRDRAM, and both share m_deferredSlot, m_pending and
// the reader.
bool rdramWritable(u32 address, u32 length) {
    const EmulatedMemory memory = rdram();
    if (!memory.valid() || address >= memory.size())
        return false;
    // The subtraction cannot wrap, as the address was just found to be below the size. A length of
    // 0 is still tested as one byte.
    length = std::min(length, memory.size() - address);
    return rdramRangeWritable(address, std::max(length, 1u));
}

namespace {

// Pixel pairs of a 16-bit row whose first pixel starts an RDRAM word, at the host bytes of that
// word: each word holds its first pixel in its upper half.  An all-zero pixel keeps the half it
// would write.  The number of pixels stored (the pairs, so even).
u64 storeWordPairs(u8* word, const u8* p, u64 pixels) {
    const u64 pairs = pixels / 2;
    for (u64 j = 0; j < pairs; ++j, word += 4, p += 8) {
        u32 first, second, old;
        std::memcpy(&first, p, 4);
        std::memcpy(&second, p + 4, 4);
        std::memcpy(&old, word, 4);
        // Only the halves of non-zero pixels are in the mask. With a first pixel of FF 00 00 FF
        // and a second of four zero bytes the mask is 0xFFFF0000: the upper half becomes 0xF801
        // and the lower keeps its old value. Opaque black, 00 00 00 FF, is not zero and is stored
        // as 0x0001.
        const u32 mask = (first != 0 ? 0xFFFF0000u : 0u) | (second != 0 ? 0xFFFFu : 0u);
        const u32 value = static_cast<u32>(rgba8ToRgba5551(p)) << 16 | rgba8ToRgba5551(p + 4);
        old = (old & ~mask) | (value & mask);
        std::memcpy(word, &old, 4);
    }
    return pairs * 2;
}

} // namespace

// Works line by line, so that the row lookup and the RDRAM bound are worked out once per line.
// Within a line, aligned 16-bit pixels go through storeWordPairs and whatever remains goes pixel
// by pixel.
void storeColorPixels(const EmulatedMemory& memory, const u8* rows, u32 rowCount, u32 firstLine,
                      u32 bufferStart, u32 width, u32 size, u32 firstPixel, u32 count) {
    // A size of 0 would give zero bytes per pixel and a division by zero further down.
    if (width == 0 || size == 0 || size > 3 || rows == nullptr)
        return;
    // Size codes 1, 2 and 3 give 1, 2 and 4 bytes in RDRAM. The rows hold 4 bytes a pixel except
    // for size 1.
    const u32 bytesPerPixel = (1u << size) >> 1;
    const u32 readBytes = size == 1 ? 1 : 4;
    // A line at a time: a frame's copy is tens of thousands of pixels.
    const u64 end = static_cast<u64>(firstPixel) + count;
    // Pixels ahead of firstLine have no row to come from, so the start is moved up to that line.
    // This also keeps line - firstLine from going below zero.
    u64 pixel = std::max<u64>(firstPixel, static_cast<u64>(firstLine) * width);
    while (pixel < end) {
        const u64 line = pixel / width;
        const u64 row = line - firstLine;
        if (row >= rowCount)
            break;
        // The piece ends at the line's end or the range's end, whichever comes first. With width
        // 320, firstPixel 330 and count 400 the pieces are 330 to 640 and 640 to 730.
        const u64 lineEnd = std::min<u64>((line + 1) * width, end);
        const u8* p = rows + (row * width + pixel % width) * readBytes;
        const u64 address = bufferStart + pixel * bytesPerPixel;
        // Only whole pixels inside RDRAM are written; the copy stops at its end.
        const u64 fit = address < memory.size() ? (memory.size() - address) / bytesPerPixel : 0;
        const u64 n = std::min(lineEnd - pixel, fit);
        u64 k = 0;
        // Pairs are stored as whole RDRAM words, so they need a word-aligned start. From any other
        // address k stays 0 and the loop below takes the entire piece.
        if (size == 2 && address % 4 == 0)
            k = storeWordPairs(memory.hostBase() + address, p, n);
        // The source pointer skips the pixels already stored in pairs. What is left may be one odd
        // pixel at the end of a 16-bit piece, or the full piece in the other cases.
        for (p += k * readBytes; k < n; ++k, p += readBytes) {
            const u32 at = static_cast<u32>(address + k * bytesPerPixel);
            if (size == 3) {
                const u32 value = static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 |
                                  static_cast<u32>(p[2]) << 8 | p[3];
                if (value != 0)
                    memory.write32(at, value);
            } else if (size == 2) {
                if ((p[0] | p[1] | p[2] | p[3]) != 0)
                    memory.write16(at, rgba8ToRgba5551(p));
            } else if (p[0] != 0) {
                memory.write8(at, p[0]);
            }
        }
        // Fewer pixels fitted than the line has left, so RDRAM has ended and later lines would lie
        // outside it too.
        if (n < lineEnd - pixel)
            break;
        pixel = lineEnd;
    }
}

namespace {

// A colour texture of the size for copies and a framebuffer (made when it has none) that draws
// into it; false when no texture could be made.
bool initCopyTarget(graphics::ContextImpl* gpu, const graphics::FramebufferTextureFormats& formats,
                    u16 width, u16 height, TextureCacheEntry*& texture,
                    graphics::ObjectId& framebuffer) {
    texture = fbgpu::createTexture(false);
    if (texture == nullptr)
        return false;
    TextureCacheEntry& t = *texture;
    fbgpu::initColorTexture(gpu, formats, t, width, height);
    t.width = t.realWidth;
    t.height = t.realHeight;
    // An existing framebuffer is used again: destroyBuffers releases copyTexture but leaves
    // copyFramebuffer, so a new texture of another size is attached to the same object.
    if (framebuffer.isNull())
        framebuffer = gpu->createFramebuffer();
    fbgpu::attachTexture(gpu, framebuffer, DRAW_FRAMEBUFFER, COLOR_ATTACHMENT0, TEXTURE_2D,
                         graphics::ObjectId(t.name));
    return true;
}

} // namespace

ColorBufferToRDRAM::~ColorBufferToRDRAM() = default;

// Rounds up to one of three widths, so that buffers of nearby widths share one copy texture: 400
// gives 480. Anything above 480 gives 640.
u32 ColorBufferToRDRAM::chooseBufferWidth(u32 width) {
    if (width <= 320)
        return 320;
    if (width <= 480)
        return 480;
    return 640;
}

// Both pointers must go, since copyToRDRAM would read through sourceBuffer and issuePendingCopy
// through the pending record after the buffer's deletion.
void ColorBufferToRDRAM::forgetBuffer(const FrameBuffer* buffer) {
    if (sourceBuffer == buffer)
        sourceBuffer = nullptr;
    if (m_pending.buffer == buffer)
        m_pending = PendingCopy{};
}

// bufferWidth must be set beforehand, as prepare does. On failure the texture or the reader may be
// missing, and prepare tests for both before it goes on.
void ColorBufferToRDRAM::initBuffers() {
    graphics::ContextImpl* gpu = fbgpu::context();
    const graphics::FramebufferTextureFormats* formats = fbgpu::formats();
    if (gpu == nullptr || formats == nullptr)
        return;
    if (!initCopyTarget(gpu, *formats, static_cast<u16>(bufferWidth),
                        heightForWidth(static_cast<u16>(bufferWidth)), copyTexture,
                        copyFramebuffer))
        return;
    const TextureCacheEntry& t = *copyTexture;
    gpu->bindFramebuffer(DRAW_FRAMEBUFFER, fbgpu::windowFramebuffer());
    std::unique_ptr<graphics::ColorBufferReader> fresh =
        gpu->createColorBufferReader(copyTexture, t.realWidth, t.realHeight, t.textureBytes);
    reader.swap(fresh);
}

// The reader goes first because it was created for copyTexture. The ring follows, as its targets
// take their size from that texture.
void ColorBufferToRDRAM::destroyBuffers() {
    reader.reset();
    fbgpu::releaseTexture(copyTexture);
    destroyRing();
}

bool ColorBufferToRDRAM::makeRing() {
    graphics::ContextImpl* gpu = fbgpu::context();
    const graphics::FramebufferTextureFormats* formats = fbgpu::formats();
    if (gpu == nullptr || formats == nullptr || copyTexture == nullptr)
        return false;
    // The ring length of the read-back setting: 2 reads the copy of the frame before, 3 the one
    // before that.
    const u32 length =
        static_cast<u32>(std::clamp(currentSettings.frameBufferEmulation.copyToRDRAM, 1, 3));
    // Looking at the first slot is enough, because the ring's targets are made together with one
    // size. A changed setting or copy size rebuilds the whole ring and loses the pictures in it.
    const TextureCacheEntry* made = m_ring[0].texture;
    if (m_ringLength == length && made != nullptr && made->realWidth == copyTexture->realWidth &&
        made->realHeight == copyTexture->realHeight)
        return true;
    destroyRing();
    for (u32 i = 0; i < length; ++i) {
        CopyTarget& target = m_ring[i];
        if (!initCopyTarget(gpu, *formats, copyTexture->realWidth, copyTexture->realHeight,
                            target.texture, target.framebuffer)) {
            // A partly made ring is taken down again, so m_ringLength is either 0 or the number of
            // usable slots.
            destroyRing();
            return false;
        }
    }
    gpu->bindFramebuffer(DRAW_FRAMEBUFFER, fbgpu::windowFramebuffer());
    m_ringLength = length;
    m_ringNext = 0;
    return true;
}

// Visits the whole array, not just m_ringLength slots, so that it also cleans up after makeRing
// has failed halfway.
void ColorBufferToRDRAM::destroyRing() {
    for (CopyTarget& target : m_ring) {
        fbgpu::releaseTexture(target.texture);
        fbgpu::deleteFramebuffer(target.framebuffer);
        target.holdsCopy = false;
    }
    m_ringLength = 0;
    m_ringNext = 0;
    // The slot to read and the pending copy both refer to ring targets that are now gone, so
    // neither may outlive them.
    m_deferredSlot = -1;
    m_pending = PendingCopy{};
}

void ColorBufferToRDRAM::fillRDRAM(FrameBuffer* buffer) {
    const EmulatedMemory memory = rdram();
    const u32 bytesPerPixel = buffer->size == 3 ? 4 : 2;
    // The area filled has the VI's size and starts at the buffer's start. The loop ends early at
    // the first pixel that would not fit in RDRAM whole.
    const u64 pixels = static_cast<u64>(viState.width) * viState.height;
    for (u64 n = 0; n < pixels; ++n) {
        const u64 address = buffer->startAddress + n * bytesPerPixel;
        if (address + bytesPerPixel > memory.size())
            break;
        if (bytesPerPixel == 4)
            memory.write32(static_cast<u32>(address), 0xFFFFFFFF);
        else
            memory.write16(static_cast<u32>(address), 0xFFFF);
    }
    buffer->copiedToRDRAM = 1;
    buffer->saveRDRAMState();
    buffer->rdramFilled = 0;
}

// Never uses the ring: m_deferredSlot stays -1, so a copyToRDRAM that follows reads the picture
// prepared here whatever its sync argument is.
bool ColorBufferToRDRAM::prepareCopy(u32& address) {
    return prepare(address, false);
}

// Works out the source rectangle in texels of the rendered texture and draws it into a rectangle
// of the buffer's N64 size at the target's origin. That gives the read-back one pixel per N64
// pixel.
void ColorBufferToRDRAM::copyLines(FrameBuffer& buffer, graphics::ObjectId source, u32 lines,
                                   graphics::ObjectId target,
                                   const TextureCacheEntry& targetTexture) {
    TextureCacheEntry* color = buffer.colorTexture;
    CopyRectParams copy;
    if (buffer.scale == 1.0f) {
        // A copy at the buffer's own size, pixel for pixel.
        copy.srcX1 = std::min<s32>(static_cast<s32>(buffer.width), color->realWidth);
        copy.srcY1 = static_cast<s32>(lines);
    } else {
        if (currentSettings.frameBufferEmulation.nativeResFactor != 0) {
            copy.srcX1 = color->realWidth;
        } else {
            const u32 drawWidth = ScreenWindow::instance().width;
            if (screenAdjust.adjustScreen) {
                // The picture fills just a centred part of the window when the screen is adjusted.
                // A width of 1280 and a scale of 0.75 give 960 columns, from 160 to 1120.
                const u32 adjusted =
                    static_cast<u32>(static_cast<f32>(drawWidth) * screenAdjust.adjustScale);
                copy.srcX0 = static_cast<s32>((drawWidth - adjusted) / 2);
                copy.srcX1 = copy.srcX0 + static_cast<s32>(adjusted);
            } else {
                copy.srcX1 = static_cast<s32>(drawWidth);
            }
        }
        // The window's width is that of a VI-wide buffer: a narrower one ends at its texture.
        copy.srcX1 = std::min<s32>(copy.srcX1, color->realWidth);
        // Lines are counted in N64 pixels: 240 lines at scale 3 cover 720 texel rows.
        copy.srcY1 = static_cast<s32>(static_cast<f32>(lines) * buffer.scale);
    }
    copy.srcWidth = color->realWidth;
    copy.srcHeight = color->realHeight;
    copy.dstX1 = static_cast<s32>(buffer.width);
    copy.dstY1 = static_cast<s32>(lines);
    copy.dstWidth = targetTexture.realWidth;
    copy.dstHeight = targetTexture.realHeight;
    // The value 2 marks a multisampled texture, and then the resolved one is sampled in its place.
    // The caller passes the matching resolved framebuffer as source.
    copy.textures[0] = color->frameBufferTexture == 2 ? buffer.resolveTexture : color;
    copy.program = fbcopy::copyProgram();
    copy.filter = NEAREST;
    copy.mask = COLOR_BUFFER_BIT;
    copy.readBuffer = source;
    copy.drawBuffer = target;
    ScreenWindow::instance().blitRectWithFallback(copy);
}

// Returns true with the read framebuffer bound to what the next read takes its rows from. A
// further request in the same frame for another page of the same buffer reuses the picture already
// prepared, unless it is deferred; a request for the same page again takes a fresh one.
bool ColorBufferToRDRAM::prepare(u32& address, bool deferred) {
    // Cleared first, so that an early return cannot leave the slot of an older request for
    // copyToRDRAM to read.
    m_deferredSlot = -1;
    FrameBufferRegistry& registry = FrameBufferRegistry::instance();
    if (viState.width == 0 || registry.current == nullptr)
        return false;
    FrameBuffer* buffer = registry.findBufferContaining(address);
    if (buffer == nullptr || buffer->drawnInRDRAM != 0 || buffer->skipCopyToRdram != 0)
        return false;
    const u32 frame = ScreenWindow::instance().swapCount;
    // Address 0x123456 becomes 0x123000, or 0x123100 if the buffer starts there.
    const u32 rounded = std::max(address & ~0xFFFu, buffer->startAddress);
    address = rounded;
    // A deferred copy always takes a new picture, as its read is of an earlier one.
    if (!deferred && frame == lastSwapCount && buffer == sourceBuffer && rounded != lastAddress)
        return true;
    if (buffer->width * buffer->height == 0)
        return false;
    const u32 lines = linesInRDRAM(rounded, buffer->height, buffer->lineBytes());
    if (lines == 0)
        return false;
    graphics::ContextImpl* gpu = fbgpu::context();
    if (gpu == nullptr || buffer->colorTexture == nullptr)
        return false;
    // The copy texture is remade when the rounded width or its height differs. This also destroys
    // the ring, which makeRing then builds anew.
    const u32 wanted = chooseBufferWidth(buffer->width);
    if (copyTexture == nullptr || copyTexture->realWidth != wanted ||
        copyTexture->realHeight != heightForWidth(static_cast<u16>(wanted))) {
        destroyBuffers();
        bufferWidth = wanted;
        initBuffers();
        if (copyTexture == nullptr || !reader)
            return false;
    }
    sourceBuffer = buffer;
    // Returning false after the fill keeps the caller from copying the rendered picture over the
    // white one.
    if ((currentSettings.generalEmulation.gameHacks & GameHack::WhiteFramesInRdram) != 0 &&
        buffer->width == viState.width) {
        fillRDRAM(buffer);
        return false;
    }
    graphics::ObjectId source = buffer->fbo;
    // Pixels cannot be read straight from a multisampled framebuffer, so the samples are resolved
    // first.
    if (currentSettings.video.multisampling != 0) {
        buffer->resolveMSAA(false);
        source = buffer->resolveFbo;
    }
    // When the ring cannot be made, the branches below prepare an immediate copy, and with
    // m_deferredSlot at -1 the reader takes its rows from there.
    if (deferred && makeRing()) {
        // With three slots and m_ringNext at 0, this frame's copy is to go into slot 0 and slot 1
        // is read, which was last written two copies ago. The copy is just recorded here, and
        // copyChecked issues it after the read.
        m_pending = PendingCopy{buffer, source, lines, m_ringNext};
        // The slot after the one this frame writes holds the oldest copy: ringLength - 1 copies
        // ago (with one slot, this copy, which is then made at once).
        m_ringNext = (m_ringNext + 1) % m_ringLength;
        m_deferredSlot = static_cast<s32>(m_ringNext);
        if (m_ringLength == 1)
            issuePendingCopy();
        else
            gpu->flush(); // the frame is drawn while the older copy is read and stored
        gpu->bindFramebuffer(READ_FRAMEBUFFER, m_ring[m_ringNext].framebuffer);
    } else if (buffer->scale == 1.0f) {
        // At scale 1 the buffer already has N64 size, so it is read directly without a copy.
        gpu->bindFramebuffer(READ_FRAMEBUFFER, source);
    } else {
        copyLines(*buffer, source, lines, copyFramebuffer, *copyTexture);
        gpu->bindFramebuffer(READ_FRAMEBUFFER, copyFramebuffer);
    }
    lastSwapCount = frame;
    lastAddress = rounded;
    return true;
}

// Needs m_deferredSlot to be a valid slot, which copyToRDRAM checks. A null result makes the whole
// copy fail and leaves RDRAM as it was.
const u8* ColorBufferToRDRAM::readDeferred(u32 firstLine, u32 width, u32 lineCount, u32 size) {
    const CopyTarget& target = m_ring[m_deferredSlot];
    if (!target.holdsCopy) {
        // No copy made yet in this slot (the first frames, or just after a size change): rows
        // of zero pixels, which write nothing.
        m_noRows.assign(static_cast<size_t>(width) * lineCount * 4, 0);
        return m_noRows.data();
    }
    if (!reader->waitForCopy(static_cast<u32>(m_deferredSlot))) {
        logMessage(LOG_LEVEL_NOTICE,
                   "Colour buffer copy not finished in time; not written to RDRAM\n");
        return nullptr;
    }
    fbgpu::bindFramebuffer(READ_FRAMEBUFFER, target.framebuffer);
    return reader->readPixelsNow(0, static_cast<s32>(firstLine), width, lineCount, size);
}

// Reads the lines that the range touches, converts them if needed and stores them from the
// buffer's start address onward. It relies on sourceBuffer and the framebuffer binding left by
// prepare.
bool ColorBufferToRDRAM::copyToRDRAM(u32 start, u32 end, bool sync) {
    FrameBuffer* buffer = sourceBuffer;
    const EmulatedMemory memory = rdram();
    if (buffer == nullptr || !reader || !memory.valid() || end <= start)
        return false;
    const u32 width = buffer->width;
    const u32 bytesPerPixel = (1u << buffer->size) >> 1;
    const u32 lb = buffer->lineBytes();
    if (width == 0 || lb == 0 || start < buffer->startAddress)
        return false;
    const graphics::FramebufferTextureFormats* formats = fbgpu::formats();
    if (formats != nullptr && formats->colorType != FLOAT && formats->colorFormatBytes != 4) {
        // The read-back rows are RGBA8 pixels; a 16-bit colour format is not converted here.
        logMessage(LOG_LEVEL_NOTICE,
                   "Colour buffer at 0x%08x not copied: its format is not RGBA8\n",
                   buffer->startAddress);
        return false;
    }
    const u32 limit = heightForWidth(static_cast<u16>(width));
    // No more lines are handled than lie in RDRAM from start on, nor more than the height that
    // goes with the width.
    const u32 budget = std::min<u32>(linesInRDRAM(start, buffer->height, lb), limit);
    if (budget == 0)
        return false;
    u32 pixels = bytesPerPixel != 0 ? (end - start) / bytesPerPixel : 0;
    // For a 16-bit buffer 320 wide and a budget of 240 lines, a range of 196608 bytes is 307
    // lines, so it is cut to 153600 bytes or 76800 pixels.
    if (bytesPerPixel != 0 && pixels / width > budget) {
        end = start + budget * lb;
        pixels = budget * lb / bytesPerPixel;
    }
    const u32 firstLine = (start - buffer->startAddress) / lb;
    // One is added because the range may end inside a line. When it ends exactly on a line
    // boundary this counts one line too many, which the budget cuts off for a full buffer: 241
    // becomes 240.
    const u32 lineCount = std::min(budget, (end - buffer->startAddress) / lb - firstLine + 1);
    // An 8-bit image is read as RGBA and keeps the red of each pixel: its copies are RGBA, and
    // OpenGL ES reads no single channel from an RGBA buffer.
    const u32 readSize = std::max(buffer->size, 2u);
    const u8* rows =
        !sync && m_deferredSlot >= 0
            ? readDeferred(firstLine, width, lineCount, readSize)
            : reader->readPixels(0, static_cast<s32>(firstLine), width, lineCount, readSize, sync);
    // A slot serves one read; a later call without a new prepare must not take it again.
    m_deferredSlot = -1;
    FrameBufferRegistry::instance().bindCurrent();
    if (rows == nullptr)
        return false;
    // storeColorPixels expects one byte per pixel for 8-bit images, so the red bytes are packed
    // together: bytes 0, 4, 8 and so on.
    if (buffer->size < 2) {
        const size_t count = static_cast<size_t>(width) * lineCount;
        m_redRows.resize(count);
        for (size_t i = 0; i < count; ++i)
            m_redRows[i] = rows[4 * i];
        rows = m_redRows.data();
    }
    // Zero pixels are skipped when storing, so the range is zeroed beforehand; otherwise old RDRAM
    // contents would show through where the picture is zero.
    if (fbInfoRequested == 0 && currentSettings.frameBufferEmulation.copyFromRDRAM != 0) {
        const u32 bytes = std::min(pixels * bytesPerPixel, memory.size() - start);
        for (u32 i = 0; i < bytes; ++i)
            memory.write8(start + i, 0);
    }
    if (bytesPerPixel != 0) {
        u32 firstPixel = (start - buffer->startAddress) / bytesPerPixel;
        // Starting on an even column lets 16-bit pixels be stored as word pairs. The count grows
        // with the step back so that the end stays put: first pixel 5 with 10 pixels becomes 4
        // with 11, both ending before 15.
        if ((firstPixel % width) % 2 == 1) {
            --firstPixel;
            ++pixels;
        }
        storeColorPixels(memory, rows, lineCount, firstLine, buffer->startAddress, width,
                         buffer->size, firstPixel, pixels);
    }
    buffer->copiedToRDRAM = 1;
    buffer->saveRDRAMState();
    buffer->rdramFilled = 0;
    // Comes after the last use of the rows, which may be the reader's own memory.
    reader->finishRead();
    rdpState.changed |= CHANGED_SCISSOR;
    return true;
}

bool ColorBufferToRDRAM::issuePendingCopy() {
    if (m_pending.buffer == nullptr)
        return false;
    const PendingCopy pending = m_pending;
    // Emptied before the copy is made, so that one prepared copy is issued at most once.
    m_pending = PendingCopy{};
    CopyTarget& target = m_ring[pending.slot];
    if (target.texture == nullptr)
        return false;
    copyLines(*pending.buffer, pending.source, pending.lines, target.framebuffer, *target.texture);
    target.holdsCopy = true;
    // The slot number given here is the one readDeferred later passes to waitForCopy.
    reader->markCopyIssued(pending.slot);
    return true;
}

bool ColorBufferToRDRAM::copyChecked(u32 address, bool sync) {
    // Bytes in one line of the current colour image, for example 320 pixels of size 2 give 640.
    // That much memory at the address is tested before any GPU work is done.
    const u32 imageLine = (rdpState.colorImage.width << rdpState.colorImage.size) >> 1;
    if (!rdramWritable(address, std::max(imageLine, 1u)))
        return false;
    if (!prepare(address, !sync))
        return false;
    bool copied = false;
    if (const FrameBuffer* buffer = sourceBuffer) {
        const u64 bytes = (static_cast<u64>(buffer->height) * buffer->width << buffer->size) >> 1;
        // Computed in 64 bits and cut at the end of the RDRAM address range, so a buffer near the
        // top cannot make the end wrap. A 320 by 240 buffer of size 2 has 153600 bytes.
        const u64 end = std::min<u64>(static_cast<u64>(buffer->startAddress) + bytes,
                                      static_cast<u64>(rdramAddressMask) + 1);
        copied = copyToRDRAM(buffer->startAddress, static_cast<u32>(end), sync);
    }
    // Whatever the read gave, this frame's copy is made for a later one.
    if (issuePendingCopy())
        FrameBufferRegistry::instance().bindCurrent();
    return copied;
}
