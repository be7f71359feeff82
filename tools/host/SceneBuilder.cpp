// Test-scene builder: RSP task words, display lists, data records and forged microcodes in host
// memory.
#include "tools/host/SceneBuilder.h"

#include <cmath>
#include <cstring>

#include "tools/host/PluginHost.h"

namespace host {

namespace {

// Builds in N64 memory what a graphics plugin reads for a frame: task words in DMEM, and display
// lists, matrices, vertices, lights and microcode areas in RDRAM. Values are written most
// significant byte first through byte address ^ 3, because the host keeps this memory as 32-bit
// words in its own little-endian order. A write that does not fit is dropped and counted in
// m_failedWrites, so a scene can be built without checking each call. The helpers in the inner
// namespace only encode command words; writeCommands stores them and returns the address after the
// last one.
constexpr uint32_t kDmemSize = 4096;
constexpr uint32_t kTextSize = 4096;

// Runs one byte value through eight shift steps of the reflected CRC-32 polynomial. Entry 128
// shows it: seven plain shifts bring it to 1, and the eighth yields 0xEDB88320.
uint32_t crcTableEntry(uint32_t n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k)
        c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    return c;
}

// The register of the reflected CRC-32 after feeding bytes into it (no final complement).
uint32_t crcFeed(uint32_t reg, const uint8_t* data, size_t length) {
    static uint32_t table[256];
    static bool built = false;
    if (!built) {
        for (uint32_t n = 0; n < 256; ++n)
            table[n] = crcTableEntry(n);
        built = true;
    }
    for (size_t i = 0; i < length; ++i)
        reg = (reg >> 8) ^ table[(reg ^ data[i]) & 0xFF];
    return reg;
}

// The patch is fed in its order in host memory, the same order in which forgeMicrocodeText stores
// it, so the solved word and the stored bytes agree.
uint32_t fourBytesFeed(uint32_t reg, uint32_t patch) {
    uint8_t bytes[4];
    std::memcpy(bytes, &patch, 4);
    return crcFeed(reg, bytes, 4);
}

} // namespace

SceneBuilder::SceneBuilder(GraphicsHost& host)
    : SceneBuilder(host.rdram(), host.rdramSize(), host.dmem()) {}

// A null RDRAM pointer forces the size to 0, whatever the caller passed.
SceneBuilder::SceneBuilder(uint8_t* rdram, uint32_t rdramSize, uint8_t* dmem)
    : m_rdram(rdram), m_rdramSize(rdram != nullptr ? rdramSize : 0), m_dmem(dmem) {}

// Comparing count with the room left avoids a sum that could wrap. An empty range at the very end
// still fits.
bool SceneBuilder::rdramFits(uint32_t address, size_t count) const {
    return m_rdram != nullptr && address <= m_rdramSize && count <= m_rdramSize - address;
}

void SceneBuilder::writeMicrocodeTask(const SceneTask& task, uint32_t crc,
                                      const std::string& text) {
    // The text area takes 4096 bytes and must not overlap the data area, which is written last and
    // would change the forged CRC.
    writeTask(task);
    forgeMicrocodeText(task.microcodeText, crc);
    writeMicrocodeData(task.microcodeData, task.microcodeDataSize, text);
}

// Sets just these six words; the rest of DMEM keeps its contents.
void SceneBuilder::writeTask(const SceneTask& task) {
    writeDmem32(0xFD0, task.microcodeText);
    writeDmem32(0xFD8, task.microcodeData);
    writeDmem32(0xFDC, task.microcodeDataSize);
    writeDmem32(0xFE4, task.matrixStackSize);
    writeDmem32(0xFF0, task.displayList);
    writeDmem32(0xFF8, task.secondList);
}

void SceneBuilder::write8(uint32_t address, uint8_t value) {
    if (!rdramFits(address, 1)) {
        ++m_failedWrites;
        return;
    }
    m_rdram[address ^ 3] = value;
}

void SceneBuilder::write16(uint32_t address, uint16_t value) {
    // The two bytes are checked separately, so a value that straddles the end of RDRAM is stored
    // in half and counted as one failure.
    write8(address, static_cast<uint8_t>(value >> 8));
    write8(address + 1, static_cast<uint8_t>(value));
}

