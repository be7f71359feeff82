// The shader cache over a real context: both files written, a second start loading its programs
// from them, caches of other settings ignored and rewritten, damaged binaries compiled again.
// Built twice: with Mesa's shader disk cache in the test's own folder (program binaries offered)
// and with it disabled (keys only).
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/CommandTable.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "plugin/GraphicsSession.h"
#include "renderer/glsl/CombinerProgramBuilder.h"
#include "renderer/glsl/CombinerProgramImpl.h"
#include "renderer/glsl/CombinerProgramRegistry.h"
#include "renderer/glsl/EmulatedState.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/opengl/GlFunctions.h"
#include "renderer/opengl/OpenGLContext.h"
#include "renderer/opengl/ShadersStorage.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TestSupport.h"
#include "tests/support/gl/GlHarness.h"

namespace fs = std::filesystem;
using opengl::gl;

namespace {

// Mesa reads its cache settings when the context is made: before main.
const bool mesaCacheSet = [] {
#ifdef KEYS_ONLY
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
#else
    std::string folder = (fs::temp_directory_path() / "vantorix-mesa-cache-XXXXXX").string();
    if (mkdtemp(folder.data()) != nullptr) {
        setenv("MESA_SHADER_CACHE_DIR", folder.c_str(), 1);
        static const std::string keep = folder;
        atexit([] {
            std::error_code ec;
            fs::remove_all(keep, ec);
        });
    }
#endif
    return true;
}();

// Combine modes of one and two cycles, triangles and rectangles.
const CombinerKey KEYS[] = {0x00FFFFFFFFFE793Cull, 0x0030B2615566DB6Dull | 1ull << 56,
                            0x00121824FF33FFFFull | 1ull << 57};

class ShadersStorageTest : public gltest::GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped())
            return;
        resetGraphicsSession();
        currentSettings.restoreDefaults();
        gfxContext.open(opengl::createContext());
        // A ROM name of this test alone: the test cases run side by side over one folder.
        const std::string name = std::string("ST ") + std::to_string(getpid());
        std::memset(rspState.romName, 0, sizeof rspState.romName);
        std::strncpy(rspState.romName, name.c_str(), sizeof rspState.romName - 1);
        keysFile = shaderstorage::getStorageFileName(
            gfxContext->isFeatureSupported(graphics::BackendFeature::OPENGL_ES), "keys");
        binaryFile = keysFile.substr(0, keysFile.size() - 4) + "shaders";
        removeFiles();
    }
    void TearDown() override {
        if (gfxContext.isInitialized()) {
            clear(programs);
            gfxContext->unbindShaderProgram();
            gfxContext.destroy();
        }
        removeFiles();
        GlTest::TearDown();
    }
    void removeFiles() {
        std::error_code ec;
        fs::remove(keysFile, ec);
        fs::remove(binaryFile, ec);
    }
    static void clear(graphics::CombinerProgramMap& map) {
        for (auto& [key, program] : map)
            delete program;
        map.clear();
    }
    bool binaries() const { return graphicsFeatures.programBinaries; }
    void compileAll() {
        for (CombinerKey key : KEYS) {
            CombinerProgram* program = compileCombinerKey(key);
            ASSERT_NE(program, nullptr);
            programs[program->getKey()] = program;
        }
    }
    static std::vector<CombinerKey> keysOf(const graphics::CombinerProgramMap& map) {
        std::vector<CombinerKey> keys;
        for (const auto& entry : map)
            keys.push_back(entry.first);
        return keys;
    }
    static bool allLinked(const graphics::CombinerProgramMap& map) {
        for (const auto& [key, program] : map) {
            GLint linked = 0;
            gl.GetProgramiv(static_cast<glsl::CombinerProgramImpl*>(program)->programName(),
                            GL_LINK_STATUS, &linked);
            if (linked != GL_TRUE)
                return false;
        }
        return true;
    }
    std::vector<CombinerKey> sortedKeys() const {
        std::vector<CombinerKey> keys(std::begin(KEYS), std::end(KEYS));
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    graphics::CombinerProgramMap programs;
    std::string keysFile, binaryFile;
};

