// Checked views over the emulated memories (RDRAM, DMEM) that the host holds as
// 32-bit words in host byte order.
#pragma once
#include <cstring>

#include "core/Types.h"

// RDRAM writes held back to be made later: the software depth render keeps its polygons until an
// access meets the range they write, or the display list ends.  An RDRAM view makes them before
// it touches [first, end) and before it hands out its host pointer.
struct HeldRdramWrites {
    bool held = false;
    u32 first = 0, end = 0;
    void (*make)() = nullptr; // makes them (called with this record already cleared)
};
inline HeldRdramWrites heldRdramWrites;
// Makes the held RDRAM writes now; nothing when none are held.
void makeHeldRdramWrites();

// Addresses are N64 byte addresses: the N64 byte at a is host byte a ^ 3 and the
// N64 half-word at an even a is host half-word a ^ 2.  Every access is checked
// against the block: a read outside it gives 0 and a write outside it is
// dropped, each with a log line.
class EmulatedMemory {
  public:
    // ordered: the view is RDRAM's, which makes held writes before it is read or written.
    EmulatedMemory(u8* base, u32 size, const char* name, bool ordered = false)
        : m_base(base), m_size(base ? size : 0), m_name(name), m_ordered(ordered) {}

    bool valid() const { return m_base != nullptr && m_size != 0; }
    u32 size() const { return m_size; }
    // The block's host bytes, for loops that check their own range; held writes are made first.
    u8* hostBase() const {
        if (m_ordered && heldRdramWrites.held)
            makeHeldRdramWrites();
        return m_base;
    }

    // True when the whole range [address, address + length) lies in the block; every access
    // asks, and held writes that meet the range are made first.
    bool contains(u32 address, u32 length) const {
        if (m_base == nullptr || address > m_size || length > m_size - address)
            return false;
        if (m_ordered && heldRdramWrites.held && address < heldRdramWrites.end &&
            address + length > heldRdramWrites.first)
            makeHeldRdramWrites();
        return true;
    }

    // Inline, for the loops that touch every pixel of a frame; an access outside the block or
    // across words takes the out-of-line path.
    u8 read8(u32 address) const {
        return contains(address, 1) ? m_base[address ^ 3] : outside(address, 1);
    }
    u16 read16(u32 address) const {
        if (!contains(address, 2) || (address & 1) != 0)
            return read16Slow(address);
        u16 value;
        std::memcpy(&value, m_base + (address ^ 2), 2);
        return value;
    }
    u32 read32(u32 address) const {
        if (!contains(address, 4) || (address & 3) != 0)
            return read32Slow(address);
        u32 value;
        std::memcpy(&value, m_base + address, 4);
        return value;
    }
    void write8(u32 address, u8 value) const {
        if (contains(address, 1))
            m_base[address ^ 3] = value;
        else
            outside(address, 1);
    }
    void write16(u32 address, u16 value) const {
        if (!contains(address, 2) || (address & 1) != 0)
            write16Slow(address, value);
        else
            std::memcpy(m_base + (address ^ 2), &value, 2);
    }
    void write32(u32 address, u32 value) const {
        if (!contains(address, 4) || (address & 3) != 0)
            write32Slow(address, value);
        else
            std::memcpy(m_base + address, &value, 4);
    }

    // Copies count N64-ordered bytes out of the block; false (and nothing copied)
    // when the range does not fit.
    bool readBytes(u32 address, u8* destination, u32 count) const;
    // Copies count bytes given in N64 order into the block; false when it does not fit.
    bool writeBytes(u32 address, const u8* source, u32 count) const;

    // Host pointer to the 32-bit word at an aligned address, or null.
    u32* wordPointer(u32 address) const;
    // Host bytes of the N64 half-word at an even address inside the block (read and written
    // with memcpy), or null: for loops that read and then write the same half-word.
    u8* halfWordBytes(u32 address) const {
        return (address & 1) == 0 && contains(address, 2) ? m_base + (address ^ 2) : nullptr;
    }

    // Logs an access outside the block (the first few only).
    void reportOutOfRange(u32 address, u32 length) const;

  private:
    // Reports the access and gives 0.
    u8 outside(u32 address, u32 length) const;
    u16 read16Slow(u32 address) const;
    u32 read32Slow(u32 address) const;
    void write16Slow(u32 address, u16 value) const;
    void write32Slow(u32 address, u32 value) const;

    u8* m_base;
    u32 m_size;
    const char* m_name;
    bool m_ordered;
};

// RDRAM bounded by rdramAddressMask (empty before the RDRAM size is known).
EmulatedMemory rdram();
// The same view without waiting for held writes: for making them, on whichever thread.
EmulatedMemory unorderedRdram();
// True when [offset, offset + length) of RDRAM may be written: it lies in the block that the
// ROM-start probe found mapped and writable, or the memory map says so now.
bool rdramRangeWritable(u32 offset, u32 length);
// The RSP data memory, 4096 bytes.
EmulatedMemory dmem();

constexpr u32 DMEM_SIZE = 4096;

// Copies count bytes in N64 order from one block to another (RDRAM to DMEM and back).  Only the
// leading part that lies inside both blocks is copied; a shortened copy is logged.  Returns the
// bytes copied.
u32 copyBetween(const EmulatedMemory& from, u32 fromAddress, const EmulatedMemory& to,
                u32 toAddress, u32 count);
