// Per-game behaviour bits and the depth-clear fill value, chosen from the ROM title.
#pragma once
#include "core/RspState.h"
#include "core/Types.h"

constexpr u32 DEFAULT_DEPTH_CLEAR_VALUE = 0xFFFCFFFC;

// The bits of generalEmulation.gameHacks, each named for what it changes.
namespace GameHack {
enum Bit : u32 {
    // YUV object rectangles are also written straight into the colour image in RDRAM.
    YuvObjectsIntoRdram = 0x1,
    // A frame buffer at the depth image is never sampled as a texture: it is dropped and the
    // texture is read from RDRAM.
    NoDepthImageTextures = 0x2,
    // A texture load from a frame buffer copies its RDRAM image to the depth image.
    CopyBufferToDepthImage = 0x4,
    // A depth image that lies in no frame buffer is cleared when it is selected.
    ClearDepthOutsideFrameBuffers = 0x8,
    // No frame-buffer texture while the RGBA16 palette is on.
    NoPalettedFrameBufferTextures = 0x10,
    // 1- and 2-cycle texture rectangles of one combiner setting (alpha terms 7 and 4) draw with
    // fill alpha 1.
    TexrectFullFillAlpha = 0x20,
    // Copies to RDRAM leave a white frame in the main buffer's RDRAM, and the shown buffer does not
    // record its RDRAM anew.
    WhiteFramesInRdram = 0x40,
    // Untextured primitives drawn with a texturing program leave the picture as it is.
    KeepPictureUnderUntexturedDraws = 0x80,
    // The depth copy at the end of a display list happens once per buffer swap.
    DepthCopyOncePerFrame = 0x100,
    // No depth copy at the end of a display list.
    NoDepthCopyAtListEnd = 0x200,
    // A texture rectangle without its two half commands takes no further words.
    TexrectWithoutHalfCommands = 0x400,
    // A buffer at the depth image is sampled through its colour texture, and background loads
    // queue the current buffer for an RDRAM copy.
    DepthImageAsColour = 0x800,
    // The modify-vertex command's screen position is taken as it stands.
    ScreenSpaceModifyVertex = 0x1000,
    // The shown picture starts at line 1 of its buffer, with no horizontal shift.
    PictureFromLineOne = 0x2000,
    // The other-mode words survive a buffer swap.
    KeepOtherModeHighAtSwap = 0x4000,
    KeepOtherModeLowAtSwap = 0x8000,
    // A colour image at the depth image is loaded as a depth texture, and an auxiliary buffer that
    // follows a depth-image buffer keeps the depth.
    DepthImageTextures = 0x10000,
    // Auxiliary buffers are not copied to RDRAM when they are left, and a depth clear by fill
    // rectangle clears the GPU depth.
    KeepAuxiliaryBuffers = 0x20000,
    // A tile load of an odd number of lines loads one line less.
    EvenTileLoadHeight = 0x40000,
    // One bit, two effects: 512-wide colour images, backgrounds and scissors take the VI width (and
    // the shown buffer gets no RDRAM check); the shaders write depth through the depth look-up
    // texture.
    Wide512AtViWidth = 0x80000,
    DepthThroughLookUp = 0x80000,
    // 8-bit colour-indexed tiles of 16-bit frame buffers are read as monochrome.
    MonochromeCiFrameBuffers = 0x100000,
    // The blender word 0x0150 blends with the source alpha.
    BlendWord0150 = 0x200000,
    // The sprite command reads its image as rows n times as wide, n its vertical scale.
    SpriteHeightByScale = 0x400000,
};
} // namespace GameHack

// The game-hack bits for a title (the first table text the title contains decides).
u32 gameHacksForTitle(const char* title);
// The depth-clear fill value for a title.
u32 depthClearValueForTitle(const char* title);
