/* Host exports of the SDL controller plugin. */
#include "host_plugin_api.h"
