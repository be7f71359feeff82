// The SDL plugin's INI document library: parsing, lookups, edits and the text it writes back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ini.h"

namespace {

// Loads text or builds a document by calls, edits it, and compares lookups and the saved bytes
// with what is expected. Doc owns a document and frees it through ini_destroy(). Sections and
// properties are addressed by index: section 0 has no name and holds the keys that come before the
// first header, so the first named section is 1. One test also looks at the document's fields to
// see where long strings are kept.
struct DocDeleter {
    void operator()(ini_document* doc) const { ini_destroy(doc); }
};
using Doc = std::unique_ptr<ini_document, DocDeleter>;

// The library receives a C string, so the text ends at its first NUL. A result of save() can
// therefore be passed back in with its terminator.
Doc load(const std::string& text) {
    return Doc(ini_load(text.c_str()));
}

// The whole text ini_save writes, its terminating NUL included.
std::string save(const ini_document* doc) {
    // Without a buffer the call only reports the size it needs. The second call must report the
    // same, and a '?' left in the text would show a byte that was counted but not written.
    int size = ini_save(doc, nullptr, 0);
    std::string text(static_cast<size_t>(size), '?');
    EXPECT_EQ(ini_save(doc, text.data(), size), size);
    return text;
}

// The indices are passed on unchecked, even -1. A null value becomes "<missing>", so a key that
// was not found differs from one with an empty value.
std::string value(const ini_document* doc, const char* section, const char* key) {
    int s = ini_find_section(doc, section, 0);
    int p = ini_find_property(doc, s, key, 0);
    const char* v = ini_property_value(doc, s, p);
    return v ? v : "<missing>";
}

struct ParseCase {
    const char* what;
    std::string text;
    std::string saved; // what ini_save gives back, NUL excluded
};
// GoogleTest finds this overload by the argument's type and prints the label instead of the raw
// bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.what;
}

class IniParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(IniParse, SavesWhatWasParsed) {
    const ParseCase& c = GetParam();
    Doc doc = load(c.text);
    // The NUL is appended as a counted string, since a "\0" literal would be taken as empty. In
    // the first case "key = value  " is saved as "key =value": the name keeps its blank, the value
    // loses the blanks on both sides, and an empty line ends the section.
    EXPECT_EQ(save(doc.get()), c.saved + std::string(1, '\0'));
}

