// Writing a 1920 x 1080 screenshot as PNG and as JPEG: the frame the worker stalls for it.
#include <benchmark/benchmark.h>

#include <QString>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/SettingsRecord.h"
#include "settings/ScreenshotWriter.h"

namespace {

namespace fs = std::filesystem;

// A picture with gradients and a little noise, closer to a game frame than a flat fill.
std::vector<unsigned char> framePixels(int width, int height) {
    // The stride comes from the writer's own helper, so rows are laid out the way writeScreenshot
    // reads them; any bytes beyond width * 3 in a row stay zero.
    const size_t stride = screenshotStride(width);
    std::vector<unsigned char> pixels(stride * height);
    unsigned seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The seed is fixed and unsigned arithmetic wraps, so each run and both formats encode
            // the same picture.
            seed = seed * 1103515245u + 12345u;
            unsigned char* p = &pixels[y * stride + x * 3];
            p[0] = static_cast<unsigned char>(x * 255 / width);
            p[1] = static_cast<unsigned char>(y * 255 / height);
            // Two bits from the upper half of the seed give blue values from 0 to 3, as the low
            // bits of such a generator repeat quickly.
            p[2] = static_cast<unsigned char>((seed >> 16) & 0x3);
        }
    return pixels;
}

void writeScreenshots(benchmark::State& state, int format) {
    constexpr int width = 1920, height = 1080;
    const std::vector<unsigned char> pixels = framePixels(width, height);
    std::string pattern = (fs::temp_directory_path() / "vantorix-shots-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern must be writable and holds the
    // real folder name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path folder = pattern;
    const QString folderText = QString::fromStdString(folder.string() + "/");
    currentSettings.texture.screenShotFormat = format;
    for (auto _ : state) {
        const QString written = writeScreenshot(folderText, "BENCH", width, height, pixels.data());
        if (written.isEmpty()) {
            // Leaving by break, not return, still restores the format and removes the folder
            // below.
            state.SkipWithError("the screenshot was not written");
            break;
        }
        // Removed again so that every write takes number 000.
        state.PauseTiming();
        fs::remove(written.toStdString());
        state.ResumeTiming();
    }
    // Counts raw pixels, 1920 * 1080 * 3 = 6,220,800 bytes per write, whatever the size of the
    // encoded file.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height * 3);
    currentSettings.texture.screenShotFormat = 0;
    fs::remove_all(folder);
}

void BM_ScreenshotPng1080p(benchmark::State& state) {
    writeScreenshots(state, 0);
}
void BM_ScreenshotJpeg1080p(benchmark::State& state) {
    writeScreenshots(state, 1);
}

BENCHMARK(BM_ScreenshotPng1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenshotJpeg1080p)->Unit(benchmark::kMillisecond);

} // namespace
