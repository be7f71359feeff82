// The per-list time allowance for building GPU pipelines.
#include "renderer/glsl/PipelineBudget.h"

#include <ctime>

#include "core/Log.h"

// Supplies the shared budget, its once-only notices and the thread clock that charging reads
// before and after the work.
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

f64 PipelineBudget::threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Two seconds and 500000000 nanoseconds give 2.5.
    return static_cast<f64>(now.tv_sec) + static_cast<f64>(now.tv_nsec) * 1e-9;
}
