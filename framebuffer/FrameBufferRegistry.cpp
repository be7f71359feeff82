// The list of emulated colour buffers: selection, overlaps, drawing height and depth pairing.
#include "framebuffer/FrameBufferRegistry.h"

#include <algorithm>

#include "core/GameHacks.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/Log.h"
#include "core/RdpState.h"
#include "core/SettingsRecord.h"
#include "framebuffer/ColorBufferToRDRAM.h"
#include "framebuffer/CopyRectParams.h"
#include "framebuffer/DepthBufferRegistry.h"
#include "framebuffer/DepthBufferToRDRAM.h"
#include "framebuffer/FrameBufferInfo.h"
#include "framebuffer/GpuAccess.h"
#include "framebuffer/RDRAMToColorBuffer.h"
#include "framebuffer/ScreenWindow.h"
#include "framebuffer/VideoInterface.h"
#include "textures/N64TextureCache.h"

using namespace graphicsParameters;

// Keeps the list of colour buffers that stand for the game's colour images and decides which one
// is drawn to. selectBuffer finishes the target in use, then reuses a buffer for the new address
// or makes one from RDRAM, and pairs it with the depth buffer. The copiers, the host tracker and
// `current` hold plain pointers to list entries, so removals go through eraseBuffer, which clears
// them. startFrameBufferEmulation makes the GPU objects the copiers need, and
// stopFrameBufferEmulation releases them.
FrameBufferRegistry::~FrameBufferRegistry() {
    deleteAll();
}

// Both ends of the range are inclusive. Where buffers overlap, the newest one wins, because
// addBuffer puts it at the front.
FrameBuffer* FrameBufferRegistry::findBufferContaining(u32 address) {
    for (auto& buffer : buffers)
        if (buffer->startAddress <= address && address <= buffer->endAddress)
            return buffer.get();
    return nullptr;
}

FrameBuffer* FrameBufferRegistry::findBufferStartingAt(u32 address) {
    for (auto& buffer : buffers)
        if (buffer->startAddress == address)
            return buffer.get();
    return nullptr;
}

// Clears the plain pointers to the buffer before the list destroys it. Whatever else comes to keep
// a FrameBuffer pointer must be cleared here too, or it would dangle. The caller's iterator is
// invalid afterwards.
void FrameBufferRegistry::eraseBuffer(std::list<std::unique_ptr<FrameBuffer>>::iterator position) {
    FrameBuffer* buffer = position->get();
    if (current == buffer)
        current = nullptr;
    if (pendingRDRAMCopy == buffer)
        pendingRDRAMCopy = nullptr;
    RDRAMToColorBuffer& upload = RDRAMToColorBuffer::instance();
    if (upload.buffer == buffer)
        upload.buffer = nullptr;
    ColorBufferToRDRAM::instance().forgetBuffer(buffer);
    DepthBufferToRDRAM::instance().forgetBuffer(buffer);
    for (FrameBuffer*& slot : fbWriteTracker.written)
        if (slot == buffer)
            slot = nullptr;
    for (FrameBuffer*& slot : fbWriteTracker.copied)
        if (slot == buffer)
            slot = nullptr;
    buffers.erase(position);
}

void FrameBufferRegistry::deleteBufferAt(u32 address) {
    for (auto it = buffers.begin(); it != buffers.end(); ++it) {
        if ((*it)->startAddress != address)
            continue;
        if (current == it->get()) {
            current = nullptr;
            // The window's frame buffer is bound first, so that the draw binding does not refer to
            // the object about to be deleted.
            fbgpu::bindFramebuffer(DRAW_FRAMEBUFFER, fbgpu::windowFramebuffer());
        }
        eraseBuffer(it);
        // The erase has invalidated the iterator, so the search has to end with the first match.
        return;
    }
}

void FrameBufferRegistry::deleteBuffersOfWidth(u32 width) {
    // The target is dropped whatever its width; if it stays in the list, the next selectBuffer
    // finds it again by address.
    current = nullptr;
    for (auto it = buffers.begin(); it != buffers.end();) {
        // Taken before the erase, which invalidates only the erased node's iterator.
        auto next = std::next(it);
        if ((*it)->width == width)
            eraseBuffer(it);
        it = next;
    }
}

