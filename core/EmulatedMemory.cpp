// Checked reads and writes of emulated memory in N64 byte order.
#include "core/EmulatedMemory.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/HostGlobals.h"
#include "core/Log.h"
#include "core/PluginApi.h"
#include "core/RspState.h"
#include "core/platform/Platform.h"

namespace {
// Gives N64 addresses access to memory that the host stores as reversed 32-bit words: a single
// byte is found at its address XOR 3, and whole words are byte-swapped. Accesses check their range
// first, and those that fail are reported through one counter shared by all views. The views take
// their base and size from the host's globals when they are created, so they should be made afresh
// after a reset. Writes held back for RDRAM are released by a separate call.
constexpr int kReportLimit = 64;
std::atomic<int> reportsLeft{kReportLimit};
} // namespace

// The counter starts at 64, so 63 accesses are logged and the next one gives the closing notice.
// The atomic step hands different numbers to threads that report together.
void EmulatedMemory::reportOutOfRange(u32 address, u32 length) const {
    // Bad game data tends to repeat every frame; keep the log readable.
    const int left = reportsLeft.fetch_sub(1);
    if (left > 1)
        logMessage(LOG_LEVEL_ERROR,
                   "%s access outside memory: address 0x%08x, %u bytes, size 0x%x\n", m_name,
                   address, length, m_size);
    else if (left == 1)
        logMessage(LOG_LEVEL_ERROR, "Further accesses outside emulated memory are not logged\n");
}

// Gives failed reads the value 0; the write functions call it only for the report.
u8 EmulatedMemory::outside(u32 address, u32 length) const {
    reportOutOfRange(address, length);
    return 0;
}

u16 EmulatedMemory::read16Slow(u32 address) const {
    if (!contains(address, 2))
        return outside(address, 2);
    // Each byte is mapped on its own, so odd addresses work across words: address 3 combines host
    // bytes 0 and 7.
    return static_cast<u16>(m_base[address ^ 3] << 8 | m_base[(address + 1) ^ 3]);
}

u32 EmulatedMemory::read32Slow(u32 address) const {
    if (!contains(address, 4))
        return outside(address, 4);
    u32 value = 0;
    for (u32 i = 0; i < 4; ++i)
        value = value << 8 | m_base[(address + i) ^ 3];
    return value;
}

void EmulatedMemory::write16Slow(u32 address, u16 value) const {
    if (!contains(address, 2)) {
        outside(address, 2);
        return;
    }
    m_base[address ^ 3] = static_cast<u8>(value >> 8);
    m_base[(address + 1) ^ 3] = static_cast<u8>(value);
}

void EmulatedMemory::write32Slow(u32 address, u32 value) const {
    if (!contains(address, 4)) {
        outside(address, 4);
        return;
    }
    // The shifts are 24, 16, 8 and 0, which puts the highest byte at the lowest N64 address.
    for (u32 i = 0; i < 4; ++i)
        m_base[(address + i) ^ 3] = static_cast<u8>(value >> (24 - 8 * i));
}

// Copies everything or nothing: on false the destination is untouched.
bool EmulatedMemory::readBytes(u32 address, u8* destination, u32 count) const {
    if (!contains(address, count)) {
        reportOutOfRange(address, count);
        return false;
    }
    u32 i = 0;
    for (; i < count && ((address + i) & 3) != 0; ++i)
        destination[i] = m_base[(address + i) ^ 3];
    // Whole words: each host word holds its four N64 bytes in reverse order.
    for (; i + 4 <= count; i += 4) {
        // memcpy is used because the caller's buffer need not be aligned to 4 bytes.
        u32 word;
        std::memcpy(&word, m_base + address + i, 4);
        word = __builtin_bswap32(word);
        std::memcpy(destination + i, &word, 4);
    }
    for (; i < count; ++i)
        destination[i] = m_base[(address + i) ^ 3];
    return true;
}

