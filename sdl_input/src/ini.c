/* In-memory INI documents: parse, look up, edit and write back sections and keys. */
#include "ini.h"

#include <stdlib.h>
#include <string.h>

/* Keeps an INI document in two flat arrays, one of sections and one of properties, where each
   property names its section by array index. ini_load parses text into them through the same add
   functions that the editing calls use, and ini_save writes them back grouped by section. Callers
   address a property by its position within its section, which ini_internal_property_index turns
   into an array index. Removals fill the gap with the last entry, so indices, positions and order
   may change after one. Returned texts point into the entries, so they are good only until the
   document is next edited. */
#define INITIAL_CAPACITY 256

/* Bytes are read as unsigned: text from 0x80 up is UTF-8 and is kept, not skipped. */
static int is_blank(char c) {
    return (unsigned char)c <= 0x20;
}

static unsigned char lower_ascii(char c) {
    unsigned char u = (unsigned char)c;
    return (u >= 'A' && u <= 'Z') ? (unsigned char)(u + 32) : u;
}

/* A length of 0 means NUL-terminated rather than empty, so an empty text has to be passed as "". */
static size_t text_length(const char* text, int length) {
    return length > 0 ? (size_t)length : strlen(text);
}

/* Short texts live in the entry itself; longer ones get a heap copy of their own. */
static void store_text(char* inline_buf, size_t inline_size, char** large, const char* text,
                       size_t length) {
    /* The old text is freed last: the new one may be a copy of it. */
    char* old = *large;
    char* copy = NULL;
    /* The limit is one below what would fit: in a 32-byte buffer 30 characters stay inline and 31
       already go to the heap. */
    if (length >= inline_size - 1) {
        copy = malloc(length + 1);
        if (copy != NULL) {
            memcpy(copy, text, length);
            copy[length] = '\0';
        } else {
            /* Without memory the text is cut to what fits, so a 40-character name keeps its first
               31. */
            length = inline_size - 1;
        }
    }
    if (copy == NULL) {
        /* The source may lie in this same buffer, so the copy has to allow overlap. */
        memmove(inline_buf, text, length);
        inline_buf[length] = '\0';
    }
    *large = copy;
    free(old);
}

static const char* section_text(const ini_section_entry* s) {
    return s->name_large ? s->name_large : s->name;
}

static const char* property_name_text(const ini_property_entry* p) {
    return p->name_large ? p->name_large : p->name;
}

static const char* property_value_text(const ini_property_entry* p) {
    return p->value_large ? p->value_large : p->value;
}

/* True when the first `length` characters of entry equal those of name, case ignored. */
static int names_match(const char* entry, const char* name, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (lower_ascii(entry[i]) != lower_ascii(name[i]))
            return 0;
        if (entry[i] == '\0')
            return 1;
    }
    return 1;
}

/* Makes room for one more entry, doubling the array when it is full. */
static int grow(void** array, int* capacity, int count, size_t entry_size) {
    if (count < *capacity)
        return 1;
    /* From 256 the capacity can double up to 2^29; refusing beyond that keeps the int from
       overflowing. */
    if (*capacity > (1 << 28))
        return 0;
    int new_capacity = *capacity * 2;
    /* The old array is released only after the copy, so a failed allocation leaves the document as
       it was. */
    void* bigger = malloc((size_t)new_capacity * entry_size);
    if (bigger == NULL)
        return 0;
    memcpy(bigger, *array, (size_t)count * entry_size);
    free(*array);
    *array = bigger;
    *capacity = new_capacity;
    return 1;
}

static int add_section(ini_document* doc, const char* name, size_t length) {
    if (!grow((void**)&doc->sections, &doc->section_capacity, doc->section_count,
              sizeof(ini_section_entry)))
        return INI_NOT_FOUND;
    ini_section_entry* s = &doc->sections[doc->section_count];
    /* The entry is raw memory, and store_text frees the old pointer it finds, so it must be null
       first. */
    s->name_large = NULL;
    store_text(s->name, sizeof s->name, &s->name_large, name, length);
    return doc->section_count++;
}