void FrameBufferRegistry::deleteBuffersNotOfWidth(u32 width) {
    for (auto it = buffers.begin(); it != buffers.end();) {
        auto next = std::next(it);
        if ((*it)->width != width)
            eraseBuffer(it);
        it = next;
    }
}

void FrameBufferRegistry::deleteAll() {
    while (!buffers.empty())
        eraseBuffer(buffers.begin());
}

// New buffers go to the front, so the lookups meet them first and buffers.back() is the oldest,
// which bindCurrent and attachDepthBuffer fall back on.
FrameBuffer* FrameBufferRegistry::addBuffer() {
    buffers.push_front(std::make_unique<FrameBuffer>());
    return buffers.front().get();
}

void FrameBufferRegistry::renderToScreen() {
    ScreenOutput(*this).render();
}

void FrameBufferRegistry::presentLastBuffer() {
    ScreenOutput(*this).presentLastBuffer();
}

namespace {

// Depth memory is left out, as depth buffers belong to their own registry and do not go away with
// a colour buffer.
u64 gpuBytes(const FrameBuffer& buffer) {
    u64 bytes = 0;
    for (const TextureCacheEntry* texture :
         {buffer.colorTexture, buffer.resolveTexture, buffer.copyTexture, buffer.tileCopyTexture})
        if (texture != nullptr)
            bytes += texture->textureBytes;
    return bytes;
}

} // namespace

u64 FrameBufferRegistry::bufferBytes() const {
    u64 bytes = 0;
    for (const auto& buffer : buffers)
        bytes += gpuBytes(*buffer);
    return bytes;
}

// Deletes buffers until both the count and the byte limit are met. The target and a buffer
// containing viState.lastOrigin are exempt, so the limits can stay exceeded.
void FrameBufferRegistry::enforceLimits() {
    u64 bytes = bufferBytes();
    while (buffers.size() > maxBuffers || bytes > maxBufferBytes) {
        // The oldest drawing frame first, the oldest buffer among equals.
        auto victim = buffers.end();
        for (auto it = buffers.begin(); it != buffers.end(); ++it) {
            const FrameBuffer* buffer = it->get();
            if (buffer == current || (buffer->startAddress <= viState.lastOrigin &&
                                      viState.lastOrigin <= buffer->endAddress))
                continue;
            // The list runs from newest to oldest, so <= moves on to the older of two equals: swap
            // counts 7, 5, 5 pick the last one.
            if (victim == buffers.end() || buffer->swapCount <= (*victim)->swapCount)
                victim = it;
        }
        // Only exempt buffers are left; without this return the loop would never end.
        if (victim == buffers.end())
            return;
        if (!limitReported) {
            limitReported = true;
            logMessage(LOG_LEVEL_NOTICE,
                       "More than %zu colour buffers or %llu MiB of them: the least recently "
                       "drawn are deleted (first at 0x%08x)\n",
                       maxBuffers, static_cast<unsigned long long>(maxBufferBytes >> 20),
                       (*victim)->startAddress);
        }
        // Has to come before the erase, since the byte count is read from the victim's textures.
        bytes -= gpuBytes(**victim);
        eraseBuffer(victim);
    }
}

// Without a target the oldest buffer is bound; with emulation off that is the one selectBuffer
// made for the screen. An empty list leaves the binding as it is.
void FrameBufferRegistry::bindCurrent() {
    if (current != nullptr)
        fbgpu::bindFramebuffer(DRAW_FRAMEBUFFER, current->fbo);
    else if (!buffers.empty())
        fbgpu::bindFramebuffer(DRAW_FRAMEBUFFER, buffers.back()->fbo);
}

namespace {

// Whether `first` (starting at or before `second`) can be cut back to end before `second`: it ends
// first, both share width and size, and the overlap is fewer than five whole lines.
bool trimmable(const FrameBuffer& first, const FrameBuffer& second) {
    if (first.endAddress >= second.endAddress || first.width != second.width ||
        first.size != second.size)
        return false;
    const u32 lb = first.lineBytes();
    if (lb == 0)
        return false;
    // Both ends are inclusive, hence the + 1. For 320-wide 16-bit images, a first buffer ending at
    // 0x257FF and a second starting at 0x25580 share 0x280 = 640 bytes, one whole line, so the
    // first can be cut.
    const u32 overlap = first.endAddress - second.startAddress + 1;
    return overlap % lb == 0 && overlap / lb < 5;
}

} // namespace