void SceneBuilder::write32(uint32_t address, uint32_t value) {
    // The whole word is checked first, so it is written completely or not at all. Writing
    // 0x11223344 at 0x100 puts 0x11 at host offset 0x103 and 0x44 at 0x100; unaligned addresses
    // work too, since each byte is placed on its own.
    if (!rdramFits(address, 4)) {
        ++m_failedWrites;
        return;
    }
    for (uint32_t i = 0; i < 4; ++i)
        m_rdram[(address + i) ^ 3] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void SceneBuilder::writeBytes(uint32_t address, const void* bytes, size_t count) {
    if (!rdramFits(address, count)) {
        ++m_failedWrites;
        return;
    }
    const uint8_t* source = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i)
        m_rdram[(address + i) ^ 3] = source[i];
}

uint8_t SceneBuilder::read8(uint32_t address) const {
    return rdramFits(address, 1) ? m_rdram[address ^ 3] : 0;
}

// Bytes outside RDRAM read as 0, so a word across the end keeps its valid leading bytes.
uint32_t SceneBuilder::read32(uint32_t address) const {
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i)
        value = value << 8 | read8(address + i);
    return value;
}

void SceneBuilder::writeDmem32(uint32_t offset, uint32_t value) {
    // The last word starts at 4092. Testing the offset against that limit avoids adding 4 to it,
    // which could wrap.
    if (m_dmem == nullptr || offset > kDmemSize - 4) {
        ++m_failedWrites;
        return;
    }
    for (uint32_t i = 0; i < 4; ++i)
        m_dmem[(offset + i) ^ 3] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

uint32_t SceneBuilder::readDmem32(uint32_t offset) const {
    if (m_dmem == nullptr || offset > kDmemSize - 4)
        return 0;
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i)
        value = value << 8 | m_dmem[(offset + i) ^ 3];
    return value;
}

// The returned address lets a caller append the next batch. It advances even when a write was
// dropped.
uint32_t SceneBuilder::writeCommands(uint32_t address,
                                     std::initializer_list<SceneCommand> commands) {
    for (const SceneCommand& command : commands) {
        write32(address, command.w0);
        write32(address + 4, command.w1);
        address += 8;
    }
    return address;
}

uint32_t SceneBuilder::writeCommands(uint32_t address, const std::vector<SceneCommand>& commands) {
    for (const SceneCommand& command : commands) {
        write32(address, command.w0);
        write32(address + 4, command.w1);
        address += 8;
    }
    return address;
}

// Fills the 4096-byte text area so that its CRC-32 equals crc. All but the last four bytes are
// filler, and those four are solved for; microcodeTextCrc on the same address then returns crc.
void SceneBuilder::forgeMicrocodeText(uint32_t address, uint32_t crc) {
    if (!rdramFits(address, kTextSize)) {
        ++m_failedWrites;
        return;
    }
    // The text is handled in host byte order, without ^ 3, because the CRC runs over the bytes as
    // they lie in host memory.
    uint8_t* text = m_rdram + address;
    // A fixed filler, then four bytes that steer the CRC to the wanted value.
    uint32_t seed = 0x12345678u ^ crc;
    for (uint32_t i = 0; i < kTextSize - 4; ++i) {
        // A linear congruential step that wraps at 32 bits. The top byte is used because the low
        // bits of such a generator repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        text[i] = static_cast<uint8_t>(seed >> 24);
    }
    const uint32_t prefix = crcFeed(0xFFFFFFFFu, text, kTextSize - 4);
    // The register after four more bytes is affine in them over GF(2): solve
    // columns * patch = target ^ (register with a zero patch).
    const uint32_t base = fourBytesFeed(prefix, 0);
    uint32_t columns[32];
    // Column n is the change that patch bit n alone makes to the register; the XOR with base
    // removes the constant part and leaves a linear system.
    for (int bit = 0; bit < 32; ++bit)
        columns[bit] = fourBytesFeed(prefix, 1u << bit) ^ base;
    // The complement undoes the one that microcodeTextCrc applies to the final register.
    const uint32_t want = ~crc ^ base;
    // Gauss-Jordan on the 32 x 32 system; rows are result bits.
    uint64_t rows[32];
    for (int r = 0; r < 32; ++r) {
        uint64_t row = 0;
        for (int c = 0; c < 32; ++c)
            row |= static_cast<uint64_t>((columns[c] >> r) & 1) << c;
        // Bits 0 to 31 hold the coefficients and bit 32 the right-hand side, so one XOR of two
        // rows updates both.
        rows[r] = row | static_cast<uint64_t>((want >> r) & 1) << 32;
    }
    for (int c = 0; c < 32; ++c) {
        // Rows above c already serve as pivots for earlier columns, so the search starts at c.
        int pivot = c;
        while (pivot < 32 && ((rows[pivot] >> c) & 1) == 0)
            ++pivot;
        if (pivot == 32)
            continue; // does not happen: four CRC steps are invertible
        std::swap(rows[c], rows[pivot]);
        // Clearing the column above the pivot as well as below makes back substitution
        // unnecessary: at the end row c holds only coefficient c, and its bit 32 is patch bit c.
        for (int r = 0; r < 32; ++r)
            if (r != c && ((rows[r] >> c) & 1) != 0)
                rows[r] ^= rows[c];
    }
    uint32_t patch = 0;
    for (int c = 0; c < 32; ++c)
        patch |= static_cast<uint32_t>((rows[c] >> 32) & 1) << c;
    std::memcpy(text + kTextSize - 4, &patch, 4);
}

