// The exported osal_ path helpers on wide paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/Osal.h"
#include "core/PluginFolder.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// A leading slash, a leading backslash and a drive prefix count as absolute. "x:" does so with no
// separator after the colon, while the empty string is relative. The result is compared with
// exactly 1 or 0, so another non-zero value would fail.
TEST(Osal, AbsolutePaths) {
    struct Case {
        const wchar_t* path;
        int expected;
    };
    const Case cases[] = {{L"C:/games", 1}, {L"/usr/lib", 1}, {L"\\share", 1},
                          {L"a/b/c", 0},    {L"", 0},         {L"x:", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(osal_is_absolute_path(c.path), c.expected) << narrowPath(c.path);
}

// The directory check is only held to zero or non-zero, while the existence checks must give
// exactly 1 or 0. A plain file exists but is no directory, which is what separates the two
// helpers.
TEST(Osal, DirectoryAndExistence) {
    testsupport::TempDir dir;
    const std::wstring folder = widePath(dir.path().string());
    testsupport::writeFile(dir.path() / "file.txt", "x");
    EXPECT_NE(osal_is_directory(folder.c_str()), 0);
    EXPECT_NE(osal_is_directory((folder + L"/").c_str()), 0);
    EXPECT_EQ(osal_is_directory((folder + L"/file.txt").c_str()), 0);
    EXPECT_EQ(osal_is_directory((folder + L"/missing").c_str()), 0);
    EXPECT_EQ(osal_path_existsW((folder + L"/file.txt").c_str()), 1);
    EXPECT_EQ(osal_path_existsW((folder + L"/missing").c_str()), 0);
    // The A variant takes a narrow string, so the path's own c_str() goes in without widePath.
    EXPECT_EQ(osal_path_existsA((dir.path() / "file.txt").c_str()), 1);
    EXPECT_EQ(osal_path_existsA((dir.path() / "missing").c_str()), 0);
}

// The return code tells the outcomes apart: 0 when the folder is there at the end, 2 when an
// existing ancestor is a plain file.
TEST(Osal, MkdirpCreatesMissingParents) {
    testsupport::TempDir dir;
    const std::wstring base = widePath(dir.path().string());
    // Only "a" exists beforehand, so the next call has to create both b and c.
    fs::create_directory(dir.path() / "a");
    EXPECT_EQ(osal_mkdirp((base + L"/a/b/c").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(dir.path() / "a/b/c"));
    EXPECT_EQ(osal_mkdirp((base + L"/a/b/c").c_str()), 0) << "an existing folder";
    EXPECT_EQ(osal_mkdirp((base + L"/d/e/").c_str()), 0) << "a trailing slash";
    EXPECT_TRUE(fs::is_directory(dir.path() / "d/e"));
    testsupport::writeFile(dir.path() / "plain", "x");
    EXPECT_EQ(osal_mkdirp((base + L"/plain/sub").c_str()), 2) << "a file in the way";
}

// With no usable ancestor the result is 1, not the 2 given for a file in the way. A single
// relative name, a path directly under the root and a null pointer all end there.
TEST(Osal, MkdirpWithoutAnyExistingAncestor) {
    EXPECT_EQ(osal_mkdirp(L"vantorix-no-such-relative-folder"), 1);
    // The failed call must also leave nothing behind in the working directory.
    EXPECT_FALSE(fs::exists("vantorix-no-such-relative-folder"));
    EXPECT_EQ(osal_mkdirp(L"/vantorix-no-such-root-folder/x"), 1);
    EXPECT_EQ(osal_mkdirp(nullptr), 1);
}

TEST(Osal, ListingGivesEveryEntryThenNull) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.path() / "one.png", "1");
    testsupport::writeFile(dir.path() / "two.htc", "2");
    fs::create_directory(dir.path() / "sub");
    // The same folder with and without a trailing slash must list the same names.
    for (const std::wstring& folder :
         {widePath(dir.path().string()), widePath(dir.path().string()) + L"/"}) {
        void* listing = osal_search_dir_open(folder.c_str());
        ASSERT_NE(listing, nullptr);
        // A set is used because directory order is not fixed; "." and ".." are part of the
        // expected listing.
        std::set<std::string> names;
        while (const wchar_t* name = osal_search_dir_read_next(listing))
            names.insert(narrowPath(name));
        EXPECT_EQ(names, (std::set<std::string>{".", "..", "one.png", "two.htc", "sub"}));
        // Reading past the end must keep giving null, so a caller may ask again before it closes
        // the listing.
        EXPECT_EQ(osal_search_dir_read_next(listing), nullptr);
        EXPECT_EQ(osal_search_dir_read_next(listing), nullptr);
        osal_search_dir_close(listing);
    }
}

// Opening a missing folder or an empty path still gives a handle, which reads as empty at once and
// has to be closed like any other. A null handle is accepted by both read and close.
TEST(Osal, ListingOfAMissingFolderIsUsableAndEmpty) {
    void* listing = osal_search_dir_open(L"/vantorix/no/such/folder");
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(osal_search_dir_read_next(listing), nullptr);
    osal_search_dir_close(listing);
    listing = osal_search_dir_open(L"");
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(osal_search_dir_read_next(listing), nullptr);
    osal_search_dir_close(listing);
    EXPECT_EQ(osal_search_dir_read_next(nullptr), nullptr);
    osal_search_dir_close(nullptr);
}

} // namespace