// Compares the target with each other buffer, oldest first, and trims or erases so that their
// ranges no longer overlap. The target may be trimmed but is never erased. Its end address must be
// up to date before the call.
void FrameBufferRegistry::removeOverlaps() {
    FrameBuffer* c = current;
    if (c == nullptr)
        return;
    auto it = buffers.end();
    while (it != buffers.begin()) {
        --it;
        FrameBuffer* n = it->get();
        if (n == c)
            continue;
        bool remove = false;
        if (n->startAddress <= c->startAddress && c->startAddress <= n->endAddress) {
            if (trimmable(*n, *c))
                n->endAddress = c->startAddress - 1;
            else
                remove = true;
        } else if (c->startAddress < n->startAddress && n->startAddress <= c->endAddress) {
            // Here the target lies in front, so the target gives up its last lines and the other
            // buffer stays whole.
            if (trimmable(*c, *n))
                c->endAddress = n->startAddress - 1;
            else
                remove = true;
        }
        if (remove) {
            // Erasing invalidates only this node; the walk goes on with the one before it.
            auto doomed = it;
            const bool atFront = it == buffers.begin();
            // One step forward makes the decrement at the head of the loop land on the node before
            // the erased one. At the front there is no such node, so the walk ends instead.
            if (!atFront)
                ++it;
            eraseBuffer(doomed);
            if (atFront)
                break;
        }
    }
}

void FrameBufferRegistry::markDrawn(f32 y) {
    RdpColorImage& image = rdpState.colorImage;
    image.changed = 1;
    // Converting a negative or too large float to u32 is undefined, so the value is bounded first;
    // 4294967040 is the largest float below 2^32. A NaN fails the comparison and gives 0.
    const u32 line = y > 0.0f ? static_cast<u32>(std::min(y, 4294967040.0f)) : 0;
    const f32 scissorY = rdpState.scissor.lry;
    const u32 scissorLine =
        scissorY > 0.0f ? static_cast<u32>(std::min(scissorY, 4294967040.0f)) : 0;
    image.height = std::min(std::max(image.height, line), scissorLine);
    if (current != nullptr) {
        current->height = std::max(current->height, image.height);
        // The GPU image is now newer than RDRAM: the buffer no longer counts as filled by the CPU,
        // and an earlier copy to RDRAM is out of date.
        current->modified = 1;
        current->cfb = 0;
        current->copiedToRDRAM = 0;
    }
}