// Returns 0 when the area does not fit, a value that a real text could also have.
uint32_t SceneBuilder::microcodeTextCrc(uint32_t address) const {
    if (!rdramFits(address, kTextSize))
        return 0;
    return ~crcFeed(0xFFFFFFFFu, m_rdram + address, kTextSize);
}

void SceneBuilder::writeMicrocodeData(uint32_t address, uint32_t size, const std::string& text,
                                      uint32_t offset) {
    // Clearing comes first so that zeros surround the text. Writes are checked against the end of
    // RDRAM, not against size, so offset plus the text and its newline must stay within size.
    for (uint32_t i = 0; i < size; ++i)
        write8(address + i, 0);
    writeBytes(address + offset, text.data(), text.size());
    write8(address + offset + static_cast<uint32_t>(text.size()), '\n');
}

void SceneBuilder::writeMatrix(uint32_t address, const float m[4][4]) {
    for (int i = 0; i < 16; ++i) {
        // Elements become 16.16 fixed point, row by row. The upper halves fill the first 32 bytes
        // and the lower halves the next 32: 1.5 is 0x00018000, stored as 0x0001 and 0x8000, and
        // -0.5 is 0xFFFF8000, stored as 0xFFFF and 0x8000. Values must lie within -32768 to just
        // under 32768.
        const int32_t fixed =
            static_cast<int32_t>(std::lround(static_cast<double>(m[i / 4][i % 4]) * 65536.0));
        write16(address + 2 * i, static_cast<uint16_t>(static_cast<uint32_t>(fixed) >> 16));
        write16(address + 32 + 2 * i, static_cast<uint16_t>(static_cast<uint32_t>(fixed) & 0xFFFF));
    }
}

void SceneBuilder::writeIdentityMatrix(uint32_t address) {
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    writeMatrix(address, identity);
}

void SceneBuilder::writeVertex(uint32_t address, int16_t x, int16_t y, int16_t z, int16_t s,
                               int16_t t, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    write16(address, static_cast<uint16_t>(x));
    write16(address + 2, static_cast<uint16_t>(y));
    write16(address + 4, static_cast<uint16_t>(z));
    // The halfword between position and texture coordinates is cleared so that no old memory shows
    // through; the record takes 16 bytes.
    write16(address + 6, 0);
    write16(address + 8, static_cast<uint16_t>(s));
    write16(address + 10, static_cast<uint16_t>(t));
    write8(address + 12, r);
    write8(address + 13, g);
    write8(address + 14, b);
    write8(address + 15, a);
}

void SceneBuilder::writeViewport(uint32_t address, const int16_t scale[4],
                                 const int16_t translate[4]) {
    for (int i = 0; i < 4; ++i) {
        write16(address + 2 * i, static_cast<uint16_t>(scale[i]));
        write16(address + 8 + 2 * i, static_cast<uint16_t>(translate[i]));
    }
}

void SceneBuilder::writeScreenViewport(uint32_t address, int width, int height) {
    // Viewport values count quarter pixels, so half the width is width * 2: 320 gives 640, which
    // is 160 pixels. Scale and centre are equal, which puts the left edge at 0. Sizes above 16383
    // would not fit the 16-bit fields.
    const int16_t scale[4] = {static_cast<int16_t>(width * 2), static_cast<int16_t>(height * 2),
                              0x1FF, 0};
    const int16_t translate[4] = {static_cast<int16_t>(width * 2), static_cast<int16_t>(height * 2),
                                  0x1FF, 0};
    writeViewport(address, scale, translate);
}

