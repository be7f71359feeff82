// Small RGBA8 images for the texture filter tests: builders, geometric transforms, per-channel
// blends computed the long way.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

namespace filtertest {

// Red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
    return r | (g << 8) | (b << 16) | (a << 24);
}
constexpr uint32_t grey(uint32_t v, uint32_t a = 255) {
    return rgba(v, v, v, a);
}
constexpr uint32_t channelOf(uint32_t p, int c) {
    return (p >> (8 * c)) & 0xFF;
}

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    Image() = default;
    Image(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    uint32_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    bool operator==(const Image&) const = default;
};

inline Image fromRows(std::initializer_list<std::initializer_list<uint32_t>> rows) {
    Image image(int(rows.begin()->size()), int(rows.size()));
    int y = 0;
    for (const auto& row : rows) {
        int x = 0;
        for (uint32_t p : row)
            image.at(x++, y) = p;
        ++y;
    }
    return image;
}

// A seeded image of a few colours, so that edges and patterns of every kind occur.
inline Image randomImage(int w, int h, const std::vector<uint32_t>& palette, uint32_t seed) {
    std::mt19937 random(seed);
    Image image(w, h);
    for (uint32_t& p : image.pixels)
        p = palette[random() % palette.size()];
    return image;
}

// The eight symmetries of the square: transform t (0-7) maps (x, y) of a w x h image.
inline Image transform(const Image& in, int t) {
    const bool swap = (t & 4) != 0;
    Image out(swap ? in.height : in.width, swap ? in.width : in.height);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            int u = (t & 1) ? in.width - 1 - x : x;
            int v = (t & 2) ? in.height - 1 - y : y;
            if (swap)
                std::swap(u, v);
            out.at(u, v) = in.at(x, y);
        }
    return out;
}

// Per-channel weighted blend, weights for the listed pixels, sum shifted right.
inline uint32_t blend(std::initializer_list<std::pair<uint32_t, uint32_t>> weighted, int shift) {
    uint32_t result = 0;
    for (int c = 0; c < 4; ++c) {
        uint32_t sum = 0;
        for (const auto& [weight, pixel] : weighted)
            sum += weight * channelOf(pixel, c);
        result |= (sum >> shift) << (8 * c);
    }
    return result;
}

} // namespace filtertest