// Pairs the target with the current depth buffer. Where that is impossible, depthBuffer becomes
// null and drawing goes on without depth. With emulation off, the oldest buffer takes the place of
// the target.
void FrameBufferRegistry::attachDepthBuffer() {
    const SettingsRecord::FrameBufferEmulation& fbe = currentSettings.frameBufferEmulation;
    FrameBuffer* f = fbe.enable != 0 ? current : (buffers.empty() ? nullptr : buffers.back().get());
    if (f == nullptr)
        return;
    EmulatedDepthBuffer* z = DepthBufferRegistry::instance().current;
    if (f->fbo.isNull() || z == nullptr) {
        f->depthBuffer = nullptr;
        return;
    }
    // The two depth images and their frame buffers are made once per depth buffer, when it is
    // first paired with this setting on.
    if (fbe.N64DepthCompare != 0 && z->depthImageZTexture == nullptr) {
        z->depthImageZTexture = fbgpu::createTexture(false);
        z->depthImageDeltaZTexture = fbgpu::createTexture(false);
        z->depthImageZFramebuffer = fbgpu::createFramebuffer();
        z->depthImageDeltaZFramebuffer = fbgpu::createFramebuffer();
        z->initDepthImageTexture(f, z->depthImageZTexture, z->depthImageZFramebuffer);
        z->initDepthImageTexture(f, z->depthImageDeltaZTexture, z->depthImageDeltaZFramebuffer);
        DepthBufferRegistry::instance().clearCurrent();
    }
    z->initDepthBufferTexture(f);

    bool fits = true;
    const TextureCacheEntry* color = f->colorTexture;
    // OpenGL ES needs equal texture widths. Elsewhere a depth texture at least as wide as the
    // colour texture fits, and a narrower one passes only if the unscaled widths differ by less
    // than 2: 320 and 319 fit, 320 and 318 do not. The smaller width is subtracted from the larger
    // because both are unsigned.
    if (graphicsFeatures[graphics::BackendFeature::DEPTH_TEXTURES]) {
        const TextureCacheEntry* depth = z->depthTexture;
        if (depth == nullptr || color == nullptr)
            fits = false;
        else if (graphicsFeatures[graphics::BackendFeature::OPENGL_ES])
            fits = depth->realWidth == color->realWidth;
        else if (depth->realWidth < color->realWidth)
            fits = (f->width > z->width ? f->width - z->width : z->width - f->width) < 2;
    } else {
        fits = color != nullptr && z->depthRenderbufferWidth == color->realWidth;
    }
    if (!fits) {
        logMessage(LOG_LEVEL_NOTICE,
                   "Depth buffer at 0x%08x (%u wide) does not fit the colour image at 0x%08x (%u "
                   "wide); drawing without depth\n",
                   z->address, z->width, f->startAddress, f->width);
        f->depthBuffer = nullptr;
        return;
    }
    f->depthBuffer = z;
    z->attachToFramebuffer(f->fbo, DRAW_FRAMEBUFFER);

    if (fbe.N64DepthCompare == 0)
        return;
    graphics::ContextImpl* gpu = fbgpu::context();
    const graphics::FramebufferTextureFormats* formats = fbgpu::formats();
    if (gpu == nullptr || formats == nullptr || z->depthImageZTexture == nullptr ||
        z->depthImageDeltaZTexture == nullptr)
        return;
    // Shaders reach the two depth images in one of two ways: as images bound for reading and
    // writing, or, with frame-buffer fetch, as two more colour attachments. With neither feature
    // only the ordinary depth attachment remains.
    if (graphicsFeatures[graphics::BackendFeature::IMAGE_TEXTURES]) {
        graphics::ImageTextureBindParams bind;
        bind.accessMode = READ_WRITE;
        bind.textureFormat = formats->depthImageInternalFormat;
        bind.imageUnit = 2;
        bind.handle = graphics::ObjectId(z->depthImageZTexture->name);
        gpu->bindImageTexture(bind);
        bind.imageUnit = 3;
        bind.handle = graphics::ObjectId(z->depthImageDeltaZTexture->name);
        gpu->bindImageTexture(bind);
    } else if (graphicsFeatures[graphics::BackendFeature::FRAMEBUFFER_FETCH]) {
        fbgpu::attachTexture(gpu, f->fbo, DRAW_FRAMEBUFFER, COLOR_ATTACHMENT1, TEXTURE_2D,
                             graphics::ObjectId(z->depthImageZTexture->name));
        fbgpu::attachTexture(gpu, f->fbo, DRAW_FRAMEBUFFER, COLOR_ATTACHMENT2, TEXTURE_2D,
                             graphics::ObjectId(z->depthImageDeltaZTexture->name));
        // The colour texture and the two depth images make three outputs.
        gpu->setDrawBuffers(3);
    }
}

