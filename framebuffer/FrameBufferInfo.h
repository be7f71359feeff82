// What the host learns of and reads from the emulated frame buffers.
#pragma once
#include "core/Types.h"
#include "framebuffer/FrameBuffer.h"

struct HostFrameBufferInfo;

struct HostFbWriteTracker {
    static constexpr u32 SLOTS = 6;
    FrameBuffer* written[SLOTS] = {};
    FrameBuffer* copied[SLOTS] = {};
};

HostFbWriteTracker& sessionFbWriteTracker();
inline HostFbWriteTracker& fbWriteTracker = sessionFbWriteTracker();
u8& sessionFbInfoRequested();
inline u8& fbInfoRequested = sessionFbInfoRequested();

// Where a buffer is in a tracker list: found gives the position after the match; not found gives
// the first free entry, which is SLOTS when the list is full.
struct BufferListPosition {
    bool found = false;
    u32 index = 0;
};
BufferListPosition findInBufferList(FrameBuffer* const (&list)[HostFbWriteTracker::SLOTS],
                                    const FrameBuffer* buffer);

// Empties both lists of fbWriteTracker and clears fbInfoRequested.
void resetFrameBufferInfo();
// Copies the frame buffer holding the address into RDRAM for a host read.
void handleFBRead(u32 address);
// The host wrote size bytes at the (segmented) address.
void recordHostWrite(u32 address, u32 size);
// Fills the host's six records of frame buffers and takes the host as managing reads and writes.
void fillFrameBufferInfo(HostFrameBufferInfo* info);
