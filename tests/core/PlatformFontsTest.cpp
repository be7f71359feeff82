// The font lookup: settings names to font files through fontconfig, with DejaVu Sans at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/platform/FontResolver.h"

namespace {

namespace fs = std::filesystem;

const std::string dejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(FontResolverTest, NamesResolveToExistingFontFiles) {
    // The first three cases and the listing test need DejaVu files, so a missing package stops the
    // test here with a clear reason.
    ASSERT_TRUE(fs::exists(dejaVuSans)) << "fonts-dejavu-core is a build dependency";
    struct Case {
        std::string name;
        std::string fileName; // empty: any existing file
    };
    // The cases go from exact to hopeless: full path, file name, file name in other letter case,
    // family name, then names that need not match a font. The last one holds a colon, a comma, a
    // hyphen and a backslash, which have a meaning in fontconfig patterns and must not upset the
    // lookup.
    const Case cases[] = {
        {dejaVuSans, "DejaVuSans.ttf"},
        {"DejaVuSans.ttf", "DejaVuSans.ttf"},
        {"dejavusans-bold.ttf", "DejaVuSans-Bold.ttf"},
        {"DejaVu Sans Mono", ""},
        {"arial.ttf", ""},
        {"", ""},
        {"/no/such/folder/arial.ttf", ""},
        {"bad:name-with,separators\\.ttf", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = platform::resolveFontFile(c.name);
        // Even the empty name must give a real file, so a caller never gets an empty path for
        // these cases.
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
        if (!c.fileName.empty()) {
            EXPECT_EQ(fs::path(path).filename().string(), c.fileName);
        }
    }
}

TEST(FontResolverTest, TrueTypeFilesAreListedOnceByFileName) {
    const auto files = platform::trueTypeFontFiles();
    ASSERT_FALSE(files.empty());
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const platform::FontFile& file) {
        return file.path == dejaVuSans && file.family == "DejaVu Sans";
    }));
    // Comparing each path with the ones after it finds a file that is listed twice, wherever it
    // stands.
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_TRUE(files[i].path.ends_with(".ttf")) << files[i].path;
        for (size_t j = i + 1; j < files.size(); ++j)
            EXPECT_NE(files[i].path, files[j].path);
    }
}

} // namespace
