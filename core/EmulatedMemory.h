// Checked views over the emulated memories (RDRAM, DMEM) that the host holds as
// 32-bit words in host byte order.
#pragma once
#include "core/Types.h"

// Addresses are N64 byte addresses: the N64 byte at a is host byte a ^ 3 and the
// N64 half-word at an even a is host half-word a ^ 2.  Every access is checked
// against the block: a read outside it gives 0 and a write outside it is
// dropped, each with a log line.
class EmulatedMemory {
  public:
    EmulatedMemory(u8* base, u32 size, const char* name)
        : m_base(base), m_size(base ? size : 0), m_name(name) {}

    bool valid() const { return m_base != nullptr && m_size != 0; }
    u32 size() const { return m_size; }
    u8* hostBase() const { return m_base; }

    // True when the whole range [address, address + length) lies in the block.
    bool contains(u32 address, u32 length) const {
        return m_base != nullptr && address <= m_size && length <= m_size - address;
    }

    u8 read8(u32 address) const;
    u16 read16(u32 address) const;
    u32 read32(u32 address) const;
    void write8(u32 address, u8 value) const;
    void write16(u32 address, u16 value) const;
    void write32(u32 address, u32 value) const;

    // Copies count N64-ordered bytes out of the block; false (and nothing copied)
    // when the range does not fit.
    bool readBytes(u32 address, u8* destination, u32 count) const;
    // Copies count bytes given in N64 order into the block; false when it does not fit.
    bool writeBytes(u32 address, const u8* source, u32 count) const;

    // Host pointer to the 32-bit word at an aligned address, or null.
    u32* wordPointer(u32 address) const;

    // Logs an access outside the block (the first few only).
    void reportOutOfRange(u32 address, u32 length) const;

  private:
    u8* m_base;
    u32 m_size;
    const char* m_name;
};

// RDRAM bounded by rdramAddressMask (empty before the RDRAM size is known).
EmulatedMemory rdram();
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
