/* In-memory INI documents: parse, look up, edit and write back sections and keys. */
#ifndef SDL_INPUT_INI_H
#define SDL_INPUT_INI_H

#ifdef __cplusplus
extern "C" {
#endif

/* Texts passed with a length of 0 or less run up to their NUL. */
#define INI_GLOBAL_SECTION 0
/* Every valid index is 0 or more, so callers may test for a negative result. */
#define INI_NOT_FOUND (-1)

typedef struct ini_section_entry {
    /* Used while name_large is null; otherwise the heap text counts and this buffer may be stale. */
    char name[32];
    char* name_large;
} ini_section_entry;

typedef struct ini_property_entry {
    /* Index into the document's sections array; it is rewritten when a removal moves the section. */
    int section;
    char name[32];
    char* name_large;
    char value[64];
    char* value_large;
} ini_property_entry;

typedef struct ini_document {
    ini_section_entry* sections;
    int section_capacity;
    int section_count;
    ini_property_entry* properties;
    int property_capacity;
    int property_count;
} ini_document;

ini_document* ini_create(void);
ini_document* ini_load(const char* text);
/* Returns the bytes needed with the NUL, even when capacity is smaller; 0 for a null document. */
int ini_save(const ini_document* doc, char* buffer, int capacity);
void ini_destroy(ini_document* doc);

int ini_section_count(const ini_document* doc);
/* Null for an index out of range; the text stays owned by the document. */
const char* ini_section_name(const ini_document* doc, int section);
int ini_property_count(const ini_document* doc, int section);
const char* ini_property_name(const ini_document* doc, int section, int property);
const char* ini_property_value(const ini_document* doc, int section, int property);

int ini_find_section(const ini_document* doc, const char* name, int name_length);
int ini_find_property(const ini_document* doc, int section, const char* name, int name_length);

/* Adds a section even when one of that name exists; look it up first to avoid a second. */
int ini_section_add(ini_document* doc, const char* name, int length);
/* A null value is stored as an empty text. */
void ini_property_add(ini_document* doc, int section, const char* name, int name_length,
                      const char* value, int value_length);
void ini_section_remove(ini_document* doc, int section);
void ini_property_remove(ini_document* doc, int section, int property);

void ini_section_name_set(ini_document* doc, int section, const char* name, int length);
void ini_property_name_set(ini_document* doc, int section, int property, const char* name,
                           int length);
void ini_property_value_set(ini_document* doc, int section, int property, const char* value,
                            int length);

int ini_internal_property_index(const ini_document* doc, int section, int property);

#ifdef __cplusplus
}
#endif

#endif