// Works in three steps: it finishes and records the old target, looks for a buffer to reuse, and
// otherwise makes a new one from RDRAM. An image rejected by the checks at the start leaves
// `current` as it was. An address inside a buffer drawn in the same frame can become an offset
// into that buffer instead of a new one.
void FrameBufferRegistry::selectBuffer(u32 address, u16 format, u16 size, u16 width, bool cfb) {
    const SettingsRecord::FrameBufferEmulation& fbe = currentSettings.frameBufferEmulation;
    const u32 hacks = currentSettings.generalEmulation.gameHacks;
    ScreenWindow& window = ScreenWindow::instance();
    if (width > 640)
        return;
    if (width == 512 && (hacks & GameHack::Wide512AtViWidth) != 0)
        width = static_cast<u16>(readHostRegister(hostRegisters.VI_WIDTH_REG));
    if (size > 3) {
        logMessage(LOG_LEVEL_NOTICE, "Colour image at 0x%08x has pixel size %u; ignored\n", address,
                   size);
        return;
    }
    const u32 lb = (static_cast<u32>(width) << size) >> 1;

    if (fbe.enable == 0) {
        // With emulation off, a single buffer of the screen's width is made, once the screen
        // height is known, and `current` is not set.
        if (buffers.empty() && viState.height != 0) {
            addBuffer()->init(viState.width * 2, 0, 2, static_cast<u16>(viState.width), false);
        }
        return;
    }

    if (address > rdramAddressMask) {
        // The image lies past the end of RDRAM: nothing could be drawn there or read back.
        logMessage(LOG_LEVEL_NOTICE, "Colour image at 0x%08x lies outside RDRAM; ignored\n",
                   address);
        return;
    }

    // An auxiliary target goes back to RDRAM and is dropped before the next lookup, so it can be
    // neither reused nor sampled afterwards. The steps for the old target below are then skipped.
    if (current != nullptr && fbe.copyAuxToRDRAM != 0 &&
        (hacks & GameHack::KeepAuxiliaryBuffers) == 0 && current->width != viState.width) {
        const u32 start = current->startAddress;
        ColorBufferToRDRAM::instance().copyChecked(start, true);
        deleteBufferAt(start);
    }

    bool wasDepthBuffer = false;
    if (current != nullptr) {
        wasDepthBuffer = current->isDepthBuffer != 0;
        current->completed = 1;
        // The end address must be settled before removeOverlaps compares the ranges.
        current->updateEndAddress();
        // RDRAM is recorded only for a drawn colour image of more than one line that has no
        // snapshot yet and was neither copied to RDRAM nor filled there. matchesRDRAM needs this
        // record to notice later writes by the CPU.
        if (current->isDepthBuffer == 0 && current->copiedToRDRAM == 0 && current->cfb == 0 &&
            current->rdramFilled == 0 && current->rdramCopy.empty() && current->height > 1)
            current->saveRDRAMState();
        removeOverlaps();
    }

    const f32 scaleX =
        fbe.nativeResFactor != 0 ? static_cast<f32>(fbe.nativeResFactor) : window.scaleX;
    // A target with the same start and width is kept without a search. Otherwise the newest buffer
    // covering the address is taken, even if it starts earlier.
    if (current == nullptr || current->startAddress != address || current->width != width)
        current = findBufferContaining(address);

    if (FrameBuffer* b = current) {
        b->offsetX = b->offsetY = 0;
        if (b->startAddress != address) {
            const u32 q = address - b->startAddress;
            // Whole lines from the address to the inclusive end: in a 320-wide 16-bit buffer at
            // 0x100000 ending at 0x1257FF, the address 0x112C00 leaves 76800 / 640 = 120 lines.
            const u32 linesLeft = lb != 0 ? (b->endAddress - address + 1) / lb : 0;
            if (b->swapCount == window.swapCount && b->cfb == 0 && b->width == width &&
                b->size == size && lb != 0 && (q % lb != 0 || linesLeft > 5)) {
                // The byte distance becomes a pixel and a line offset: with 16-bit pixels and
                // 640-byte lines, 1344 bytes give x = (1344 % 640) >> 1 = 32 and y = 2.
                b->offsetX = (q % lb) >> (size > 0 ? size - 1 : 0);
                b->offsetY = q / lb;
                // The offsets move the drawing area within the buffer, so viewport and scissor
                // have to be set again.
                geometryState.changed |= GEOMETRY_CHANGED_VIEWPORT;
                rdpState.changed |= CHANGED_SCISSOR;
                return;
            }
            // With at most four lines left the old buffer is cut to end just before the address;
            // with five or more, or another layout, it is deleted. Either way a new buffer is made
            // below.
            if (b->width == width && b->size == size && linesLeft < 5)
                b->endAddress = address - 1;
            else
                deleteBufferAt(b->startAddress);
            current = nullptr;
        } else if (b->width != width || b->size < size || b->scale != scaleX) {
            // Another width, a larger pixel size or another scale cannot use the existing buffer.
            // A smaller pixel size can, and is handled in the next branch.
            deleteBufferAt(address);
            current = nullptr;
        } else {
            // New drawing makes an earlier multisample resolve out of date.
            b->resolved = 0;
            fbgpu::bindFramebuffer(FRAMEBUFFER, b->fbo);
            if (b->size != size) {
                // Drawn again with a smaller pixel size: start from the fill colour.
                f32 fill[4] = {};
                decodeFillColor(fill);
                fbgpu::clearColor(fill[0], fill[1], fill[2], fill[3]);
                b->size = size;
                // The GPU storage is kept; only the descriptions of the textures follow the new
                // pixel format.
                for (TextureCacheEntry* texture : {b->colorTexture, b->resolveTexture})
                    if (texture != nullptr) {
                        texture->format = format;
                        texture->size = size;
                    }
                if (b->copiedToRDRAM != 0)
                    b->saveRDRAMState();
            }
        }
    }

    if (current == nullptr) {
        current = addBuffer();
        current->init(address, format, size, width, cfb);
        RDRAMToColorBuffer& upload = RDRAMToColorBuffer::instance();
        // refreshFromRDRAM is given no buffer, so its target has to be set first. The new image
        // then starts from what the game left in RDRAM, limited to the lines that fit below its
        // end.
        upload.buffer = current;
        upload.refreshFromRDRAM(linesInRDRAM(address, heightForWidth(width), lb), true);
        // An image filled by the CPU is recorded at once, so that matchesRDRAM can tell when the
        // CPU changes it.
        if (cfb)
            current->saveRDRAMState();
        // Runs after `current` is set, because the target is exempt from deletion.
        enforceLimits();
    }

    // A colour image at the depth image's address is the depth buffer itself, so it is selected as
    // such and not paired with one here.
    if (address == rdpState.depthImageAddress)
        DepthBufferRegistry::instance().selectBuffer(address);
    else
        attachDepthBuffer();

    // wasDepthBuffer was read from the previous target, as `current` has changed by now: this is
    // the step from drawing on the depth image to an auxiliary image.
    if (current->width != viState.width && current->depthBuffer != nullptr && wasDepthBuffer &&
        (hacks & GameHack::DepthImageTextures) == 0)
        clearCurrentDepthAndWriteMask();

    current->isDepthBuffer = address == rdpState.depthImageAddress ? 1 : 0;
    // These flags describe one use of the buffer, so a reused buffer has to start without them.
    current->drawnInRDRAM = 0;
    current->rdramImageCopied = 0;
    current->colorCopyValid = 0;
    current->skipCopyToRdram = 0;
    // The frame of the last selection: it decides whether an address inside the buffer may become
    // an offset, and which buffer enforceLimits deletes first.
    current->swapCount = window.swapCount;
}