static void add_property(ini_document* doc, int section, const char* name, size_t name_length,
                         const char* value, size_t value_length) {
    if (!grow((void**)&doc->properties, &doc->property_capacity, doc->property_count,
              sizeof(ini_property_entry)))
        return;
    ini_property_entry* p = &doc->properties[doc->property_count++];
    p->section = section;
    p->name_large = NULL;
    p->value_large = NULL;
    store_text(p->name, sizeof p->name, &p->name_large, name, name_length);
    store_text(p->value, sizeof p->value, &p->value_large, value, value_length);
}

ini_document* ini_create(void) {
    ini_document* doc = calloc(1, sizeof *doc);
    if (doc == NULL)
        return NULL;
    doc->sections = malloc(INITIAL_CAPACITY * sizeof(ini_section_entry));
    doc->properties = malloc(INITIAL_CAPACITY * sizeof(ini_property_entry));
    if (doc->sections == NULL || doc->properties == NULL) {
        free(doc->sections);
        free(doc->properties);
        free(doc);
        return NULL;
    }
    doc->section_capacity = INITIAL_CAPACITY;
    doc->property_capacity = INITIAL_CAPACITY;
    /* Section 0 has an empty name and takes the keys that come before the first header. The fresh
       array has room for it, so this add cannot fail. */
    add_section(doc, "", 0);
    return doc;
}

ini_document* ini_load(const char* text) {
    ini_document* doc = ini_create();
    /* A null text gives an empty document holding just the global section; null comes back only
       when memory runs out. */
    if (doc == NULL || text == NULL)
        return doc;
    int section = INI_GLOBAL_SECTION;
    const char* p = text;
    /* Editors that save UTF-8 may put a byte-order mark first; it would hide the first line. */
    if (strncmp(p, "\xEF\xBB\xBF", 3) == 0)
        p += 3;
    for (;;) {
        /* Newlines are blanks here, so this passes indentation, empty lines and the line end where
           the previous pass stopped. */
        while (*p != '\0' && is_blank(*p))
            ++p;
        if (*p == '\0')
            break;
        /* A semicolon opens a comment only here, at the start of an item; inside a value it is
           kept as text. */
        if (*p == ';') {
            while (*p != '\0' && *p != '\n')
                ++p;
        } else if (*p == '[') {
            const char* start = ++p;
            while (*p != '\0' && *p != ']' && *p != '\n')
                ++p;
            /* A header with no closing bracket on its line is ignored, and later keys go on into
               the section before it. After a closed one, the rest of the line is parsed as a new
               item. */
            if (*p == ']') {
                section = add_section(doc, start, (size_t)(p - start));
                ++p;
            }
        } else {
            const char* name = p;
            while (*p != '\0' && *p != '=' && *p != '\n')
                ++p;
            /* A line without '=' is dropped; p stands on its newline or on the NUL, which the next
               pass handles. */
            if (*p != '=')
                continue;
            /* The name keeps blanks before the '=': "a = 1" gives the name "a " and the value "1". */
            size_t name_length = (size_t)(p - name);
            ++p;
            /* Stops at the newline, or an empty value would take the next line: "a=" followed by
               "b=2" gives a an empty value. */
            while (*p != '\0' && *p != '\n' && is_blank(*p))
                ++p;
            const char* value = p;
            while (*p != '\0' && *p != '\n')
                ++p;
            const char* end = p;
            /* Also takes off the carriage return of a CRLF line end. */
            while (end > value && is_blank(end[-1]))
                --end;
            /* The section is negative when its header could not be stored; its keys are dropped
               rather than put in the wrong section. */
            if (section >= 0)
                add_property(doc, section, name, name_length, value, (size_t)(end - value));
        }
    }
    return doc;
}