TEST_F(ShadersStorageTest, ASecondStartLoadsTheProgramsOfTheFirst) {
#ifdef KEYS_ONLY
    EXPECT_FALSE(binaries()) << "Mesa offers program binaries with its cache disabled";
#else
    EXPECT_TRUE(binaries()) << "Mesa offers no program binaries with its disk cache";
#endif
    compileAll();
    ASSERT_TRUE(gfxContext->saveShadersStorage(programs));
    EXPECT_TRUE(fs::exists(keysFile));
    EXPECT_EQ(fs::exists(binaryFile), binaries());
    shaderstorage::KeysFile keys;
    ASSERT_TRUE(shaderstorage::parseKeysFile(testsupport::readFile(keysFile), keys));
    EXPECT_EQ(keys.keys, sortedKeys());
    clear(programs);

    ASSERT_TRUE(gfxContext->loadShadersStorage(programs));
    EXPECT_EQ(keysOf(programs), sortedKeys());
    EXPECT_TRUE(allLinked(programs));
    clear(programs);
    if (!binaries())
        return;
    // Without the keys file the programs still come back: they were made from the binaries.
    fs::remove(keysFile);
    ASSERT_TRUE(gfxContext->loadShadersStorage(programs));
    EXPECT_EQ(keysOf(programs), sortedKeys());
    EXPECT_TRUE(allLinked(programs));
}

// A key drawn in two fragment-feature sets is stored as two records and comes back as one
// program holding both; a file of the format before records named their features is refused
// with a line in the log and the keys are compiled again.
TEST_F(ShadersStorageTest, EveryFormOfAProgramIsStoredAndAnOlderFormatIsRefused) {
    if (!binaries())
        GTEST_SKIP() << "no program binaries";
    glsl::EmulatedState& state = glsl::emulatedState();
    glsl::setEmulatedStateRefresh(false);
    state = glsl::EmulatedState{};
    auto* program = static_cast<glsl::CombinerProgramImpl*>(compileCombinerKey(KEYS[0]));
    ASSERT_NE(program, nullptr);
    programs[program->getKey()] = program;
    const u32 plain = program->activeFeatures();
    state.otherModeL = 0x1; // alpha compare
    program->selectVariant();
    const u32 compare = program->activeFeatures();
    ASSERT_NE(compare, plain);
    ASSERT_EQ(program->gpuProgramCount(), 2u);
    glsl::setEmulatedStateRefresh(true);
    ASSERT_TRUE(gfxContext->saveShadersStorage(programs));
    clear(programs);

    ASSERT_TRUE(gfxContext->loadShadersStorage(programs));
    ASSERT_EQ(programs.size(), 1u);
    auto* loaded = static_cast<glsl::CombinerProgramImpl*>(programs.begin()->second);
    EXPECT_EQ(loaded->gpuProgramCount(), 2u);
    EXPECT_TRUE(allLinked(programs));
    clear(programs);

    std::string bytes = testsupport::readFile(binaryFile);
    ASSERT_GE(bytes.size(), 4u);
    bytes[0] = 38;
    testsupport::writeFile(binaryFile, bytes);
    testsupport::LogWatch log;
    ASSERT_TRUE(gfxContext->loadShadersStorage(programs));
    EXPECT_EQ(keysOf(programs), std::vector<CombinerKey>{KEYS[0]});
    EXPECT_NE(log.added().find("has format version 38, this plugin reads 39"), std::string::npos)
        << log.added();
}

TEST_F(ShadersStorageTest, ACacheOfOtherSettingsIsIgnoredAndRewritten) {
    compileAll();
    ASSERT_TRUE(gfxContext->saveShadersStorage(programs));
    clear(programs);
    currentSettings.generalEmulation.enableLOD = 0; // another settings hash
    gfxContext->resetCombinerBuilder();
    const u32 hash = glsl::getShaderSettingsHash();
    ASSERT_NE(hash, 0x132u);
    ASSERT_TRUE(gfxContext->loadShadersStorage(programs));
    EXPECT_EQ(keysOf(programs), sortedKeys());
    if (!binaries())
        return;
    // The keys were compiled again and both files rewritten for the new settings.
    const std::string bytes = testsupport::readFile(binaryFile);
    ASSERT_GE(bytes.size(), 8u);
    u32 stored = 0;
    std::memcpy(&stored, bytes.data() + 4, 4);
    EXPECT_EQ(stored, hash);
}

