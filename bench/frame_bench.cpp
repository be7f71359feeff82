// Whole frames through the loaded plugin against the same triangles and rectangles drawn by a
// minimal GL program, with their ratio from one run: the bundled scene, a 4000-triangle shaded
// and depth-tested mesh, and a frame of 1000 texture rectangles.  The minimal GL side runs in a
// child process (this program started again with --gl-side), since the plugin owns an EGL
// display of its own; list_ms, update_ms and read_ms split the plugin's frame by host call.
// BM_GlCalls counts the plugin's GL calls per frame and per unchanged draw; BM_ExportHandOff
// times one export's trip to the plugin's worker thread and back.
// VANTORIX_BENCH_SETTINGS adds lines to the plugin's settings file (to compare settings on one
// build); VANTORIX_BENCH_PNG names a folder for the plugin's last picture of each frame.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/FrameGlSide.h"
#include "bench/FrameScenes.h"
#include "bench/GlCallCount.h"
#include "bench/PluginBench.h"
#include "tools/host/SceneBuilder.h"
#include "tools/host/Scenes.h"

extern char** environ;

namespace {

constexpr uint32_t kColorImage = 0x00400000, kDepthImage = 0x00500000;
constexpr uint32_t kList = 0x00200000, kMatrix = 0x00210000, kViewport = 0x00210040;
constexpr uint32_t kProjection = 0x00211000, kVertices = 0x00300000, kTexture = 0x00380000;

// The base-family mesh: a depth clear, a colour clear, then the grid in loads of at most 16
// vertices (two rows of up to eight columns) and their triangles.
void buildMesh(host::GraphicsHost& gfx) {
    using namespace benchscene;
    host::SceneBuilder scene(gfx);
    scene.writeMicrocodeTask(host::SceneTask{}, 0xE01E14BE, "RSP unrecognised text");
    gfx.reg(host::VI_ORIGIN) = kColorImage;
    const float ortho[4][4] = {
        {1.0f / 160, 0, 0, 0}, {0, 1.0f / 120, 0, 0}, {0, 0, -1.0f / 200, 0}, {0, 0, 0, 1}};
    scene.writeMatrix(kProjection, ortho);
    scene.writeIdentityMatrix(kMatrix);
    scene.writeScreenViewport(kViewport, 320, 240);
    std::vector<host::SceneCommand> list = {
        {0xFE000000, kDepthImage}, {0xED000000, (320 * 4) << 12 | (240 * 4)},
        {0xFF10013F, kDepthImage}, // depth clear through the colour image
        {0xEF300000, 0x00000000},  {0xF7000000, 0xFFFCFFFC},
        {0xF64FC3BC, 0x00000000},  {0xFF10013F, kColorImage},
        {0xF7000000, 0x10911091},  {0xF64FC3BC, 0x00000000},
        {0xEF000000, 0x00000030}, // 1-cycle, depth compare and update
        {0xFCFFFFFF, 0xFFFE793C}, // combine: shade
        {0x01030040, kProjection}, {0x01020040, kMatrix},
        {0x03800010, kViewport},   {0xB6000000, 0xFFFFFFFF}, // clear every geometry mode bit
        {0xB7000000, 0x00000205},                            // depth buffer, shade, smooth
    };
    uint32_t address = kVertices;
    for (int row = 0; row < kMeshRows; ++row)
        for (int column = 0; column < kMeshColumns; column += 7) {
            const int quads = std::min(7, kMeshColumns - column);
            const uint32_t perRow = static_cast<uint32_t>(quads + 1);
            for (uint32_t half = 0; half < 2; ++half)
                for (uint32_t i = 0; i < perRow; ++i) {
                    const MeshVertex v =
                        meshVertex(column + static_cast<int>(i), row + static_cast<int>(half));
                    scene.writeVertex(address + 16 * (half * perRow + i), v.x, v.y, v.z, 0, 0, v.r,
                                      v.g, v.b, 255);
                }
            list.push_back({0x04000000 | (2 * perRow - 1) << 20 | 2 * perRow * 16, address});
            address += 2 * perRow * 16;
            for (uint32_t q = 0; q < static_cast<uint32_t>(quads); ++q) {
                const uint32_t a = q, b = q + 1, c = perRow + q, d = c + 1;
                list.push_back({0xBF000000, (a * 10) << 16 | (b * 10) << 8 | (c * 10)});
                list.push_back({0xBF000000, (b * 10) << 16 | (d * 10) << 8 | (c * 10)});
            }
        }
    list.push_back({0xE9000000, 0});
    list.push_back({0xB8000000, 0});
    scene.writeCommands(kList, list);
}

// count texture rectangles of the 8 x 8 texture, each touching the one before, bilinear.
void buildTextureRectangles(host::GraphicsHost& gfx, int count) {
    using namespace benchscene;
    host::SceneBuilder scene(gfx);
    scene.writeMicrocodeTask(host::SceneTask{}, 0xE01E14BE, "RSP unrecognised text");
    gfx.reg(host::VI_ORIGIN) = kColorImage;
    for (int i = 0; i < kRectangleSize * kRectangleSize; ++i)
        scene.write16(kTexture + 2 * static_cast<uint32_t>(i), rectangleTexel(i));
    std::vector<host::SceneCommand> list = {
        {0xFF10013F, kColorImage}, {0xED000000, (320 * 4) << 12 | (240 * 4)},
        {0xEF300000, 0x00000000},  {0xF7000000, 0x10911091},
        {0xF64FC3BC, 0x00000000}, // clear
        {0xEF002CF0, 0x00000000}, // 1-cycle, bilinear, filtered texels
        {0xFCFFFFFF, 0xFFFCF279}, // combine: the texture
        {0xFD100000, kTexture},   // texture image
        {0xF5100000, 0x07000000}, // tile 7
        {0xF3000000, 0x0703F800}, // load block: 64 texels
        {0xF5100400, 0x00000000}, // tile 0: line 2 words, RGBA16
        {0xF2000000, 0x0001C01C}, // tile size 8 x 8
    };
    for (int i = 0; i < count; ++i) {
        const uint32_t x = static_cast<uint32_t>(i % kRectanglesPerRow * kRectangleSize);
        const uint32_t y = static_cast<uint32_t>(i / kRectanglesPerRow * kRectangleSize);
        list.push_back({0xE4000000 | (x + kRectangleSize) * 4 << 12 | (y + kRectangleSize) * 4,
                        (x * 4) << 12 | (y * 4)});
        list.push_back({0xB4000000, 0});          // s, t
        list.push_back({0xB3000000, 0x04000400}); // one texel per pixel
    }
    list.push_back({0xE9000000, 0});
    list.push_back({0xB8000000, 0});
    scene.writeCommands(kList, list);
}

// The loaded plugin with default settings, its shader cache off so that no run reads another's.
struct PluginFrame {
    host::PluginFolder folder{VANTORIX_PLUGIN_FILE};
    host::GraphicsHost gfx;
    bool ready = false;

