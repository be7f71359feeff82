// Integer-step down-sampling of RGBA8 images with a Kaiser-windowed sinc.
#include "textures/filters/TextureFilters.h"

#include "core/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The modified Bessel function of order 0, by its power series.
double besselI0(double x) {
    // The k-th term is (x / 2)^k / k!, built from the previous one, and its square is added. The
    // loop ends once a square is too small to matter at double precision; for x = 0 that is at
    // once, giving 1.
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 500; ++k) {
        term *= (x / 2.0) / k;
        sum += term * term;
        if (term * term <= sum * 1e-16)
            break;
    }
    return sum;
}

inline u32 clampChannel(double value) {
    // The sinc has negative lobes, so sums can leave 0 to 255 near sharp edges. Clamping comes
    // before the cast because converting a negative double to unsigned is undefined.
    if (value <= 0.0)
        return 0;
    if (value >= 255.0)
        return 255;
    return static_cast<u32>(value);
}

// One pixel from the weighted taps at centre and at distance 1.. on both sides; sample(offset)
// gives the clamped neighbour.
template <typename Sample> u32 filterPixel(const double* weights, s32 taps, Sample sample) {
    double sums[4];
    const u32 centre = sample(0);
    for (u32 c = 0; c < 4; ++c)
        sums[c] = weights[0] * ((centre >> (8 * c)) & 0xFF);
    // The kernel is symmetric, so one weight serves both sides; taps includes the centre, making 2
    // * taps - 1 samples.
    for (s32 l = 1; l < taps; ++l) {
        const u32 after = sample(l), before = sample(-l);
        for (u32 c = 0; c < 4; ++c) {
            sums[c] += weights[l] * ((after >> (8 * c)) & 0xFF);
            sums[c] += weights[l] * ((before >> (8 * c)) & 0xFF);
        }
    }
    u32 result = 0;
    for (u32 c = 0; c < 4; ++c)
        result |= clampChannel(sums[c]) << (8 * c);
    return result;
}

} // namespace

bool downsampleImage(u32*& pixels, s32& width, s32& height, s32 step) {
    // Five sinc lobes each side must stay countable in 32 bits.
    if (pixels == nullptr || step < 2 || step > 0x7FFFFFFF / 5 || width <= 0 || height <= 0)
        return false;
    // Remainders are dropped: width 10 with step 4 gives 2 pixels, centred on columns 0 and 4.
    const s32 outWidth = width / step, outHeight = height / step;
    if (outWidth == 0 || outHeight == 0) {
        logMessage(LOG_LEVEL_ERROR,
                   "Texture of %d x %d is smaller than its down-sampling step %d: not loaded\n",
                   width, height, step);
        return false;
    }
    const s32 taps = 5 * step;
    u32* result = static_cast<u32*>(
        std::malloc(static_cast<size_t>(outWidth) * static_cast<size_t>(outHeight) * sizeof(u32)));
    u32* row = static_cast<u32*>(std::malloc(static_cast<size_t>(width) * sizeof(u32)));
    double* weights = static_cast<double*>(std::malloc(static_cast<size_t>(taps) * sizeof(double)));
    // On each false return the caller's image and sizes are unchanged and still its own.
    if (result == nullptr || row == nullptr || weights == nullptr) {
        std::free(result);
        std::free(row);
        std::free(weights);
        logMessage(LOG_LEVEL_ERROR, "Out of memory down-sampling a %d x %d texture\n", width,
                   height);
        return false;
    }

    const double pi = 3.141592653589793;
    const double windowScale = besselI0(4.0);
    for (s32 i = 0; i < taps; ++i) {
        const double m = static_cast<double>(i) / step;
        const double sinc = i == 0 ? 1.0 : std::sin(pi * m) / (pi * m);
        const double window = besselI0(4.0 * std::sqrt(1.0 - (m / 5.0) * (m / 5.0))) / windowScale;
        // Dividing by step keeps the weights' total over both sides near 1, preserving brightness.
        // With step 2 the centre weighs 0.5 and each pixel beside it about 0.31.
        weights[i] = sinc * window / step;
    }

    const u32* source = pixels;
    const size_t pitch = static_cast<size_t>(width);
    for (s32 y = 0; y < outHeight; ++y) {
        const s32 r = y * step;
        // Filters vertically first, at full width but just for rows that are kept; the second pass
        // then reads this row horizontally.
        for (s32 j = 0; j < width; ++j)
            row[j] = filterPixel(weights, taps, [&](s32 offset) {
                // Edge pixels repeat beyond the image. The sum is 64-bit because a large step
                // could overflow 32 bits.
                const s64 sy = std::clamp<s64>(s64(r) + offset, 0, height - 1);
                return source[static_cast<size_t>(sy) * pitch + static_cast<size_t>(j)];
            });
        u32* out = result + static_cast<size_t>(y) * static_cast<size_t>(outWidth);
        for (s32 x = 0; x < outWidth; ++x) {
            const s32 c = x * step;
            out[x] = filterPixel(weights, taps, [&](s32 offset) {
                return row[std::clamp<s64>(s64(c) + offset, 0, width - 1)];
            });
        }
    }

    // The source is released after its last read. It must come from malloc, and the caller must
    // free the new image the same way.
    std::free(pixels);
    std::free(row);
    std::free(weights);
    pixels = result;
    width = outWidth;
    height = outHeight;
    return true;
}