/* Counts every byte and stores those that fit below the capacity. */
typedef struct text_sink {
    char* buffer;
    int capacity;
    int count;
} text_sink;

static void put(text_sink* sink, const char* text) {
    for (; *text != '\0'; ++text) {
        if (sink->buffer != NULL && sink->count < sink->capacity)
            sink->buffer[sink->count] = *text;
        ++sink->count;
    }
}

/* Call it with a null buffer to learn the size, then with a buffer that large. A document with
   only a=1 in section 0 writes "a=1", its newline and a blank line, 5 bytes, and returns 6. */
int ini_save(const ini_document* doc, char* buffer, int capacity) {
    if (doc == NULL)
        return 0;
    text_sink sink = {buffer, capacity, 0};
    for (int s = 0; s < doc->section_count; ++s) {
        const char* name = section_text(&doc->sections[s]);
        if (name[0] != '\0') {
            put(&sink, "[");
            put(&sink, name);
            put(&sink, "]\n");
        }
        /* The array may mix sections, so it is scanned once for each section; within one, array
           order is kept. */
        for (int i = 0; i < doc->property_count; ++i) {
            const ini_property_entry* p = &doc->properties[i];
            if (p->section != s)
                continue;
            /* A text that starts with a byte-order mark loses it on load: a first key that
               begins with one is written after a blank line, so it reads back as it was. */
            if (sink.count == 0 && strncmp(property_name_text(p), "\xEF\xBB\xBF", 3) == 0)
                put(&sink, "\n");
            put(&sink, property_name_text(p));
            put(&sink, "=");
            put(&sink, property_value_text(p));
            put(&sink, "\n");
        }
        if (sink.count > 0)
            put(&sink, "\n");
    }
    /* The NUL is stored only when it fits; a return value above capacity means the text was cut
       and is not terminated. */
    if (sink.buffer != NULL && sink.count < sink.capacity)
        sink.buffer[sink.count] = '\0';
    return sink.count + 1;
}

void ini_destroy(ini_document* doc) {
    if (doc == NULL)
        return;
    for (int i = 0; i < doc->property_count; ++i) {
        free(doc->properties[i].value_large);
        free(doc->properties[i].name_large);
    }
    for (int s = 0; s < doc->section_count; ++s)
        free(doc->sections[s].name_large);
    free(doc->sections);
    free(doc->properties);
    free(doc);
}

int ini_section_count(const ini_document* doc) {
    return doc ? doc->section_count : 0;
}

const char* ini_section_name(const ini_document* doc, int section) {
    if (doc == NULL || section < 0 || section >= doc->section_count)
        return NULL;
    return section_text(&doc->sections[section]);
}

int ini_property_count(const ini_document* doc, int section) {
    if (doc == NULL)
        return 0;
    int count = 0;
    for (int i = 0; i < doc->property_count; ++i)
        if (doc->properties[i].section == section)
            ++count;
    return count;
}

/* Counts only the entries of the given section: when the array's entries belong to sections 0, 1,
   0, property 1 of section 0 is entry 2. */
int ini_internal_property_index(const ini_document* doc, int section, int property) {
    if (doc == NULL || section < 0 || section >= doc->section_count || property < 0)
        return INI_NOT_FOUND;
    int seen = 0;
    for (int i = 0; i < doc->property_count; ++i) {
        if (doc->properties[i].section != section)
            continue;
        if (seen == property)
            return i;
        ++seen;
    }
    return INI_NOT_FOUND;
}

const char* ini_property_name(const ini_document* doc, int section, int property) {
    int index = ini_internal_property_index(doc, section, property);
    return index < 0 ? NULL : property_name_text(&doc->properties[index]);
}

const char* ini_property_value(const ini_document* doc, int section, int property) {
    int index = ini_internal_property_index(doc, section, property);
    return index < 0 ? NULL : property_value_text(&doc->properties[index]);
}

