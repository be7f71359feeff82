// Frame-buffer emulation as the emulation core sees it: the colour and depth images that RDP
// commands select and draw into, textures read from GPU-rendered buffers, and the copies back to
// RDRAM that a full sync or the end of a list asks for.
#pragma once
#include "core/Types.h"

struct FrameBuffer;
struct TileDescriptor;

// The frame-buffer layer implements this; each entry point has an empty default body, so that
// the core runs (drawing into nothing) before the layer is installed.
class FrameBufferEmulation {
  public:
    virtual ~FrameBufferEmulation() = default;

    // A colour image was set: the buffer at that address becomes the target.
    virtual void selectColorBuffer(u32 /*address*/, u32 /*format*/, u32 /*size*/, u32 /*width*/,
                                   bool /*cfb*/) {}
    // A depth image was set, or a fill rectangle clears one.
    virtual void selectDepthBuffer(u32 /*address*/) {}
    virtual void markDepthBuffersCleared(bool /*cleared*/) {}
    // The target of the RDP's draws, or null when none is emulated.
    virtual FrameBuffer* currentColorBuffer() { return nullptr; }
    // True when a fill rectangle in fill mode must also be written into RDRAM.
    virtual bool fillGoesToRdram() { return false; }
    // A fill rectangle wrote word into RDRAM words [x0, x1) of rows [y0, y1) of the target.
    virtual void noteRdramFill(u32 /*word*/, u32 /*x0*/, u32 /*y0*/, u32 /*x1*/, u32 /*y1*/) {}
    // Something was drawn down to row lry of the target.
    virtual void markDrawn(f32 /*lry*/) {}

    // Looks for a finished buffer holding [address, address + bytes) for the load into loaded;
    // true when the load is served from it (loaded then names the buffer).
    virtual bool loadTextureFromBuffer(TileDescriptor& /*loaded*/, u32 /*address*/, u32 /*width*/,
                                       u32 /*bytes*/) {
        return false;
    }
    // The start of the buffer that a background image at address is read from; false when the
    // image is read from RDRAM.
    virtual bool backgroundFromBuffer(u32 /*address*/, u32& /*start*/) { return false; }
    // The finished buffer that a 2D background of this pixel size at address samples: true with
    // its start address.  A CPU-filled buffer that no longer matches RDRAM is dropped instead.
    virtual bool sampledBackgroundBuffer(u32 /*address*/, u32 /*size*/, bool /*colourIndexed8*/,
                                         u32& /*start*/) {
        return false;
    }
    // A background drawn over the depth image draws into the buffer waiting for its RDRAM copy.
    virtual void targetPendingRdramCopy() {}
    // True when an emulated depth buffer lives at address.
    virtual bool isDepthBufferAddress(u32 /*address*/) { return false; }
    // The CPU-side path wrote the target's pixels straight into RDRAM: its GPU copy must not
    // overwrite them.
    virtual void keepRdramImageOfTarget() {}

    // Full sync: buffers of another width than the screen go back to RDRAM first, then (after
    // the batched rectangles are drawn) the target's extent is fixed and copied as set.
    virtual void syncAuxiliaryBuffers() {}
    virtual void finishFullSync() {}
    // The end of a display list: the depth buffer goes to RDRAM when the settings ask for it.
    virtual void displayListFinished() {}
};

// The installed frame-buffer layer, else one that emulates nothing.
FrameBufferEmulation& frameBufferEmulation();
// Installs the layer (the session does at start-up); null restores the empty one.
void setFrameBufferEmulation(FrameBufferEmulation* emulation);
