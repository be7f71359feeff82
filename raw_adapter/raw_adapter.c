/* Host exports of the raw adapter plugin. */
#include "host_plugin_api.h"
