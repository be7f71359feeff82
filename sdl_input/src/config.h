/* The controller settings record, its defaults and its INI settings file. */
#ifndef SDL_INPUT_CONFIG_H
#define SDL_INPUT_CONFIG_H

#include <stddef.h>
#include <stdio.h>

#include "api.h"
#include "ini.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct controller_config {
    float deadzone;
    float outer_edge;
    int32_t range;
    int32_t is_clamped;
    float a2d_threshold;
    mapping a, b, z, l, r, start;
    mapping cup, cdown, cleft, cright;
    mapping dup, ddown, dleft, dright;
    mapping up, down, left, right;
} controller_config;

enum { FIELD_INT = 0, FIELD_FLOAT = 1, FIELD_MAPPING = 2 };

typedef struct concfg_field {
    int type;
    char key[64];
    size_t offset; /* of the field inside controller_config */
} concfg_field;

#define concfg_field_count 23
extern const concfg_field concfg_field_info[concfg_field_count];

#define CONFIGPATH_SIZE 4200

extern controller_config concfg;
/* The settings file; relative to the current directory until a folder is set. */
extern char configpath[CONFIGPATH_SIZE];
extern ini_document* configini;

/* Places the settings file in the "Config" folder inside the given folder, which ends in "/" or
   is empty for the current directory. */
void config_set_folder(const char* folder);

void concfg_set_defaults(controller_config* config);
void config_initialize(void);
void config_load(void);
/* 1 when the file was written whole, else 0 with the old file left as it was. */
int config_save(void);
void config_deinit(void);

void config_load_con(controller_config* config, ini_document* doc, int digit);
void config_save_con(const controller_config* config, ini_document* doc, int digit);

ini_document* ini_load_file(FILE* file);

#ifdef __cplusplus
}
#endif

#endif
