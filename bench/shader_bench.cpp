// Combiner program build time per key (shader cache off) and uniform calls per unchanged draw.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "core/SettingsRecord.h"
#include "renderer/glsl/CombinerProgramImpl.h"
#include "renderer/glsl/EmulatedState.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/opengl/OpenGLContext.h"
#include "tests/support/gl/GlCallCounter.h"
#include "tests/support/gl/GlHarness.h"

namespace {

// Mesa must not serve the programs from its disk cache, or the build time is a file read.
const bool shaderCacheOff = [] {
    // This runs during static initialisation, before main and so before openContext makes a
    // context; the last argument replaces a value already in the environment.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    return true;
}();

bool openContext(benchmark::State& state) {
    (void)shaderCacheOff;
    if (!gltest::makeContextCurrent()) {
        state.SkipWithError(gltest::failureReason().c_str());
        return false;
    }
    // Both benchmarks share one graphics context: defaults and the OpenGL implementation are set
    // up by the first call, and later calls find them in place.
    if (!gfxContext.implementation) {
        currentSettings.restoreDefaults();
        gfxContext.open(opengl::createContext());
    }
    glsl::setEmulatedStateRefresh(false);
    return true;
}

const CombinerKey keys[] = {0x05FFFFFFFFFCF279ull, 0x07FFFFFFFFFE793Cull, 0x183238645572DB6Dull,
                            0x1A1210FFFFFCF279ull, 0x0A12F0E4FF3F99FFull, 0x1F323864557FDB6Dull};

glsl::CombinerProgramImpl* compile(CombinerKey key) {
    DecodedCombiner color, alpha;
    decodeCombinerKey(key, color, alpha);
    // The caller owns the returned program; both benchmarks hold it in a unique_ptr.
    return static_cast<glsl::CombinerProgramImpl*>(
        gfxContext->compileCombinerProgram(color, alpha, key));
}

void BM_BuildProgramPerKey(benchmark::State& state) {
    if (!openContext(state))
        return;
    size_t i = 0;
    for (auto _ : state) {
        // A fresh key each time: Mesa would otherwise reuse the compiled text in memory.
        const CombinerKey key =
            keys[i % std::size(keys)] ^ (u64(i / std::size(keys)) << 40 & 0x00F0000000000000ull);
        std::unique_ptr<glsl::CombinerProgramImpl> program(compile(key));
        // GL may defer work after a call returns, so waiting here keeps the build inside the timed
        // iteration. The program's destruction at the end of the body is timed as well.
        opengl::gl.Finish();
        ++i;
    }
}
BENCHMARK(BM_BuildProgramPerKey)->Unit(benchmark::kMillisecond);

void BM_UniformUpdateUnchanged(benchmark::State& state) {
    if (!openContext(state))
        return;
    std::unique_ptr<glsl::CombinerProgramImpl> program(compile(keys[state.range(0)]));
    // The first update runs before the counters exist, so its calls are left out; the loop then
    // repeats it with nothing changed in between.
    program->updateUniforms(false);
    gltest::CallCounter<&opengl::GlFunctions::Uniform1i> i1;
    gltest::CallCounter<&opengl::GlFunctions::Uniform1f> f1;
    gltest::CallCounter<&opengl::GlFunctions::Uniform2f> f2;
    gltest::CallCounter<&opengl::GlFunctions::Uniform2i> i2;
    gltest::CallCounter<&opengl::GlFunctions::Uniform4i> i4;
    gltest::CallCounter<&opengl::GlFunctions::Uniform4fv> fv4;
    gltest::CallCounter<&opengl::GlFunctions::Uniform3fv> fv3;
    for (auto _ : state)
        program->updateUniforms(false);
    // Only these seven uniform entry points are counted, so a program that starts using another
    // needs a counter here too.
    const int calls =
        i1.calls() + f1.calls() + f2.calls() + i2.calls() + i4.calls() + fv4.calls() + fv3.calls();
    // An average per update: 3000 calls over 1000 iterations would show as 3.
    state.counters["uniformCallsPerDraw"] =
        benchmark::Counter(double(calls) / double(state.iterations()));
}
// The range indexes keys, 0 to 5 for its six entries, and must change along with that array.
BENCHMARK(BM_UniformUpdateUnchanged)->DenseRange(0, 5);

} // namespace