bool EmulatedMemory::writeBytes(u32 address, const u8* source, u32 count) const {
    if (!contains(address, count)) {
        reportOutOfRange(address, count);
        return false;
    }
    u32 i = 0;
    for (; i < count && ((address + i) & 3) != 0; ++i)
        m_base[(address + i) ^ 3] = source[i];
    for (; i + 4 <= count; i += 4) {
        u32 word;
        std::memcpy(&word, source + i, 4);
        word = __builtin_bswap32(word);
        std::memcpy(m_base + address + i, &word, 4);
    }
    for (; i < count; ++i)
        m_base[(address + i) ^ 3] = source[i];
    return true;
}

// Only an aligned N64 word lies within one host word, where it already reads as the right value.
// Other addresses are refused with null, which callers must test.
u32* EmulatedMemory::wordPointer(u32 address) const {
    if ((address & 3) != 0 || !contains(address, 4)) {
        reportOutOfRange(address, 4);
        return nullptr;
    }
    return reinterpret_cast<u32*>(m_base + address);
}

u32 copyBetween(const EmulatedMemory& from, u32 fromAddress, const EmulatedMemory& to,
                u32 toAddress, u32 count) {
    const auto room = [](const EmulatedMemory& m, u32 address) {
        return address < m.size() ? m.size() - address : 0u;
    };
    // The count is cut to what both sides can hold. Copying 0x20 bytes from 0xFF0 in a 0x1000-byte
    // source moves at most 0x10, and that number is returned.
    const u32 n = std::min({count, room(from, fromAddress), room(to, toAddress)});
    if (n < count) {
        // The report goes to the side that set the limit, or to the source when both allow the
        // same amount.
        if (n == room(from, fromAddress))
            from.reportOutOfRange(fromAddress, count);
        else
            to.reportOutOfRange(toAddress, count);
    }
    u8* const source = from.hostBase();
    u8* const target = to.hostBase();
    for (u32 i = 0; i < n; ++i)
        target[(toAddress + i) ^ 3] = source[(fromAddress + i) ^ 3];
    return n;
}

void makeHeldRdramWrites() {
    if (!heldRdramWrites.held)
        return;
    void (*const make)() = heldRdramWrites.make;
    // The record is cleared before the call, so a nested call made by the function finds nothing
    // held and returns.
    heldRdramWrites = HeldRdramWrites{};
    if (make != nullptr)
        make();
}

namespace {
EmulatedMemory rdramView(bool ordered) {
    // The mask is one less than the size, but a mask of 0 means no RDRAM and must not become a
    // size of 1.
    return EmulatedMemory(hostRdram, rdramAddressMask != 0 ? rdramAddressMask + 1 : 0, "RDRAM",
                          ordered);
}
} // namespace

EmulatedMemory rdram() {
    return rdramView(true);
}

EmulatedMemory unorderedRdram() {
    return rdramView(false);
}

EmulatedMemory dmem() {
    return EmulatedMemory(hostDmem, DMEM_SIZE, "DMEM");
}

// A range inside the probed block needs no new look at the memory map (a read of the whole map,
// long while the process has many mappings).
bool rdramRangeWritable(u32 offset, u32 length) {
    // Only the block's address is looked at, not its bytes: held writes may stay held.
    const u8* base = rdram().valid() ? hostRdram : nullptr;
    if (base == nullptr)
        return false;
    // Subtracting avoids a sum that could overflow. With 8 MB, offset 0x7FFFF0 leaves 0x10 bytes,
    // so a length of 0x20 goes on to the memory map check.
    if (base == rspState.probedRdram && offset <= rspState.probedRdramSize &&
        length <= rspState.probedRdramSize - offset)
        return true;
    return canWriteMemory(base + offset, length);
}

bool canWriteMemory(const void* address, u32 length) {
    if (address == nullptr)
        return false;
    return platform::memoryRangeWritable(address, length);
}