void SceneBuilder::writeLight(uint32_t address, uint8_t r, uint8_t g, uint8_t b, int8_t x, int8_t y,
                              int8_t z) {
    for (uint32_t i = 0; i < 16; ++i)
        write8(address + i, 0);
    const uint8_t colour[3] = {r, g, b};
    writeBytes(address, colour, 3);
    // The record carries the colour twice, at bytes 0 and 4, with the signed direction from byte
    // 8. Only 16 bytes are written, although light() steps 24 bytes per record.
    writeBytes(address + 4, colour, 3);
    write8(address + 8, static_cast<uint8_t>(x));
    write8(address + 9, static_cast<uint8_t>(y));
    write8(address + 10, static_cast<uint8_t>(z));
}

std::string signatureText(std::initializer_list<std::pair<size_t, const char*>> pieces,
                          size_t length) {
    // The text starts as spaces with RSP in front, and pieces are laid over it in order, so a
    // later one overwrites an earlier one. A piece beyond the end extends the text: three
    // characters at position 10 with length 5 give 13 characters.
    std::string text(length, ' ');
    text.replace(0, 3, "RSP");
    for (const auto& [position, piece] : pieces) {
        const size_t n = std::strlen(piece);
        if (text.size() < position + n)
            text.resize(position + n, ' ');
        text.replace(position, n, piece);
    }
    return text;
}

namespace second {

namespace {
// Vertex slots as the triangle commands carry them: twice the slot, 7 bits.
uint32_t slots(uint32_t a, uint32_t b, uint32_t c) {
    // Slots 1, 2 and 3 give 0x020406. The top byte stays free for the command code.
    return (a & 0x7F) << 17 | (b & 0x7F) << 9 | (c & 0x7F) << 1;
}
} // namespace

// Three vertices from slot 0 give 0x01003006: count 3 from bit 12, and end slot 3 doubled to 6.
SceneCommand vertices(uint32_t address, uint32_t count, uint32_t first) {
    // The end slot and the count: the command names the slot after the last.
    return {0x01000000 | (count & 0xFF) << 12 | ((first + count) & 0x7F) << 1, address};
}
SceneCommand triangle(uint32_t a, uint32_t b, uint32_t c) {
    return {0x05000000 | slots(a, b, c), 0};
}
SceneCommand twoTriangles(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
    return {0x06000000 | slots(a, b, c), slots(d, e, f)};
}
SceneCommand matrix(uint32_t address, bool projection, bool load, bool push) {
    // The push bit is inverted: a set bit 0 means no push. A projection load without a push gives
    // 4 + 2 + 1 = 7.
    const uint32_t parameters = (projection ? 4u : 0u) | (load ? 2u : 0u) | (push ? 0u : 1u);
    return {0xDA380000 | parameters, address};
}
// The amount is in bytes, 64 for each matrix, so two matrices give 128.
SceneCommand popMatrix(uint32_t count) {
    return {0xD8380002, 64 * count};
}
SceneCommand viewport(uint32_t address) {
    return {0xDC080008, address};
}
// Lights count from 1: n = 1 lies 48 bytes in, after two records of 24, and is encoded as 6 units,
// giving 0xDC08060A.
SceneCommand light(uint32_t address, uint32_t n) {
    // Records 24 bytes apart after the two look-at records; the offset counts 8-byte units.
    return {0xDC08000A | ((n + 1) * 24 / 8) << 8, address};
}
SceneCommand lightCount(uint32_t n) {
    return {0xDB020000, 24 * n};
}
// Only the low 24 bits of keep fit beside the command code.
SceneCommand geometryMode(uint32_t keep, uint32_t set) {
    return {0xD9000000 | (keep & 0xFFFFFF), set};
}
SceneCommand callList(uint32_t address) {
    return {0xDE000000, address};
}
// Bit 16 is the one difference from callList: a branch does not return to the list it came from.
SceneCommand branchList(uint32_t address) {
    return {0xDE010000, address};
}
SceneCommand endList() {
    return {0xDF000000, 0};
}

} // namespace second

namespace s2d {

// Writes a 24-byte record: two words, four halfwords at bytes 8 to 15, then two more words. The
// sizes and positions are stored as given, so the caller must pass them already encoded.
void writeBlockLoad(SceneBuilder& scene, uint32_t at, uint32_t image, uint16_t tmem, uint16_t tsize,
                    uint16_t tline, uint16_t sid, uint32_t flag, uint32_t mask) {
    scene.write32(at, 0x00001033);
    scene.write32(at + 4, image);
    scene.write16(at + 8, tmem);
    scene.write16(at + 10, tsize);
    scene.write16(at + 12, tline);
    scene.write16(at + 14, sid);
    scene.write32(at + 16, flag);
    scene.write32(at + 20, mask);
}

} // namespace s2d

} // namespace host
