// The per-list time allowance for building GPU pipelines.
#include "renderer/glsl/PipelineBudget.h"

#include <chrono>

#include "core/Log.h"

PipelineBudget& PipelineBudget::instance() {
    static PipelineBudget budget;
    return budget;
}

void PipelineBudget::reportOnce(bool& reported, const char* what) {
    if (reported)
        return;
    reported = true;
    logMessage(LOG_LEVEL_NOTICE, "%s\n", what);
}

f64 PipelineBudget::steadySeconds() {
    return std::chrono::duration<f64>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