TEST_F(ShadersStorageTest, DamagedBinaryFilesLoadWhatTheyCan) {
    if (!binaries())
        GTEST_SKIP() << "no program binaries";
    compileAll();
    ASSERT_TRUE(gfxContext->saveShadersStorage(programs));
    clear(programs);
    std::string bytes = testsupport::readFile(binaryFile);

    // Binary formats the driver does not offer, and binaries it refuses to link: compiled from
    // their keys instead.
    for (const bool badFormat : {true, false}) {
        std::string damaged = bytes;
        // Find each record by walking the file.
        size_t at = 8;
        for (int field = 0; field < 2; ++field) {
            u32 length = 0;
            std::memcpy(&length, damaged.data() + at, 4);
            at += 4 + length;
        }
        u32 count = 0;
        std::memcpy(&count, damaged.data() + at, 4);
        at += 4;
        for (u32 r = 0; r < count; ++r) {
            const u32 bogus = 0x7777;
            u32 length = 0;
            std::memcpy(&length, damaged.data() + at + 20, 4);
            if (badFormat)
                std::memcpy(damaged.data() + at + 16, &bogus, 4);
            else
                for (u32 i = 0; i < length; ++i)
                    damaged[at + 24 + i] = static_cast<char>(i * 7);
            at += 24 + length;
        }
        testsupport::writeFile(binaryFile, damaged);
        ASSERT_TRUE(gfxContext->loadShadersStorage(programs));
        EXPECT_EQ(keysOf(programs), sortedKeys());
        EXPECT_TRUE(allLinked(programs));
        clear(programs);
    }
    // Cut inside the last record: the earlier programs load and the load ends.
    {
        testsupport::writeFile(binaryFile, bytes.substr(0, bytes.size() - 7));
        ASSERT_TRUE(gfxContext->loadShadersStorage(programs));
        EXPECT_EQ(programs.size(), std::size(KEYS) - 1);
        EXPECT_TRUE(allLinked(programs));
        clear(programs);
    }
    // A record length of 0xFFFFFFFF.
    {
        const std::vector<u8> head = shaderstorage::formatBinaryHeader(
            {glsl::getShaderSettingsHash(),
             reinterpret_cast<const char*>(gl.GetString(GL_RENDERER)),
             reinterpret_cast<const char*>(gl.GetString(GL_VERSION))},
            1);
        std::string file(head.begin(), head.end());
        const u32 record[6] = {0x1, 0, 0, 0, 0, 0xFFFFFFFFu};
        file.append(reinterpret_cast<const char*>(record), sizeof record);
        testsupport::writeFile(binaryFile, file);
        testsupport::LogWatch log;
        ASSERT_TRUE(gfxContext->loadShadersStorage(programs));
        EXPECT_TRUE(programs.empty());
        EXPECT_NE(log.added().find("Stream error while loading shader cache! Buffer is probably "
                                   "not big enough"),
                  std::string::npos);
    }
}

TEST_F(ShadersStorageTest, KeysFileWithDuplicatesAndRefusedKeys) {
    const CombinerKey badCopy = 0x0012345600ABCDEFull | 2ull << 57;
    testsupport::writeFile(keysFile,
                           shaderstorage::formatKeysFile(0, {KEYS[0], KEYS[0], badCopy, KEYS[1]}));
    fs::remove(binaryFile);
    testsupport::LogWatch log;
    ASSERT_TRUE(gfxContext->loadShadersStorage(programs));
    EXPECT_EQ(keysOf(programs), (std::vector<CombinerKey>{KEYS[0], KEYS[1]}));
    EXPECT_FALSE(commandTable.hwLightingSupported);
    EXPECT_NE(log.added().find("is not a combiner"), std::string::npos);
    // A keys-only load on a context with binaries ends by writing both files.
    EXPECT_EQ(fs::exists(binaryFile), binaries());
    clear(programs);
    // A keys file of another version is no cache.
    testsupport::writeFile(keysFile, "0x00000003\n0x00000000\n0x00000001\n0x0000000000000001\n");
    fs::remove(binaryFile);
    EXPECT_FALSE(gfxContext->loadShadersStorage(programs));
}

} // namespace