    explicit PluginFrame(benchmark::State& state) {
        std::ofstream(folder.path() / "Vantorix.ini")
            << "[General]\nversion=26\nprofile=User\n[User]\nversion=26\n"
            << "generalEmulation\\enableShadersStorage=0\n";
        // Extra settings lines for comparing settings on one build.
        if (const char* extra = std::getenv("VANTORIX_BENCH_SETTINGS"))
            std::ofstream(folder.path() / "Vantorix.ini", std::ios::app) << extra << "\n";
        if (!benchhost::loadPlugin(state, folder, gfx))
            return;
        gfx.romOpen();
        ready = true;
    }
    ~PluginFrame() {
        if (ready)
            gfx.romClosed();
    }
    bool build(const std::string& frame, int rectangles = benchscene::kRectangles) {
        if (frame == "scene")
            return host::buildScene(host::sceneNames().front(), gfx, nullptr);
        if (frame == "mesh")
            buildMesh(gfx);
        else
            buildTextureRectangles(gfx, rectangles);
        return true;
    }
    // One frame as a host runs it, the picture taken through ReadScreen as the export gives it
    // (what the host makes of those rows is its own work); the milliseconds of each of the three
    // calls are summed, to show which call waits for the drawing.
    void frame() {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        gfx.processDList();
        const Clock::time_point listed = Clock::now();
        gfx.updateScreen();
        const Clock::time_point shown = Clock::now();
        std::free(gfx.readScreenPixels(width, height));
        const Clock::time_point read = Clock::now();
        const auto ms = [](Clock::duration d) {
            return std::chrono::duration<double, std::milli>(d).count();
        };
        callMs[0] += ms(listed - start);
        callMs[1] += ms(shown - listed);
        callMs[2] += ms(read - shown);
        ++timedFrames;
    }
    void resetCallTimes() {
        callMs[0] = callMs[1] = callMs[2] = 0;
        timedFrames = 0;
    }
    double callMs[3] = {}; // ProcessDList, UpdateScreen, ReadScreen
    int timedFrames = 0;
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
};

// This program's own file, for the child that runs the minimal GL side.
std::string selfPath() {
    std::vector<char> path(4096);
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    return length > 0 ? std::string(path.data(), static_cast<size_t>(length)) : std::string();
}

// Runs the minimal GL side of frame for frames frames in a child process; its times per frame,
// wallMs negative with the reason in error.
benchgl::FrameTimes glSideMilliseconds(const std::string& frame, int frames, std::string& error,
                                       bool passes = false) {
    const std::string self = selfPath();
    int output[2];
    if (self.empty() || pipe(output) != 0) {
        error = "cannot start the GL side";
        return {};
    }
    std::string frameArgument = "--gl-side=" + frame;
    std::string framesArgument = "--frames=" + std::to_string(frames);
    std::string passesArgument = "--passes";
    char* arguments[] = {const_cast<char*>(self.c_str()), frameArgument.data(),
                         framesArgument.data(), passes ? passesArgument.data() : nullptr, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(output[0], buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<size_t>(got));
    close(output[0]);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        error = "the GL side failed: " + text;
        return {};
    }
    benchgl::FrameTimes times;
    char* end = nullptr;
    times.wallMs = std::strtod(text.c_str(), &end);
    times.cpuMs = std::strtod(end, nullptr);
    return times;
}

void writePicture(PluginFrame& plugin, const std::string& frame) {
    if (const char* folder = std::getenv("VANTORIX_BENCH_PNG"))
        if (plugin.gfx.readScreen(plugin.rgb, plugin.width, plugin.height))
            host::writePng(std::string(folder) + "/" + frame + ".png", plugin.rgb, plugin.width,
                           plugin.height);
}

// (a) the bundled scene, (b) the mesh, (c) the texture rectangles: the plugin's milliseconds per
// frame, the minimal GL program's over as many frames, and their ratio.
void BM_FrameAgainstMinimalGl(benchmark::State& state, const std::string& frame) {
    PluginFrame plugin(state);
    if (!plugin.ready)
        return;
    if (!plugin.build(frame)) {
        state.SkipWithError("no bundled scene");
        return;
    }
    for (int i = 0; i < 3; ++i)
        plugin.frame();
    plugin.resetCallTimes();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = benchgl::processCpuMilliseconds();
    for (auto _ : state) {
        plugin.frame();
        benchmark::DoNotOptimize(plugin.width);
    }
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    const double frames = static_cast<double>(state.iterations());
    const double pluginCpuMs = (benchgl::processCpuMilliseconds() - cpuStart) / frames;
    const double pluginMs = elapsed.count() / frames;
    writePicture(plugin, frame);
    std::string error;
    const benchgl::FrameTimes gl =
        glSideMilliseconds(frame, static_cast<int>(state.iterations()), error);
    if (gl.wallMs <= 0 || gl.cpuMs <= 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    state.counters["plugin_ms"] = pluginMs;
    state.counters["list_ms"] = plugin.callMs[0] / plugin.timedFrames;
    state.counters["update_ms"] = plugin.callMs[1] / plugin.timedFrames;
    state.counters["read_ms"] = plugin.callMs[2] / plugin.timedFrames;
    state.counters["gl_ms"] = gl.wallMs;
    state.counters["ratio"] = pluginMs / gl.wallMs;
    state.counters["plugin_cpu_ms"] = pluginCpuMs;
    state.counters["gl_cpu_ms"] = gl.cpuMs;
    state.counters["cpu_ratio"] = pluginCpuMs / gl.cpuMs;
}
BENCHMARK_CAPTURE(BM_FrameAgainstMinimalGl, scene, std::string("scene"))
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FrameAgainstMinimalGl, mesh, std::string("mesh"))
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FrameAgainstMinimalGl, texrects, std::string("texrects"))
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor that the plugin's own passes set: the minimal GL frame against the same frame with
// the passes that the plugin makes around its drawing with default settings (the depth image's
// buffer, the copy for RDRAM and the BGR read), both in minimal GL, with their ratio.
void BM_MinimalGlWithPluginPasses(benchmark::State& state, const std::string& frame) {
    const int frames = frame == "scene" ? 200 : 100;
    benchgl::FrameTimes plain, passes;
    std::string error;
    for (auto _ : state) {
        plain = glSideMilliseconds(frame, frames, error);
        if (plain.wallMs > 0)
            passes = glSideMilliseconds(frame, frames, error, true);
    }
    if (plain.wallMs <= 0 || passes.wallMs <= 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    state.counters["minimal_ms"] = plain.wallMs;
    state.counters["with_passes_ms"] = passes.wallMs;
    state.counters["ratio"] = passes.wallMs / plain.wallMs;
    state.counters["cpu_ratio"] = passes.cpuMs / plain.cpuMs;
}
BENCHMARK_CAPTURE(BM_MinimalGlWithPluginPasses, scene, std::string("scene"))->Iterations(1);
BENCHMARK_CAPTURE(BM_MinimalGlWithPluginPasses, mesh, std::string("mesh"))->Iterations(1);
BENCHMARK_CAPTURE(BM_MinimalGlWithPluginPasses, texrects, std::string("texrects"))->Iterations(1);

struct CallCounts {
    double all = 0, state = 0;
    std::vector<double> perFunction = std::vector<double>(glcount::FunctionCount);
};

CallCounts countFrames(PluginFrame& plugin, int frames) {
    for (int i = 0; i < 2; ++i)
        plugin.frame();
    glcount::reset();
    for (int i = 0; i < frames; ++i)
        plugin.frame();
    CallCounts counts;
    for (int f = 0; f < glcount::FunctionCount; ++f) {
        counts.perFunction[f] = static_cast<double>(glcount::calls[f]) / frames;
        counts.all += counts.perFunction[f];
        if (!glcount::isDrawOrVertexData(f))
            counts.state += counts.perFunction[f];
    }
    return counts;
}

// (d) GL calls per frame of each frame, and per unchanged draw: the texture-rectangle frame with
// 1000 rectangles against the same frame with 500, divided by the 500 more draws.  The calls of
// an unchanged draw are listed by name.
void BM_GlCalls(benchmark::State& state, const std::string& frame) {
    glcount::setCounting(true);
    PluginFrame plugin(state);
    glcount::setCounting(false);
    if (!plugin.ready || !plugin.build(frame))
        return;
    CallCounts counts;
    for (auto _ : state)
        counts = countFrames(plugin, 5);
    state.counters["calls_per_frame"] = counts.all;
    state.counters["state_calls_per_frame"] = counts.state;
    const auto listed = [](const std::vector<double>& perFunction) {
        std::string list;
        for (int f = 0; f < glcount::FunctionCount; ++f)
            if (perFunction[f] > 0.001) {
                char entry[96];
                std::snprintf(entry, sizeof(entry), " %s %.2f", glcount::functionName(f),
                              perFunction[f]);
                list += entry;
            }
        return list.empty() ? std::string(" none") : list;
    };
    if (frame != "texrects") {
        state.SetLabel("per frame:" + listed(counts.perFunction));
        return;
    }
    constexpr int fewer = benchscene::kRectangles / 2;
    plugin.build(frame, fewer);
    const CallCounts half = countFrames(plugin, 5);
    const double draws = benchscene::kRectangles - fewer;
    // Counts are averaged over frames, so a difference below 0.01 is rounding.
    const auto rounded = [](double v) { return std::abs(v) < 0.01 ? 0.0 : v; };
    state.counters["calls_per_unchanged_draw"] = rounded((counts.all - half.all) / draws);
    state.counters["state_calls_per_unchanged_draw"] = rounded((counts.state - half.state) / draws);
    std::vector<double> perDraw(glcount::FunctionCount);
    for (int f = 0; f < glcount::FunctionCount; ++f)
        perDraw[f] = (counts.perFunction[f] - half.perFunction[f]) / draws;
    state.SetLabel("per unchanged draw:" + listed(perDraw));
}
BENCHMARK_CAPTURE(BM_GlCalls, scene, std::string("scene"))->Iterations(1);
BENCHMARK_CAPTURE(BM_GlCalls, mesh, std::string("mesh"))->Iterations(1);
BENCHMARK_CAPTURE(BM_GlCalls, texrects, std::string("texrects"))->Iterations(1);

// One export handed to the worker and back: FBRead of an address in no frame buffer, which does
// nothing there.  The exports of a frame pay this each.
void BM_ExportHandOff(benchmark::State& state) {
    PluginFrame plugin(state);
    if (!plugin.ready || !plugin.build("scene"))
        return;
    plugin.frame();
    const auto fbRead = plugin.gfx.plugin().function<void (*)(uint32_t)>("FBRead");
    if (fbRead == nullptr) {
        state.SkipWithError("no FBRead export");
        return;
    }
    for (auto _ : state)
        fbRead(0x3F0000);
}
BENCHMARK(BM_ExportHandOff)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    std::string glSide;
    int frames = 0;
    bool passes = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gl-side=", 10) == 0)
            glSide = argv[i] + 10;
        else if (std::strncmp(argv[i], "--frames=", 9) == 0)
            frames = std::atoi(argv[i] + 9);
        else if (std::strcmp(argv[i], "--passes") == 0)
            passes = true;
    }
    if (!glSide.empty()) {
        std::string error;
        const benchgl::FrameTimes times =
            benchgl::frameMilliseconds(glSide, std::max(frames, 1), error, passes);
        if (times.wallMs < 0) {
            std::printf("%s\n", error.c_str());
            return 1;
        }
        std::printf("%.6f %.6f\n", times.wallMs, times.cpuMs);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