// A pending colour buffer goes to RDRAM in place of the depth image. Otherwise the depth image is
// copied, except with copyDepthToRDRAM at 2, where only the RDRAM record is renewed. handleFBRead
// relies on the result: after false it tries again at the next read.
bool copyDepthBufferToRDRAM(u32 address) {
    FrameBufferRegistry& registry = FrameBufferRegistry::instance();
    if (FrameBuffer* pending = registry.pendingRDRAMCopy) {
        // Emptied before the copy, so a failed copy is not tried again with the same buffer.
        registry.pendingRDRAMCopy = nullptr;
        const bool copied = ColorBufferToRDRAM::instance().copyChecked(pending->startAddress, true);
        // The copy has changed RDRAM, so the old snapshot no longer describes it; an empty one
        // lets selectBuffer record a new one.
        pending->rdramCopy.clear();
        return copied;
    }
    if (currentSettings.frameBufferEmulation.copyDepthToRDRAM != 2) {
        DepthBufferToRDRAM& copier = DepthBufferToRDRAM::instance();
        if (!copier.readBuffer)
            return false;
        // Depth values take two bytes. This tests one line at the requested address, and at least
        // one byte when the width is 0.
        const u32 lineBytes = rdpState.colorImage.width * 2;
        if (!rdramWritable(address, std::max(lineBytes, 1u)))
            return false;
        u32 start = address;
        if (!copier.prepareCopy(start, false))
            return false;
        const FrameBuffer* source = copier.sourceBuffer;
        if (source == nullptr || source->depthBuffer == nullptr)
            return false;
        const u32 depthStart = source->depthBuffer->address;
        // The end is exclusive, so the limit is one past the last RDRAM byte. A 320 x 240 image at
        // 0x200000 ends at 0x225800. The 64-bit sum cannot wrap before it is limited.
        const u64 end = std::min<u64>(static_cast<u64>(depthStart) +
                                          static_cast<u64>(source->height) * source->width * 2,
                                      static_cast<u64>(rdramAddressMask) + 1);
        if (!copier.copyToRDRAM(depthStart, static_cast<u32>(end)))
            return false;
    }
    // A colour buffer lying over the depth image records RDRAM anew; otherwise matchesRDRAM would
    // take the copied depth values for writes by the CPU.
    if (FrameBuffer* depth = registry.findBufferContaining(rdpState.depthImageAddress))
        depth->saveRDRAMState();
    return true;
}

