// Test-scene builder: lays out an RSP task in DMEM and writes display lists and data records into
// RDRAM.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace host {

class GraphicsHost;

// The task words the display-list interpreter reads from DMEM.
struct SceneTask {
    uint32_t microcodeText = 0x00100000; // DMEM 0xFD0: RDRAM address of the 4096 code bytes
    uint32_t microcodeData = 0x00101000; // DMEM 0xFD8: RDRAM address of the data segment
    uint32_t microcodeDataSize = 0x800;  // DMEM 0xFDC
    uint32_t matrixStackSize = 0x400;    // DMEM 0xFE4: bytes, 64 per modelview entry
    uint32_t displayList = 0x00200000;   // DMEM 0xFF0
    uint32_t secondList = 0;             // DMEM 0xFF8 (type 24)
};

// One display-list command.
struct SceneCommand {
    uint32_t w0;
    uint32_t w1;
};

// Writes into memory held as the host holds it: 32-bit words in host byte order,
// so the N64 byte at address a is host byte a ^ 3.  Every write is bounded by
// the block; one that does not fit is dropped and counted in failedWrites().
class SceneBuilder {
  public:
    // Over a host's memory (host program, tests through the real plugin).
    explicit SceneBuilder(GraphicsHost& host);
    // Over raw buffers (unit tests that set hostRdram and hostDmem themselves).
    SceneBuilder(uint8_t* rdram, uint32_t rdramSize, uint8_t* dmem);

    uint32_t rdramSize() const { return m_rdramSize; }
    int failedWrites() const { return m_failedWrites; }

    // Task words into DMEM 0xFD0, 0xFD8, 0xFDC, 0xFE4, 0xFF0 and 0xFF8.
    void writeTask(const SceneTask& task);

    // N64-ordered writes and reads.
    void write8(uint32_t address, uint8_t value);
    void write16(uint32_t address, uint16_t value);
    void write32(uint32_t address, uint32_t value);
    void writeBytes(uint32_t address, const void* bytes, size_t count);
    uint8_t read8(uint32_t address) const;
    uint32_t read32(uint32_t address) const;
    void writeDmem32(uint32_t offset, uint32_t value);
    uint32_t readDmem32(uint32_t offset) const;

    // Commands, 8 bytes each from the address; returns the address after the last.
    uint32_t writeCommands(uint32_t address, std::initializer_list<SceneCommand> commands);
    uint32_t writeCommands(uint32_t address, const std::vector<SceneCommand>& commands);

    // 4096 code bytes at the address whose CRC-32, taken over the bytes in host
    // memory order, is crc.  The filler is deterministic.
    void forgeMicrocodeText(uint32_t address, uint32_t crc);
    // The CRC-32 of the 4096 bytes at the address in host memory order.
    uint32_t microcodeTextCrc(uint32_t address) const;
    // A data segment of size bytes (zero filled) holding text at offset within
    // it, ended by a line feed.  text begins with "RSP".
    void writeMicrocodeData(uint32_t address, uint32_t size, const std::string& text,
                            uint32_t offset = 0x100);
    // The task, its forged code with that CRC-32 and its data segment holding the text.
    void writeMicrocodeTask(const SceneTask& task, uint32_t crc, const std::string& text);

    // Data records in N64 order.
    // Matrix of 64 bytes: 16 signed integer halves, then 16 fraction halves (row-major, 16.16).
    void writeMatrix(uint32_t address, const float m[4][4]);
    void writeIdentityMatrix(uint32_t address);
    // Standard 16-byte vertex: s16 x, y, z, flag, s, t, then r, g, b, a (or a normal and a).
    void writeVertex(uint32_t address, int16_t x, int16_t y, int16_t z, int16_t s, int16_t t,
                     uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    // Viewport of 16 bytes: s16 scale x, y, z, w then translation x, y, z, w.
    void writeViewport(uint32_t address, const int16_t scale[4], const int16_t translate[4]);
    // A viewport covering width x height pixels with depth scale and offset 0x1FF, 10.2 fixed point
    // like the N64's.
    void writeScreenViewport(uint32_t address, int width, int height);
    // Light record: colour r, g, b at 0 (copied at 4), direction x, y, z at 8 (s8).
    void writeLight(uint32_t address, uint8_t r, uint8_t g, uint8_t b, int8_t x, int8_t y,
                    int8_t z);

  private:
    bool rdramFits(uint32_t address, size_t count) const;

    uint8_t* m_rdram;
    uint32_t m_rdramSize;
    uint8_t* m_dmem;
    int m_failedWrites = 0;
};

// Command words of the second command family (geometry at 0x01..0x08, state at 0xD3..0xF1).
namespace second {
// count vertices (at most 80) of 16 bytes each into slots first .. first + count - 1.
SceneCommand vertices(uint32_t address, uint32_t count, uint32_t first);
SceneCommand triangle(uint32_t a, uint32_t b, uint32_t c);
SceneCommand twoTriangles(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f);
// A 64-byte matrix; the push flag is written inverted, as the family expects it.
SceneCommand matrix(uint32_t address, bool projection, bool load, bool push);
SceneCommand popMatrix(uint32_t count);
SceneCommand viewport(uint32_t address);
// Light record n (1..8) from the address; the light after the last counted one is the ambient.
SceneCommand light(uint32_t address, uint32_t n);
SceneCommand lightCount(uint32_t n);
// geometryMode = (geometryMode AND keep) OR set.
SceneCommand geometryMode(uint32_t keep, uint32_t set);
SceneCommand callList(uint32_t address);
SceneCommand branchList(uint32_t address);
SceneCommand endList();
// Geometry-mode bits of the family.
constexpr uint32_t SHADE = 0x4, CULL_FRONT = 0x200, CULL_BACK = 0x400, LIGHTING = 0x20000,
                   SMOOTH_SHADING = 0x200000;
} // namespace second

// Records of the 2D object family.
namespace s2d {
// A texture load by block: tsize + 1 TMEM words of the image into TMEM word tmem with line tline;
// sid picks the status word that the load sets to (status AND NOT mask) OR flag.
void writeBlockLoad(SceneBuilder& scene, uint32_t at, uint32_t image, uint16_t tmem, uint16_t tsize,
                    uint16_t tline, uint16_t sid, uint32_t flag, uint32_t mask);
} // namespace s2d

// A signature text of the given length, blank everywhere except the pieces
// placed at their positions (position 0 is the 'R' of "RSP").
std::string signatureText(std::initializer_list<std::pair<size_t, const char*>> pieces,
                          size_t length = 60);

} // namespace host
