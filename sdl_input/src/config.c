/* The controller settings record, its defaults and its INI settings file. */
#include "config.h"

#include <errno.h>
#include <locale.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "platform/platform.h"
#include "sdl_input.h"

/* Keeps the controller settings record in step with an INI document held in memory. One table of
   fields drives both directions: loading copies document values into the record and adds the keys
   the document lacks, while saving writes the record into the document and then replaces the file
   with its text. The record, the document and the lazily made number locale are shared state, and
   loading, saving and teardown hold the plugin's recursive lock while using them. Defaults must be
   set before the first load, and a load must come before a save, because saving writes into the
   document a load leaves behind. */
#define CONFIG_FILE "Config/Marlocke's SDL Input.ini"

controller_config concfg;
char configpath[CONFIGPATH_SIZE] = CONFIG_FILE;
/* Stays alive between loads, so a save updates this same document and keeps sections and keys that
   the field table doesn't name. It is NULL before the first load and after config_deinit. */
ini_document* configini;

static const char suffix_primary[] = "_primary";
static const char suffix_secondary[] = "_secondary";

/* The member's name doubles as its key in the file, so renaming a member also renames the key, and
   values stored under the old name are no longer read. */
#define FIELD(type, name)                                                                          \
    { type, #name, offsetof(controller_config, name) }

/* Drives loading and saving alike; new keys are added to the file in this order. */
const concfg_field concfg_field_info[concfg_field_count] = {
    FIELD(FIELD_FLOAT, deadzone), FIELD(FIELD_FLOAT, outer_edge),    FIELD(FIELD_INT, range),
    FIELD(FIELD_INT, is_clamped), FIELD(FIELD_FLOAT, a2d_threshold), FIELD(FIELD_MAPPING, a),
    FIELD(FIELD_MAPPING, b),      FIELD(FIELD_MAPPING, z),           FIELD(FIELD_MAPPING, l),
    FIELD(FIELD_MAPPING, r),      FIELD(FIELD_MAPPING, start),       FIELD(FIELD_MAPPING, dup),
    FIELD(FIELD_MAPPING, ddown),  FIELD(FIELD_MAPPING, dleft),       FIELD(FIELD_MAPPING, dright),
    FIELD(FIELD_MAPPING, cup),    FIELD(FIELD_MAPPING, cdown),       FIELD(FIELD_MAPPING, cleft),
    FIELD(FIELD_MAPPING, cright), FIELD(FIELD_MAPPING, up),          FIELD(FIELD_MAPPING, down),
    FIELD(FIELD_MAPPING, left),   FIELD(FIELD_MAPPING, right),
};

static mapping binding_pair(ButtonAxis primary, ButtonAxis secondary) {
    mapping m = {primary, secondary};
    return m;
}

void concfg_set_defaults(controller_config* config) {
    config->deadzone = 0.05f;
    config->outer_edge = 0.95f;
    config->range = 80;
    config->is_clamped = 0;
    config->a2d_threshold = 0.25f;
    config->a = binding_pair(BA_A, BA_B);
    config->b = binding_pair(BA_X, BA_Y);
    config->z = binding_pair(BA_LEFT_TRIGGER, BA_NOT_SET);
    config->l = binding_pair(BA_LEFT_SHOULDER, BA_NOT_SET);
    config->r = binding_pair(BA_RIGHT_TRIGGER, BA_RIGHT_SHOULDER);
    config->start = binding_pair(BA_START, BA_NOT_SET);
    /* SDL's stick Y axis grows downwards, so up is the negative direction and down the positive
       one, here and for the left stick below. */
    config->cup = binding_pair(BA_RIGHT_STICK_NEG_Y, BA_NOT_SET);
    config->cdown = binding_pair(BA_RIGHT_STICK_POS_Y, BA_NOT_SET);
    config->cleft = binding_pair(BA_RIGHT_STICK_NEG_X, BA_NOT_SET);
    config->cright = binding_pair(BA_RIGHT_STICK_POS_X, BA_NOT_SET);
    config->dup = binding_pair(BA_DPAD_UP, BA_NOT_SET);
    config->ddown = binding_pair(BA_DPAD_DOWN, BA_NOT_SET);
    config->dleft = binding_pair(BA_DPAD_LEFT, BA_NOT_SET);
    config->dright = binding_pair(BA_DPAD_RIGHT, BA_NOT_SET);
    config->up = binding_pair(BA_LEFT_STICK_NEG_Y, BA_NOT_SET);
    config->down = binding_pair(BA_LEFT_STICK_POS_Y, BA_NOT_SET);
    config->left = binding_pair(BA_LEFT_STICK_NEG_X, BA_NOT_SET);
    config->right = binding_pair(BA_LEFT_STICK_POS_X, BA_NOT_SET);
}

/* Numbers in the file always use the C locale's ".": a host that set a decimal-comma locale for
   its own use (Qt-based hosts take it from the environment) would otherwise make "0.050000" read
   as 0 and a save write "0,050000". The process's locale is left as the host set it. */
static locale_t numbers_locale;

/* Made on first use and then reused. If newlocale fails, the zero stays, callers fall back to the
   thread's current locale, and the next call tries again. */
static locale_t c_numbers(void) {
    if (numbers_locale == (locale_t)0)
        numbers_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return numbers_locale;
}

static void float2str(float value, char* buffer, size_t size) {
    locale_t c = c_numbers();
    /* Only this thread's locale changes, and only for the one conversion. */
    locale_t previous = c != (locale_t)0 ? uselocale(c) : (locale_t)0;
    /* Six decimals are written, so 0.05f becomes "0.050000". Even the largest float needs fewer
       than 50 characters, which fits the callers' 64-byte buffer. */
    snprintf(buffer, size, "%f", value);
    /* Nonzero exactly when the switch above took place: uselocale reports a thread without its own
       locale as LC_GLOBAL_LOCALE, which is not zero. */
    if (previous != (locale_t)0)
        uselocale(previous);
}

static double text2double(const char* text) {
    locale_t c = c_numbers();
    return c != (locale_t)0 ? strtod_l(text, NULL, c) : strtod(text, NULL);
}

/* Overwrites the key where it stands and adds it just when it is absent, so repeated saves don't
   pile up duplicates. */
static void set_property(ini_document* doc, int section, const char* key, const char* value) {
    int position = ini_find_property(doc, section, key, 0);
    if (position != INI_NOT_FOUND)
        ini_property_value_set(doc, section, position, value, 0);
    else
        ini_property_add(doc, section, key, 0, value, 0);
}

static void set_property_float(ini_document* doc, int section, const char* key, float value) {
    char text[64];
    float2str(value, text, sizeof text);
    set_property(doc, section, key, text);
}

static void set_property_int(ini_document* doc, int section, const char* key, int32_t value) {
    /* The longest value, "-2147483648", takes 12 bytes with its terminator. */
    char text[16];
    snprintf(text, sizeof text, "%d", (int)value);
    set_property(doc, section, key, text);
}

/* The current value acts as the default: a missing key leaves the setting alone and is added to
   the document, so the next save lists it. Text that doesn't start with a number reads as 0, not
   as the current value. */
static float read_property_float(ini_document* doc, int section, const char* key, float current) {
    int position = ini_find_property(doc, section, key, 0);
    if (position == INI_NOT_FOUND) {
        set_property_float(doc, section, key, current);
        return current;
    }
    const char* text = ini_property_value(doc, section, position);
    return text ? (float)text2double(text) : 0.0f;
}

static int32_t read_property_int(ini_document* doc, int section, const char* key, int32_t current) {
    int position = ini_find_property(doc, section, key, 0);
    if (position == INI_NOT_FOUND) {
        set_property_int(doc, section, key, current);
        return current;
    }
    const char* text = ini_property_value(doc, section, position);
    if (text == NULL)
        return 0;
    /* Out-of-range text saturates rather than wrapping into some unrelated value. */
    long value = strtol(text, NULL, 10);
    /* Matters where long is 64 bits: "3000000000" fits the long and becomes 2147483647 here. Where
       long is 32 bits, strtol has already clamped the value itself. */
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return (int32_t)value;
}

static void mapping_key(char* out, size_t size, const char* key, const char* suffix) {
    /* The 64-character cap on the key and the size of the longer suffix, terminator included, add
       up to the callers' buffers, so the suffix is not cut. Key "a" gives "a_primary" and
       "a_secondary". */
    snprintf(out, size, "%.64s%s", key, suffix);
}

static void read_property_mapping(ini_document* doc, int section, const char* key, mapping* m) {
    char name[64 + sizeof suffix_secondary];
    mapping_key(name, sizeof name, key, suffix_primary);
    m->primary = read_property_int(doc, section, name, m->primary);
    mapping_key(name, sizeof name, key, suffix_secondary);
    m->secondary = read_property_int(doc, section, name, m->secondary);
}

static void set_property_mapping(ini_document* doc, int section, const char* key, mapping m) {
    char name[64 + sizeof suffix_secondary];
    mapping_key(name, sizeof name, key, suffix_primary);
    set_property_int(doc, section, name, m.primary);
    mapping_key(name, sizeof name, key, suffix_secondary);
    set_property_int(doc, section, name, m.secondary);
}

/* Finds or creates the section, so callers get one even in an empty document. Digit 0 gives
   "controller_0". */
static int controller_section(ini_document* doc, int digit) {
    char name[32];
    snprintf(name, sizeof name, "controller_%d", digit);
    int section = ini_find_section(doc, name, 0);
    if (section == INI_NOT_FOUND)
        section = ini_section_add(doc, name, 0);
    return section;
}

/* Expects a record that already holds usable values, since each field's present content is what a
   missing key falls back to. */
void config_load_con(controller_config* config, ini_document* doc, int digit) {
    int section = controller_section(doc, digit);
    for (int i = 0; i < concfg_field_count; ++i) {
        const concfg_field* field = &concfg_field_info[i];
        /* Offsets are in bytes, hence the char pointer. The table's type must match the member's
           real type, as the casts below rely on it alone. */
        char* place = (char*)config + field->offset;
        switch (field->type) {
        case FIELD_FLOAT:
            *(float*)place = read_property_float(doc, section, field->key, *(float*)place);
            break;
        case FIELD_INT:
            *(int32_t*)place = read_property_int(doc, section, field->key, *(int32_t*)place);
            break;
        /* Any type other than float and int is taken as a mapping, which is stored as two integer
           keys. */
        default:
            read_property_mapping(doc, section, field->key, (mapping*)place);
            break;
        }
    }
}

/* Changes just the document in memory; config_save is what turns it into a file. */
void config_save_con(const controller_config* config, ini_document* doc, int digit) {
    int section = controller_section(doc, digit);
    for (int i = 0; i < concfg_field_count; ++i) {
        const concfg_field* field = &concfg_field_info[i];
        const char* place = (const char*)config + field->offset;
        switch (field->type) {
        case FIELD_FLOAT:
            set_property_float(doc, section, field->key, *(const float*)place);
            break;
        case FIELD_INT:
            set_property_int(doc, section, field->key, *(const int32_t*)place);
            break;
        default:
            set_property_mapping(doc, section, field->key, *(const mapping*)place);
            break;
        }
    }
}

/* Yields an empty document when the file can't be measured, is empty, or there is no memory for
   its text. The caller still closes the file and becomes the owner of the document. */
ini_document* ini_load_file(FILE* file) {
    if (fseek(file, 0, SEEK_END) != 0)
        return ini_create();
    long size = ftell(file);
    /* A size below 1 covers both an empty file and ftell's -1 on failure. */
    if (size < 1 || fseek(file, 0, SEEK_SET) != 0)
        return ini_create();
    char* buffer = malloc((size_t)size + 1);
    if (buffer == NULL)
        return ini_create();
    /* A file that shrank since the size was taken parses what was really read. */
    size_t got = fread(buffer, 1, (size_t)size, file);
    /* The parser gets no length, so the text has to end in a terminator; the extra byte allocated
       above is for it. */
    buffer[got] = '\0';
    ini_document* doc = ini_load(buffer);
    free(buffer);
    return doc;
}

void config_set_folder(const char* folder) {
    /* snprintf returns the length the full path needs, without the terminator. With 4200 bytes,
       4199 still fits, while 4200 already means a cut path. */
    int length = snprintf(configpath, sizeof configpath, "%s%s", folder, CONFIG_FILE);
    /* A cut path would name some other file; the current directory is the safe stand-in. */
    if (length < 0 || (size_t)length >= sizeof configpath)
        snprintf(configpath, sizeof configpath, "%s", CONFIG_FILE);
}

void config_load(void) {
    /* The lock has to be recursive: the window's reload button gets here while its thread already
       holds it for the frame. */
    recursive_lock_enter(&critical_section);
    FILE* file = fopen(configpath, "rb");
    /* Kept at once, because later calls may change errno before the message is logged. */
    int open_error = errno;
    /* On Linux, opening a folder for reading succeeds and only the reads fail, so a folder is
       caught here and reported as EISDIR. */
    if (file != NULL && file_is_folder(file)) {
        fclose(file);
        file = NULL;
        open_error = EISDIR;
    }
    ini_destroy(configini);
    if (file != NULL) {
        configini = ini_load_file(file);
        dlog("Loaded config file %s", configpath);
        fclose(file);
    } else {
        configini = ini_create();
        dlog("Unable to open config file %s: %s", configpath, strerror(open_error));
    }
    /* Also runs on the empty document after a failed open. The settings then keep their values,
       and the document receives them all, ready for a save. */
    config_load_con(&concfg, configini, 0);
    recursive_lock_leave(&critical_section);
}

int config_save(void) {
    recursive_lock_enter(&critical_section);
    config_save_con(&concfg, configini, 0);
    /* The first call, without a buffer, just measures the text; the second one fills a buffer of
       that size. */
    int size = ini_save(configini, NULL, 0);
    char* buffer = size > 0 ? malloc((size_t)size) : NULL;
    /* Stands as the result if no buffer could be made; otherwise replace_file's result takes its
       place, with 0 for success. */
    int error = ENOMEM;
    if (buffer != NULL) {
        ini_save(configini, buffer, size);
        error = replace_file(configpath, buffer, (size_t)size);
        free(buffer);
    }
    if (error == 0)
        dlog("Saved config file %s", configpath);
    else
        dlog("Unable to save config file %s: %s", configpath, strerror(error));
    recursive_lock_leave(&critical_section);
    return error == 0;
}

void config_initialize(void) {
    /* Must come before the load, which leaves settings missing from the file at whatever the
       record holds. */
    concfg_set_defaults(&concfg);
    config_load();
}

void config_deinit(void) {
    recursive_lock_enter(&critical_section);
    ini_destroy(configini);
    configini = NULL;
    if (numbers_locale != (locale_t)0)
        freelocale(numbers_locale);
    /* Reset so that a number converted after teardown makes a new locale instead of using the
       freed one. */
    numbers_locale = (locale_t)0;
    recursive_lock_leave(&critical_section);
}
