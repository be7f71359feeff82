// Reading and writing the shader cache files, and loading programs from them.
#include "renderer/opengl/ShadersStorage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/CommandTable.h"
#include "core/Log.h"
#include "core/Osal.h"
#include "core/PluginFolder.h"
#include "core/RspState.h"
#include "renderer/glsl/Combiner.h"
#include "renderer/glsl/CombinerProgramBuilder.h"
#include "renderer/glsl/CombinerProgramImpl.h"
#include "renderer/glsl/CombinerProgramRegistry.h"
#include "renderer/glsl/ShaderCompiler.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/opengl/GlCapabilities.h"
#include "renderer/opengl/GlFunctions.h"

namespace shaderstorage {

namespace {

ProgressMessage progressMessage = nullptr;

template <typename... Args> void showProgress(const wchar_t* format, Args... args) {
    if (progressMessage != nullptr)
        progressMessage(format, args...);
}

// The shared progress rule: a line whenever the running share passes the next hundredth.
class Progress {
  public:
    Progress(const wchar_t* format, size_t total)
        : m_format(format), m_total(static_cast<f64>(total)), m_threshold(m_total / 100.0) {
        showProgress(m_format, 0.0);
    }
    // The sum counts percent, while the threshold moves by total / 100. With 200 programs each
    // step adds 0.5 and the threshold starts at 2, so the fifth step is the first to print, with
    // 2.5, and the next line waits for a sum above 4. A total of 0 returns early, as it would
    // divide by zero.
    void step() {
        if (m_total <= 0.0)
            return;
        ++m_counted;
        m_sum += 100.0 / m_total;
        if (m_sum > m_threshold) {
            showProgress(m_format, static_cast<f64>(m_counted) * 100.0 / m_total);
            m_threshold += m_total / 100.0;
        }
    }

  private:
    const wchar_t* m_format;
    f64 m_total;
    f64 m_threshold;
    f64 m_sum = 0.0;
    size_t m_counted = 0;
};

// Files larger than this are not read: no cache of a game comes near it.
constexpr size_t MAX_FILE_BYTES = size_t(1) << 30;

bool readWholeFile(const std::string& path, std::vector<u8>& bytes, bool& tooLarge) {
    tooLarge = false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    // tellg gives -1 on failure, which counts as unreadable. tooLarge is set only for the size
    // limit, so the caller can log that case and pass over a file that is simply absent.
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0)
        return false;
    if (static_cast<u64>(size) > MAX_FILE_BYTES) {
        tooLarge = true;
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    // A read that stops early gives fewer bytes than the size promised. Cutting the vector keeps
    // the parser from taking the zero filling for file content.
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return true;
}

// Lowest byte first, whatever the machine's byte order: 0x01020304 is stored as 04 03 02 01.
// ByteReader::u32le is the counterpart.
void appendU32(std::vector<u8>& out, u32 value) {
    for (int b = 0; b < 4; ++b)
        out.push_back(static_cast<u8>(value >> (8 * b)));
}

// Keeps m_pos at or below m_size, so remaining cannot wrap below zero. A read that does not fit
// fails without moving. take hands out pointers into the caller's data, which must outlive them.
class ByteReader {
  public:
    ByteReader(const u8* data, size_t size) : m_data(data), m_size(size) {}
    size_t remaining() const { return m_size - m_pos; }
    bool u32le(u32& value) {
        if (remaining() < 4)
            return false;
        value = 0;
        for (int b = 0; b < 4; ++b)
            value |= static_cast<u32>(m_data[m_pos + b]) << (8 * b);
        m_pos += 4;
        return true;
    }
    const u8* take(size_t n) {
        if (remaining() < n)
            return nullptr;
        const u8* p = m_data + m_pos;
        m_pos += n;
        return p;
    }