int ini_find_section(const ini_document* doc, const char* name, int name_length) {
    if (doc == NULL || name == NULL)
        return INI_NOT_FOUND;
    size_t length = text_length(name, name_length);
    for (int s = 0; s < doc->section_count; ++s)
        if (names_match(section_text(&doc->sections[s]), name, length))
            return s;
    return INI_NOT_FOUND;
}

/* Returns a position for ini_property_value and its like, not an array index. With duplicate names
   the first one wins. */
int ini_find_property(const ini_document* doc, int section, const char* name, int name_length) {
    if (doc == NULL || name == NULL || section < 0 || section >= doc->section_count)
        return INI_NOT_FOUND;
    size_t length = text_length(name, name_length);
    int position = 0;
    for (int i = 0; i < doc->property_count; ++i) {
        const ini_property_entry* p = &doc->properties[i];
        if (p->section != section)
            continue;
        if (names_match(property_name_text(p), name, length))
            return position;
        ++position;
    }
    return INI_NOT_FOUND;
}

int ini_section_add(ini_document* doc, const char* name, int length) {
    if (doc == NULL || name == NULL)
        return INI_NOT_FOUND;
    return add_section(doc, name, text_length(name, length));
}

void ini_property_add(ini_document* doc, int section, const char* name, int name_length,
                      const char* value, int value_length) {
    if (doc == NULL || name == NULL || section < 0 || section >= doc->section_count)
        return;
    if (value == NULL)
        value = "";
    add_property(doc, section, name, text_length(name, name_length), value,
                 text_length(value, value_length));
}

void ini_section_remove(ini_document* doc, int section) {
    if (doc == NULL || section < 0 || section >= doc->section_count)
        return;
    free(doc->sections[section].name_large);
    /* Runs backwards because the last entry moves into the gap: that entry has already been looked
       at, so none is skipped. */
    for (int i = doc->property_count - 1; i >= 0; --i) {
        ini_property_entry* p = &doc->properties[i];
        if (p->section != section)
            continue;
        free(p->value_large);
        free(p->name_large);
        *p = doc->properties[--doc->property_count];
    }
    int moved = --doc->section_count;
    doc->sections[section] = doc->sections[moved];
    /* The last section now sits at the removed index, so its properties must follow: with sections
       0 to 3, removing 1 turns index 3 into 1. */
    for (int i = 0; i < doc->property_count; ++i)
        if (doc->properties[i].section == moved)
            doc->properties[i].section = section;
}

void ini_property_remove(ini_document* doc, int section, int property) {
    int index = ini_internal_property_index(doc, section, property);
    if (index < 0)
        return;
    free(doc->properties[index].value_large);
    free(doc->properties[index].name_large);
    doc->properties[index] = doc->properties[--doc->property_count];
}

void ini_section_name_set(ini_document* doc, int section, const char* name, int length) {
    if (doc == NULL || name == NULL || section < 0 || section >= doc->section_count)
        return;
    ini_section_entry* s = &doc->sections[section];
    store_text(s->name, sizeof s->name, &s->name_large, name, text_length(name, length));
}

void ini_property_name_set(ini_document* doc, int section, int property, const char* name,
                           int length) {
    int index = ini_internal_property_index(doc, section, property);
    if (index < 0 || name == NULL)
        return;
    ini_property_entry* p = &doc->properties[index];
    store_text(p->name, sizeof p->name, &p->name_large, name, text_length(name, length));
}

void ini_property_value_set(ini_document* doc, int section, int property, const char* value,
                            int length) {
    int index = ini_internal_property_index(doc, section, property);
    if (index < 0 || value == NULL)
        return;
    ini_property_entry* p = &doc->properties[index];
    /* The new value may be the text that ini_property_value returned for this entry; store_text
       copies it before freeing the old one. */
    store_text(p->value, sizeof p->value, &p->value_large, value, text_length(value, length));
}