// An empty header starts a section without a name, which is saved without brackets, so y=2 merely
// follows a blank line.
INSTANTIATE_TEST_SUITE_P(
    Lines, IniParse,
    ::testing::Values(
        ParseCase{"blanks around the equals sign", "key = value  \n", "key =value\n\n"},
        ParseCase{"header followed by a key on its line", "[s]k=v\n", "[s]\nk=v\n\n"},
        ParseCase{"comments, and semicolons inside values", "; note\n  ;x=1\nk=a;b\n", "k=a;b\n\n"},
        ParseCase{"empty key name, empty value", "=v\nk=\n", "=v\nk=\n\n"},
        ParseCase{"an empty header joins its keys to the section before", "[a]\nx=1\n[]\ny=2\n",
                  "[a]\nx=1\n\ny=2\n\n"},
        ParseCase{"CR LF line ends carry no carriage return", "[s]\r\nk=v\r\nj=w\r\n",
                  "[s]\nk=v\nj=w\n\n"},
        ParseCase{"UTF-8 in names and values is kept",
                  "[\xc3\xa9t\xc3\xa9]\n\xc3\xbc"
                  "ber=Gr\xc3\xbc\xc3\x9f"
                  "e \xe2\x98\x83\n",
                  "[\xc3\xa9t\xc3\xa9]\n\xc3\xbc"
                  "ber=Gr\xc3\xbc\xc3\x9f"
                  "e \xe2\x98\x83\n\n"},
        ParseCase{"a value starting with a UTF-8 byte", "k=\xe2\x82\xac 5\n",
                  "k=\xe2\x82\xac 5\n\n"},
        ParseCase{"lines without '=' and headers without ']' are ignored", "junk\n[open\nk=v\n",
                  "k=v\n\n"},
        ParseCase{"the last line needs no line feed", "[s]\nk=v", "[s]\nk=v\n\n"},
        ParseCase{"a byte-order mark before the first section is skipped",
                  "\xEF\xBB\xBF[controller_0]\nrange=100", "[controller_0]\nrange=100\n\n"},
        ParseCase{"a byte-order mark elsewhere is text", "k=\xEF\xBB\xBFv\n\xEF\xBB\xBF=w\n",
                  "k=\xEF\xBB\xBFv\n\xEF\xBB\xBF=w\n\n"},
        ParseCase{"a first key that starts with a byte-order mark is saved after a blank line",
                  "[open\n\xEF\xBB\xBFk=v\n", "\n\xEF\xBB\xBFk=v\n\n"},
        ParseCase{"duplicate sections and keys survive", "[s]\nk=1\n[s]\nk=2\nk=3\n",
                  "[s]\nk=1\n\n[s]\nk=2\nk=3\n\n"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The unclosed header is dropped, which leaves the key first in the document. The line feed saved
// before it keeps the mark away from the start of the text, so the second load does not skip it.
TEST(IniDocument, AFirstKeyStartingWithAByteOrderMarkReadsBackUnchanged) {
    Doc doc = load("[open\n\xEF\xBB\xBFk=v\n");
    Doc again = load(save(doc.get()));
    EXPECT_EQ(value(again.get(), "", "\xEF\xBB\xBFk"), "v");
}

TEST(IniDocument, EmptyDocumentsSaveAsOneNul) {
    Doc created(ini_create());
    EXPECT_EQ(save(created.get()), std::string(1, '\0'));
    EXPECT_EQ(save(load("  \n ; only a comment\n").get()), std::string(1, '\0'));
    Doc fromNull(ini_load(nullptr));
    // Null text still gives a document with its nameless section, while saving a null document
    // yields 0 bytes, not even a terminator.
    EXPECT_EQ(ini_section_count(fromNull.get()), 1);
    EXPECT_EQ(ini_save(nullptr, nullptr, 0), 0);
}

TEST(IniDocument, SaveNeverWritesPastTheCapacity) {
    Doc doc = load("[section]\nkey=value\n");
    const int size = ini_save(doc.get(), nullptr, 0);
    std::string buffer(64, '#');
    // The result is the full size of 22 bytes although just five are written. There is no
    // terminator within the capacity, and the sixth byte keeps its '#'.
    EXPECT_EQ(ini_save(doc.get(), buffer.data(), 5), size);
    EXPECT_EQ(buffer.substr(0, 6), "[sect#");
}

TEST(IniDocument, LookupsIgnoreCaseAndMatchByPrefix) {
    Doc doc = load("top=0\n[Controller_0]\na_primary=1\nA_secondary=2\n[other]\nx=9\n");
    EXPECT_EQ(ini_find_section(doc.get(), "CONTROLLER_0", 0), 1);
    EXPECT_EQ(ini_find_section(doc.get(), "", 0), 0);
    // The match works in one direction: the text looked for may be shorter than the stored name
    // but not longer. Length 0 means the whole string, so "a" finds a_primary first, while length
    // 5 cuts "otherXYZ" to "other".
    EXPECT_EQ(ini_find_section(doc.get(), "controller_01", 0), -1);
    EXPECT_EQ(ini_find_section(doc.get(), "otherXYZ", 5), 2);
    EXPECT_EQ(ini_find_property(doc.get(), 1, "a", 0), 0);
    EXPECT_EQ(ini_find_property(doc.get(), 1, "a_SECONDARY", 0), 1);
    EXPECT_EQ(ini_find_property(doc.get(), 1, "x", 0), -1);
    EXPECT_EQ(value(doc.get(), "other", "x"), "9");

    EXPECT_EQ(ini_find_section(nullptr, "x", 0), -1);
    EXPECT_EQ(ini_find_section(doc.get(), nullptr, 0), -1);
    EXPECT_EQ(ini_find_property(doc.get(), 3, "x", 0), -1);
    EXPECT_EQ(ini_find_property(doc.get(), -1, "x", 0), -1);
    EXPECT_EQ(ini_property_value(doc.get(), 1, 2), nullptr);
    // Properties of all sections share one array. top, a_primary and A_secondary take places 0 to
    // 2, so the first key of section 2 is at 3.
    EXPECT_EQ(ini_internal_property_index(doc.get(), 2, 0), 3);
}

TEST(IniDocument, LongTextsMoveToTheHeapAndBack) {
    Doc doc(ini_create());
    // The lengths sit on both sides of the limits: a name of 30 and a value of 62 characters stay
    // inside the entry, one more of either goes to the heap.
    const std::string v62(62, 'a'), v63(63, 'b'), v70(70, 'c'), n30(30, 'n'), n31(31, 'm');
    ini_property_add(doc.get(), 0, n30.c_str(), 0, v62.c_str(), 0);
    ini_property_add(doc.get(), 0, n31.c_str(), 0, v63.c_str(), 0);
    ini_property_add(doc.get(), 0, "k", 0, v70.c_str(), 0);
    const ini_property_entry* p = doc->properties;
    EXPECT_EQ(p[0].name_large, nullptr);
    EXPECT_EQ(p[0].value_large, nullptr);
    EXPECT_NE(p[1].name_large, nullptr);
    EXPECT_NE(p[1].value_large, nullptr);
    EXPECT_EQ(ini_property_value(doc.get(), 0, 1), v63);

    ini_property_value_set(doc.get(), 0, 2, "z", 0);
    EXPECT_EQ(doc->properties[2].value_large, nullptr);
    ini_property_name_set(doc.get(), 0, 0, n31.c_str(), 0);
    // The length 3 stores just "sho" of the text.
    ini_property_value_set(doc.get(), 0, 1, "short", 3);
    EXPECT_EQ(save(doc.get()), n31 + "=" + v62 + "\n" + n31 + "=sho\nk=z\n\n" + '\0');

    // A value set from its own current text.
    ini_property_value_set(doc.get(), 0, 0, ini_property_value(doc.get(), 0, 0), 0);
    EXPECT_EQ(ini_property_value(doc.get(), 0, 0), v62);
}

TEST(IniDocument, RemovalsMoveTheLastEntryIntoTheGap) {
    Doc doc = load("[a]\na1=1\na2=2\na3=3\n");
    ini_property_remove(doc.get(), 1, 0); // a3, the last key of the array, takes a1's place
    EXPECT_EQ(save(doc.get()), std::string("[a]\na3=3\na2=2\n\n") + '\0');

    doc = load("g=0\n[a]\na1=1\n[b]\nb1=3\n[c]\nc1=4\n");
    // Section b keeps index 2 while c changes from 3 to 1, so an index held across a removal has
    // to be looked up again.
    ini_section_remove(doc.get(), 1); // section c moves into a's place and keeps its keys
    EXPECT_EQ(ini_section_count(doc.get()), 3);
    EXPECT_STREQ(ini_section_name(doc.get(), 1), "c");
    EXPECT_EQ(value(doc.get(), "c", "c1"), "4");
    EXPECT_EQ(value(doc.get(), "b", "b1"), "3");
    EXPECT_EQ(ini_find_section(doc.get(), "a", 0), -1);

    const std::string longName(40, 's');
    ini_section_name_set(doc.get(), 2, longName.c_str(), 0);
    ini_section_name_set(doc.get(), 1, "renamed", 0);
    EXPECT_EQ(save(doc.get()),
              "g=0\n\n[renamed]\nc1=4\n\n[" + longName + "]\nb1=3\n\n" + std::string(1, '\0'));

    // Indices out of range are ignored, and the key g stays.
    ini_section_remove(doc.get(), 9);
    ini_property_remove(doc.get(), 0, 5);
    EXPECT_EQ(ini_property_count(doc.get(), 0), 1);
}

TEST(IniDocument, GrowsPastItsFirstCapacity) {
    Doc doc(ini_create());
    for (int i = 0; i < 600; ++i) {
        const std::string name = "s" + std::to_string(i);
        int s = ini_section_add(doc.get(), name.c_str(), 0);
        // Section 0 already exists in a new document, so the first one added gets index 1.
        ASSERT_EQ(s, i + 1);
        ini_property_add(doc.get(), s, "k", 0, name.c_str(), 0);
    }
    EXPECT_EQ(ini_section_count(doc.get()), 601);
    EXPECT_EQ(value(doc.get(), "s599", "k"), "s599");
    EXPECT_EQ(value(doc.get(), "s0", "k"), "s0");
    EXPECT_EQ(ini_section_add(nullptr, "x", 0), -1);
    // There is no section 700, so the property is dropped and the count stays at one for each
    // added section.
    ini_property_add(doc.get(), 700, "k", 0, "v", 0);
    EXPECT_EQ(doc->property_count, 600);
}

} // namespace