  private:
    const u8* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// A stored string matches when its bytes are the first bytes of the current one.
enum class Field { Match, Mismatch, Cut, StreamError };
Field readPrefixField(ByteReader& in, const std::string& current) {
    u32 length = 0;
    if (!in.u32le(length))
        return Field::Cut;
    // The length comes from the file, so it is checked against the bytes left before they are
    // compared. A stored "4.6" matches a current "4.6.0", but a stored string longer than the
    // current one is a mismatch, and testing that first keeps memcmp inside the current string.
    if (length > in.remaining())
        return Field::StreamError;
    const u8* bytes = in.take(length);
    if (length > current.size() || std::memcmp(bytes, current.data(), length) != 0)
        return Field::Mismatch;
    return Field::Match;
}

} // namespace

void setProgressMessage(ProgressMessage message) {
    progressMessage = message;
}

u32 fnv1a(const char* bytes, size_t length) {
    // This is the 32-bit FNV-1a hash. The cast to u8 matters where char is signed, because a byte
    // above 0x7F would otherwise flip the upper bits too. The result is part of the cache file
    // names, so a change here means that existing files are no longer found.
    u32 hash = 0x811C9DC5u;
    for (size_t i = 0; i < length; ++i) {
        hash ^= static_cast<u8>(bytes[i]);
        hash *= 0x01000193u;
    }
    return hash;
}

// Gives the full path of a cache file, or an empty string when the plugin folder is unknown or the
// path too long; callers test for that. The hash of romName and the API name tell caches apart,
// and the extension separates keys from program binaries.
std::string getStorageFileName(bool glesx, const char* extension) {
    const std::wstring plugin = pluginFolder();
    std::wstring folder = plugin + L"/shaders";
    // The host's paths hold 260 characters; a longer one would be cut into another folder's name.
    if (plugin.empty() || folder.size() >= 260) {
        logMessage(LOG_LEVEL_ERROR, "The plugin folder's path is too long for the shader cache\n");
        return {};
    }
    // A missing subfolder is created. If that fails, or something other than a folder has its
    // name, the files go straight into the plugin folder.
    if (osal_path_existsW(folder.c_str()) == 0 || osal_is_directory(folder.c_str()) == 0) {
        if (osal_mkdirp(folder.c_str()) != 0 || osal_is_directory(folder.c_str()) == 0)
            folder = plugin;
    }
    // The strnlen below stops at the end of the array, so a romName that fills it needs no closing
    // zero.
    const char* name = rspState.romName;
    char file[64];
    std::snprintf(file, sizeof file, "/Vantorix.%x.%s.%s",
                  static_cast<unsigned>(fnv1a(name, strnlen(name, sizeof rspState.romName))),
                  glesx ? "GLES" : "OpenGL", extension);
    return narrowPath(folder) + file;
}

// Keys are read from files and may hold any 64-bit value. Cycle types below COPY are accepted as
// they are; for the rest both decoded halves must have exactly one stage. Both loading paths test
// this before a key is compiled.
bool combinerKeyUsable(CombinerKey key) {
    if (combinerKeyCycleType(key) < CombinerCycle::COPY)
        return true;
    DecodedCombiner color, alpha;
    decodeCombinerKey(key, color, alpha);
    return color.numStages == 1 && alpha.numStages == 1;
}

// Writes one value per line: format version, lighting flag, key count, then the keys, in the order
// parseKeysFile reads them. A key line takes 20 bytes ("0x", 16 digits, newline, closing zero), so
// the 32-byte buffer has room.
std::string formatKeysFile(u32 hwLightingSupported, const std::vector<CombinerKey>& keys) {
    std::string text;
    char line[32];
    std::snprintf(line, sizeof line, "0x%08" PRIx32 "\n", KEYS_FORMAT_VERSION);
    text += line;
    std::snprintf(line, sizeof line, "0x%08" PRIx32 "\n", hwLightingSupported);
    text += line;
    std::snprintf(line, sizeof line, "0x%08" PRIx32 "\n", static_cast<u32>(keys.size()));
    text += line;
    for (CombinerKey key : keys) {
        std::snprintf(line, sizeof line, "0x%016" PRIx64 "\n", static_cast<u64>(key));
        text += line;
    }
    return text;
}

namespace {

// One hexadecimal value of a line, "0x" optional; false for anything else.
bool parseHexLine(const std::string& line, u64& value) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
        ++i;
    if (i + 1 < line.size() && line[i] == '0' && (line[i + 1] == 'x' || line[i + 1] == 'X'))
        i += 2;
    size_t digits = 0;
    value = 0;
    for (; i < line.size(); ++i) {
        const char c = line[i];
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c == '\r' || c == ' ' || c == '\t')
            break;
        else
            return false;
        // Sixteen digits fill 64 bits; a seventeenth would push the top one out unnoticed. Leading
        // zeros count as digits too.
        if (++digits > 16)
            return false;
        value = value << 4 | static_cast<u64>(d);
    }
    return digits > 0;
}

} // namespace

