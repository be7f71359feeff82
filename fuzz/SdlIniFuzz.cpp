// Fuzz program of the SDL plugin's INI documents: parse, look up, save into short and exact
// buffers, and parse the saved text again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ini.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

std::string saved(const ini_document* doc) {
    const int size = ini_save(doc, nullptr, 0);
    if (size < 1)
        fail("ini_save reports no room for its NUL");
    // Exactly the reported size: one byte more written would be seen.
    std::vector<char> text(static_cast<size_t>(size));
    if (ini_save(doc, text.data(), size) != size)
        fail("ini_save reports another size the second time");
    if (text.back() != '\0')
        fail("saved text lacks its NUL");
    return std::string(text.data(), text.size() - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ini_document* doc = ini_load(text.c_str());
    if (doc == nullptr)
        return 0;

    // Every name is found again, at an index no later than its own (duplicates find the first).
    const int sections = ini_section_count(doc);
    for (int s = 0; s < sections; ++s) {
        const char* name = ini_section_name(doc, s);
        if (name == nullptr)
            fail("a counted section has no name");
        const int found = ini_find_section(doc, name, 0);
        if (found < 0 || found > s)
            fail("a section is not found by its own name");
        const int properties = ini_property_count(doc, s);
        for (int p = 0; p < properties; ++p) {
            const char* key = ini_property_name(doc, s, p);
            if (key == nullptr || ini_property_value(doc, s, p) == nullptr)
                fail("a counted property has no name or value");
            const int at = ini_find_property(doc, found, key, 0);
            if (found == s && (at < 0 || at > p))
                fail("a property is not found by its own name");
        }
    }

    const std::string first = saved(doc);
    // A buffer shorter than the text gets its first bytes and nothing past its end.
    if (!first.empty()) {
        const int capacity = static_cast<int>(data[0] % first.size()) + 1;
        std::vector<char> shortBuffer(static_cast<size_t>(capacity));
        if (ini_save(doc, shortBuffer.data(), capacity) != static_cast<int>(first.size()) + 1)
            fail("a short buffer changes the reported size");
        if (std::memcmp(shortBuffer.data(), first.data(), static_cast<size_t>(capacity)) != 0)
            fail("a short buffer holds other bytes than the start of the text");
    }
    ini_destroy(doc);

    // The saved text parses to a document that saves again the same way once its empty-named
    // sections have merged into the ones before them.
    ini_document* again = ini_load(first.c_str());
    const std::string second = saved(again);
    ini_destroy(again);
    ini_document* third = ini_load(second.c_str());
    if (saved(third) != second)
        fail("saving a parsed saved text changes it");
    ini_destroy(third);
    return 0;
}
