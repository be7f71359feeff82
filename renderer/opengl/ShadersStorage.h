// The shader cache on disk: combiner keys and GL program binaries per game and GL flavour.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "core/Types.h"
#include "renderer/graphics/ContextImpl.h"

struct GlCapabilities;
namespace glsl {
class CombinerProgramUniformFactory;
}

namespace shaderstorage {

// 39: a record also names the fragment features its program was built with.
inline constexpr u32 FORMAT_VERSION = 39;
inline constexpr u32 KEYS_FORMAT_VERSION = 4;
// A record: key low and high word, input flags, fragment features, binary format and length,
// then the binary.
inline constexpr size_t RECORD_HEADER_BYTES = 24;

// 32-bit FNV-1a of the bytes.
u32 fnv1a(const char* bytes, size_t length);
// "<plugin folder>/shaders/Vantorix.<rom name hash>.<OpenGL|GLES>.<extension>"; the plugin
// folder alone when "shaders" cannot be made.  Empty when the path would not fit the host's
// path length (a cut path could name another folder) or the plugin folder is unknown.
std::string getStorageFileName(bool glesx, const char* extension);

// Whether a key from a file can be built: a copy or fill key must have two equal cycles.
bool combinerKeyUsable(CombinerKey key);

// The keys file as text.
struct KeysFile {
    u32 version = 0;
    u32 hwLightingSupported = 0;
    u32 declaredCount = 0;
    std::vector<CombinerKey> keys; // at most declaredCount, as many as the text holds
};
std::string formatKeysFile(u32 hwLightingSupported, const std::vector<CombinerKey>& keys);
// False when the text does not start with a version and the two header values; the keys read
// up to the first line that is not one stand in keys.
bool parseKeysFile(const std::string& text, KeysFile& file);

// One program record of the binary file.
struct ProgramRecord {
    CombinerKey key = 0;
    u32 inputFlags = 0;
    u32 features = 0;
    u32 binaryFormat = 0;
    std::vector<u8> binary;
};
enum class ReadStatus {
    Ok,          // every record read
    Mismatch,    // another version, settings hash, renderer or GL version: not for this context
    Cut,         // the file ends inside the header or a record; the earlier records stand
    StreamError, // a length or count larger than the file: the earlier records stand
};
// The fields the binary file must match.
struct BinaryIdentity {
    u32 settingsHash = 0;
    std::string renderer;
    std::string glVersion;
};
std::vector<u8> formatBinaryHeader(const BinaryIdentity& identity, u32 count);
// Reads the header and hands each record to the callback in file order; counts and lengths are
// checked against the bytes there are.
ReadStatus parseBinaryFile(const u8* data, size_t size, const BinaryIdentity& current,
                           const std::function<void(const ProgramRecord&)>& onRecord);
// The format version a binary file starts with; 0 when it is too short to hold one.
u32 binaryFileVersion(const u8* data, size_t size);
// The records in a block of whole records (as a program's getProgramBinary writes them).
u32 countRecords(const std::vector<u8>& block);

// The progress line while the cache loads or saves (set by the drawer; none by default).
using ProgressMessage = void (*)(const wchar_t* format, ...);
void setProgressMessage(ProgressMessage message);

// Writes bytes to a temporary file beside the path and renames it over the path.
bool writeFileAtomically(const std::string& path, const void* data, size_t size);

} // namespace shaderstorage

namespace opengl {

// The load and save of the drawer's program map on the current GL context.
class ShadersStorage {
  public:
    ShadersStorage(const GlCapabilities& caps, u32* currentProgramSlot,
                   const glsl::CombinerProgramUniformFactory& factory, bool builderOutdated);

    bool saveShadersStorage(const graphics::CombinerProgramMap& programs);
    bool loadShadersStorage(graphics::CombinerProgramMap& programs);
    bool saveCombinerKeys(const graphics::CombinerProgramMap& programs);
    bool loadFromCombinerKeys(graphics::CombinerProgramMap& programs);

    static constexpr u32 formatVersion = shaderstorage::FORMAT_VERSION;
    static constexpr u32 keysFormatVersion = shaderstorage::KEYS_FORMAT_VERSION;

  private:
    const GlCapabilities& m_caps;
    u32* m_currentProgramSlot;
    const glsl::CombinerProgramUniformFactory& m_factory;
    bool m_builderOutdated;
};

// A program from a binary record: its binary when GL links it, else compiled from its key;
// null when neither gives a program.
graphics::CombinerProgram* readShaderProgram(const shaderstorage::ProgramRecord& record,
                                             const glsl::CombinerProgramUniformFactory& factory,
                                             u32* currentProgramSlot);

} // namespace opengl