// Returns false only when one of the three header lines is missing or invalid. The version is
// stored but not judged here; loadFromCombinerKeys compares it.
bool parseKeysFile(const std::string& text, KeysFile& file) {
    file = KeysFile{};
    std::istringstream in(text);
    std::string line;
    u64 value = 0;
    u64 header[3] = {};
    for (u64& field : header) {
        if (!std::getline(in, line) || !parseHexLine(line, value) || value > 0xFFFFFFFFu)
            return false;
        field = value;
    }
    file.version = static_cast<u32>(header[0]);
    file.hwLightingSupported = static_cast<u32>(header[1]);
    file.declaredCount = static_cast<u32>(header[2]);
    // The count is only a bound: the loop runs over the lines there are.
    while (file.keys.size() < file.declaredCount && std::getline(in, line)) {
        // A key line that cannot be read ends the list but not the call. The keys before it are
        // kept, and the caller sees the shortfall by comparing keys.size() with declaredCount.
        if (!parseHexLine(line, value))
            break;
        file.keys.push_back(value);
    }
    return true;
}

// The layout must stay in step with parseBinaryFile: version, settings hash, two strings each
// after its length, then the record count. A renderer of 10 bytes and a version string of 5 make 4
// + 4 + 14 + 9 + 4 = 35 bytes.
std::vector<u8> formatBinaryHeader(const BinaryIdentity& identity, u32 count) {
    std::vector<u8> out;
    appendU32(out, FORMAT_VERSION);
    appendU32(out, identity.settingsHash);
    appendU32(out, static_cast<u32>(identity.renderer.size()));
    out.insert(out.end(), identity.renderer.begin(), identity.renderer.end());
    appendU32(out, static_cast<u32>(identity.glVersion.size()));
    out.insert(out.end(), identity.glVersion.begin(), identity.glVersion.end());
    appendU32(out, count);
    return out;
}

// Hands the records over one at a time, so those before a cut or damage have been delivered by the
// time the status tells of it. Mismatch is returned before the first record, so onRecord has not
// run then. Bytes after the last counted record are ignored.
ReadStatus parseBinaryFile(const u8* data, size_t size, const BinaryIdentity& current,
                           const std::function<void(const ProgramRecord&)>& onRecord) {
    ByteReader in(data, size);
    u32 version = 0, hash = 0;
    if (!in.u32le(version) || version != FORMAT_VERSION)
        return ReadStatus::Mismatch;
    if (!in.u32le(hash) || hash != current.settingsHash)
        return ReadStatus::Mismatch;
    for (const std::string* field : {&current.renderer, &current.glVersion}) {
        switch (readPrefixField(in, *field)) {
        case Field::Match:
            break;
        case Field::Mismatch:
        case Field::Cut:
            return ReadStatus::Mismatch;
        case Field::StreamError:
            return ReadStatus::StreamError;
        }
    }
    u32 count = 0;
    if (!in.u32le(count))
        return ReadStatus::Cut;
    // One record object serves the whole loop, so a callback that keeps data past its return has
    // to copy it.
    ProgramRecord record;
    for (u32 i = 0; i < count; ++i) {
        // This check covers the six values read next, which is why their results are not tested.
        if (in.remaining() == 0 || in.remaining() < RECORD_HEADER_BYTES)
            return ReadStatus::Cut;
        u32 low = 0, high = 0, length = 0;
        in.u32le(low);
        in.u32le(high);
        in.u32le(record.inputFlags);
        in.u32le(record.features);
        in.u32le(record.binaryFormat);
        in.u32le(length);
        record.key = (static_cast<u64>(high) << 32) | low;
        // A length beyond the whole file cannot come from a cut: the record is damaged.
        if (length > in.remaining())
            return length > size ? ReadStatus::StreamError : ReadStatus::Cut;
        const u8* bytes = in.take(length);
        record.binary.assign(bytes, bytes + length);
        onRecord(record);
    }
    return ReadStatus::Ok;
}