// Sets the output geometry from the window and makes the GPU objects of the copiers. The null
// checks let a repeated start keep objects that already exist.
void startFrameBufferEmulation() {
    FrameBufferRegistry& registry = FrameBufferRegistry::instance();
    registry.current = registry.pendingRDRAMCopy = nullptr;
    fbgpu::bindFramebuffer(DRAW_FRAMEBUFFER, fbgpu::windowFramebuffer());
    registry.overscan = currentSettings.frameBufferEmulation.enableOverscan != 0 ? 1 : 0;
    if (registry.overscan != 0 && registry.overscanFbo.isNull())
        registry.overscanFbo = fbgpu::createFramebuffer();
    const ScreenWindow& window = ScreenWindow::instance();
    // Centres the picture by putting half of the spare width on each side: a 1440-wide picture on
    // a 1920-wide screen starts at 240.
    registry.screenOffsetX = static_cast<s32>((window.screenWidth - window.width) >> 1);
    registry.screenOffsetY = static_cast<s32>((window.screenHeight - window.height) >> 1);
    registry.targetScale = window.scaleX;
    registry.targetWidth = static_cast<s32>(window.width);
    registry.targetBufferWidth = static_cast<s32>(window.screenWidth);
    registry.targetBufferHeight = static_cast<s32>(window.heightOffset + window.screenHeight);
    registry.viOutputState = ViOutputState{};
    // The geometry above is set with emulation off as well; what follows serves only the copies
    // between GPU and RDRAM.
    if (currentSettings.frameBufferEmulation.enable == 0)
        return;
    ColorBufferToRDRAM& colorCopier = ColorBufferToRDRAM::instance();
    if (colorCopier.copyFramebuffer.isNull())
        colorCopier.copyFramebuffer = fbgpu::createFramebuffer();
    DepthBufferToRDRAM::instance().init();
    RDRAMToColorBuffer& upload = RDRAMToColorBuffer::instance();
    graphics::ContextImpl* gpu = fbgpu::context();
    const graphics::FramebufferTextureFormats* formats = fbgpu::formats();
    if (gpu == nullptr || formats == nullptr || upload.texture != nullptr)
        return;
    upload.texture = fbgpu::createTexture(false);
    if (upload.texture == nullptr)
        return;
    TextureCacheEntry& t = *upload.texture;
    fbgpu::initColorTexture(gpu, *formats, t, RDRAMToColorBuffer::MAX_WIDTH,
                            RDRAMToColorBuffer::MAX_HEIGHT);
    // Sized from the texture, which initColorTexture has to set up first, so that a full upload
    // fits.
    upload.pixelBuffer.assign(t.textureBytes, 0);
}

// Undoes startFrameBufferEmulation and also deletes the buffers made since. It frees GPU objects,
// so it has to run while the graphics context still exists.
void stopFrameBufferEmulation() {
    FrameBufferRegistry& registry = FrameBufferRegistry::instance();
    RDRAMToColorBuffer& upload = RDRAMToColorBuffer::instance();
    fbgpu::releaseTexture(upload.texture);
    upload.pixelBuffer.clear();
    upload.pixelBuffer.shrink_to_fit();
    DepthBufferToRDRAM::instance().destroy();
    ColorBufferToRDRAM& colorCopier = ColorBufferToRDRAM::instance();
    colorCopier.destroyBuffers();
    fbgpu::deleteFramebuffer(colorCopier.copyFramebuffer);
    // Moves the binding to the window before the buffers' own frame-buffer objects are deleted.
    fbgpu::bindFramebuffer(FRAMEBUFFER, fbgpu::windowFramebuffer());
    // eraseBuffer still calls the copiers here; they are shared instances that outlive the release
    // of their GPU objects above.
    registry.deleteAll();
    registry.current = registry.pendingRDRAMCopy = nullptr;
    fbgpu::deleteFramebuffer(registry.overscanFbo);
    fbgpu::releaseTexture(registry.overscanTexture);
    fbcopy::releaseCopyProgram();
}