u32 binaryFileVersion(const u8* data, size_t size) {
    ByteReader in(data, size);
    u32 version = 0;
    return in.u32le(version) ? version : 0;
}

// A program may write several records, so they are counted by walking the block. The length is the
// last four bytes of each record header, and take then jumps over the binary. An incomplete tail
// ends the walk and is not counted.
u32 countRecords(const std::vector<u8>& block) {
    static_assert(RECORD_HEADER_BYTES == glsl::PROGRAM_RECORD_HEADER_BYTES);
    ByteReader in(block.data(), block.size());
    u32 count = 0;
    while (in.remaining() >= RECORD_HEADER_BYTES) {
        in.take(RECORD_HEADER_BYTES - 4);
        u32 length = 0;
        in.u32le(length);
        if (in.take(length) == nullptr)
            break;
        ++count;
    }
    return count;
}

bool writeFileAtomically(const std::string& path, const void* data, size_t size) {
    if (path.empty())
        return false;
    // The data goes to a file beside the target and is renamed over it, so a reader sees the old
    // content or the new, not a half-written file. The process id keeps two running programs from
    // sharing a temporary file.
    const std::string temporary = path + ".tmp." + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        // A write error may show only when buffered data leaves the stream. Flushing before the
        // test brings it to light while the old file is still untouched.
        out.flush();
        if (!out) {
            out.close();
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace shaderstorage

namespace opengl {

using namespace shaderstorage;

namespace {

std::string glString(GLenum name) {
    const GLubyte* text = gl.GetString(name);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

BinaryIdentity currentIdentity() {
    BinaryIdentity identity;
    identity.settingsHash = glsl::getShaderSettingsHash();
    identity.renderer = glString(GL_RENDERER);
    identity.glVersion = glString(GL_VERSION);
    return identity;
}

// Files the program under its own key.  A generated program of a key filed before joins it
// as a further form (the binary file holds a record per form); any other replaces (and deletes)
// the one filed before.
void fileProgram(graphics::CombinerProgramMap& programs, graphics::CombinerProgram* program) {
    program->updateUniforms(true);
    // The map owns what is filed. A new key gets a null slot here, which the last line fills. The
    // program passed in may be deleted by this call, so callers must not use their pointer
    // afterwards.
    graphics::CombinerProgram*& slot = programs[program->getKey()];
    auto* filed = dynamic_cast<glsl::CombinerProgramImpl*>(slot);
    auto* added = dynamic_cast<glsl::CombinerProgramImpl*>(program);
    if (filed != nullptr && added != nullptr && filed != added) {
        filed->adoptVariants(*added);
        delete added;
        return;
    }
    if (slot != nullptr && slot != program)
        delete slot;
    slot = program;
}

} // namespace

ShadersStorage::ShadersStorage(const GlCapabilities& caps, u32* currentProgramSlot,
                               const glsl::CombinerProgramUniformFactory& factory,
                               bool builderOutdated)
    : m_caps(caps), m_currentProgramSlot(currentProgramSlot), m_factory(factory),
      m_builderOutdated(builderOutdated) {}

bool ShadersStorage::saveCombinerKeys(const graphics::CombinerProgramMap& programs) {
    std::vector<CombinerKey> keys;
    keys.reserve(programs.size());
    for (const auto& entry : programs)
        keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    const std::string text = formatKeysFile(commandTable.hwLightingSupported ? 1 : 0, keys);
    return writeFileAtomically(getStorageFileName(m_caps.isGLESX, "keys"), text.data(),
                               text.size());
}

bool ShadersStorage::saveShadersStorage(const graphics::CombinerProgramMap& programs) {
    // The keys file is written first, since loading falls back to it when the binaries do not fit
    // the driver or the settings. It is the only file written when binaries are not available or
    // the builder is outdated, and that counts as success.
    if (!saveCombinerKeys(programs))
        return false;
    if (m_builderOutdated || !graphicsFeatures.programBinaries)
        return true;
    const std::string path = getStorageFileName(m_caps.isGLESX, "shaders");
    if (path.empty())
        return false;
    Progress progress(L"SAVE COMBINER SHADERS %.1f%%", programs.size());
    std::vector<u8> block, record;
    u32 count = 0;
    for (const auto& [key, program] : programs) {
        record.clear();
        if (program != nullptr && program->getProgramBinary(record)) {
            block.insert(block.end(), record.begin(), record.end());
            // The count cannot be programs.size(): a program may give several records, and one
            // without a binary gives none. It precedes the records in the file, so they are
            // gathered in block first.
            count += countRecords(record);
            progress.step();
        } else {
            logMessage(LOG_LEVEL_ERROR, "Error while writing shader with key key=0x%08" PRIX32 "\n",
                       static_cast<u32>(key));
        }
    }
    std::vector<u8> file = formatBinaryHeader(currentIdentity(), count);
    file.insert(file.end(), block.begin(), block.end());
    const bool written = writeFileAtomically(path, file.data(), file.size());
    showProgress(L"");
    return written;
}

bool ShadersStorage::loadShadersStorage(graphics::CombinerProgramMap& programs) {
    if (!graphicsFeatures.programBinaries)
        return loadFromCombinerKeys(programs);
    const std::string path = getStorageFileName(m_caps.isGLESX, "shaders");
    std::vector<u8> bytes;
    bool tooLarge = false;
    if (path.empty() || !readWholeFile(path, bytes, tooLarge)) {
        if (tooLarge)
            logMessage(LOG_LEVEL_ERROR, "Shader cache %s is too large to be read\n", path.c_str());
        return loadFromCombinerKeys(programs);
    }
    // A first pass over the records gives the progress its total; a header that does not match
    // loads nothing.
    const BinaryIdentity identity = currentIdentity();
    size_t records = 0;
    // Only Mismatch rejects the file. A cut or damaged one goes on to the second pass, which loads
    // the records before the damage.
    if (parseBinaryFile(bytes.data(), bytes.size(), identity,
                        [&](const ProgramRecord&) { ++records; }) == ReadStatus::Mismatch) {
        const u32 version = binaryFileVersion(bytes.data(), bytes.size());
        // Only a different format version is reported; other settings or another driver lead to
        // the rebuild without a message.
        if (version != FORMAT_VERSION)
            logMessage(LOG_LEVEL_NOTICE,
                       "Shader cache %s has format version %u, this plugin reads %u: its programs "
                       "are built again from the keys file\n",
                       path.c_str(), version, FORMAT_VERSION);
        return loadFromCombinerKeys(programs);
    }

    Progress progress(L"LOAD COMBINER SHADERS %.1f%%", records);
    const ReadStatus status =
        parseBinaryFile(bytes.data(), bytes.size(), identity, [&](const ProgramRecord& record) {
            graphics::CombinerProgram* program =
                readShaderProgram(record, m_factory, m_currentProgramSlot);
            if (program != nullptr)
                fileProgram(programs, program);
            progress.step();
        });
    if (status == ReadStatus::StreamError)
        logMessage(LOG_LEVEL_ERROR,
                   "Stream error while loading shader cache! Buffer is probably not big enough\n");
    else if (status == ReadStatus::Cut)
        logMessage(LOG_LEVEL_ERROR,
                   "Shader cache %s ends inside a program record; the programs before it are "
                   "kept\n",
                   path.c_str());
    showProgress(L"");
    return true;
}

bool ShadersStorage::loadFromCombinerKeys(graphics::CombinerProgramMap& programs) {
    const std::string path = getStorageFileName(m_caps.isGLESX, "keys");
    std::vector<u8> bytes;
    bool tooLarge = false;
    if (path.empty() || !readWholeFile(path, bytes, tooLarge))
        return false;
    KeysFile file;
    if (!parseKeysFile(std::string(bytes.begin(), bytes.end()), file) ||
        file.version != KEYS_FORMAT_VERSION)
        return false;
    // setLightCountAttribute reads this flag and saveCombinerKeys writes it back, so the file's
    // value is put in place before the programs are compiled and saved.
    commandTable.hwLightingSupported = file.hwLightingSupported != 0;
    if (file.keys.size() < file.declaredCount)
        logMessage(LOG_LEVEL_ERROR,
                   "Shader keys file %s names %u keys but holds %u; those are loaded\n",
                   path.c_str(), file.declaredCount, static_cast<u32>(file.keys.size()));
    Progress progress(L"LOAD COMBINER SHADERS %.1f%%", file.keys.size());
    for (CombinerKey key : file.keys) {
        if (!combinerKeyUsable(key)) {
            logMessage(LOG_LEVEL_ERROR,
                       "Shader keys file: key 0x%016" PRIx64 " is not a combiner; skipped\n",
                       static_cast<u64>(key));
            continue;
        }
        graphics::CombinerProgram* program = compileCombinerKey(key);
        if (program != nullptr)
            fileProgram(programs, program);
        progress.step();
    }
    // The programs just compiled are saved at once, so that a later start can load binaries
    // instead of compiling. The keys file is rewritten from the map at the same time, and the
    // result of the save becomes the result of the load.
    if (graphicsFeatures.programBinaries)
        return saveShadersStorage(programs);
    showProgress(L"");
    return true;
}

namespace {

// GL refuses a binary format it does not offer with an error rather than a failed link.
bool binaryFormatKnown(u32 format) {
    GLint count = 0;
    gl.GetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &count);
    // Without formats no stored binary can be loaded. The upper bound keeps an odd answer from the
    // driver from turning into a huge allocation.
    if (count <= 0 || count > 4096)
        return false;
    std::vector<GLint> formats(static_cast<size_t>(count));
    gl.GetIntegerv(GL_PROGRAM_BINARY_FORMATS, formats.data());
    return std::find(formats.begin(), formats.end(), static_cast<GLint>(format)) != formats.end();
}

} // namespace

// Gives a program that the caller must file or delete, or null for an unusable key. A format the
// driver does not list, or a binary it refuses, leads to compileCombinerKey, so a stale record
// costs time but need not lose the program.
graphics::CombinerProgram* readShaderProgram(const ProgramRecord& record,
                                             const glsl::CombinerProgramUniformFactory& factory,
                                             u32* currentProgramSlot) {
    if (!combinerKeyUsable(record.key)) {
        logMessage(LOG_LEVEL_ERROR,
                   "Shader cache: key 0x%016" PRIx64 " is not a combiner; skipped\n",
                   static_cast<u64>(record.key));
        return nullptr;
    }
    if (!binaryFormatKnown(record.binaryFormat))
        return compileCombinerKey(record.key);
    const u32 program = gl.CreateProgram();
    glsl::bindAttributeLocations(program, combinerKeyIsRect(record.key),
                                 (record.inputFlags & graphics::COMBINER_INPUTS_TEXTURE) != 0);
    gl.ProgramBinary(program, record.binaryFormat, record.binary.data(),
                     static_cast<GLsizei>(record.binary.size()));
    // glProgramBinary reports a refusal through the link status. Starting from false makes a query
    // that writes nothing count as refused too.
    GLint linked = GL_FALSE;
    gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        // A binary the driver refuses (another build, a damaged record): compile the key.
        gl.DeleteProgram(program);
        return compileCombinerKey(record.key);
    }
    glsl::UniformGroups groups = factory.buildUniforms(program, record.inputFlags, record.key);
    // The feature bits come from the file, so the mask drops those outside ALL_PROGRAM_FEATURES.
    return new glsl::CombinerProgramImpl(record.key, program, currentProgramSlot, record.inputFlags,
                                         groups, record.features & glsl::ALL_PROGRAM_FEATURES);
}

} // namespace opengl
