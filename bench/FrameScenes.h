// The frames that bench_frame times on both sides: the plugin's display lists and the same
// triangles and rectangles for the minimal GL program, laid out from one description.
#pragma once
#include <cstdint>

namespace benchscene {

// A 50 x 40 grid of quads (4000 triangles) over the 320 x 240 picture, in the orthographic
// projection of the bundled scene: x -160..160, y -120..120, z -200..200 with +z towards the
// viewer.
constexpr int kMeshColumns = 50, kMeshRows = 40;

struct MeshVertex {
    int16_t x, y, z;
    uint8_t r, g, b;
};

inline MeshVertex meshVertex(int column, int row) {
    MeshVertex v;
    v.x = static_cast<int16_t>(-160 + column * 320 / kMeshColumns);
    v.y = static_cast<int16_t>(-120 + row * 240 / kMeshRows);
    // A ridged surface, so that neighbouring triangles lie at different depths.
    v.z = static_cast<int16_t>((column * 7 + row * 13) % 100 - 50);
    v.r = static_cast<uint8_t>(column * 255 / kMeshColumns);
    v.g = static_cast<uint8_t>(row * 255 / kMeshRows);
    v.b = static_cast<uint8_t>(128 + (column + row) % 2 * 100);
    return v;
}

// 1000 texture rectangles of 8 x 8 pixels in rows of 40, each touching the one before, all from
// one 8 x 8 RGBA16 texture, bilinear, one texel per pixel.
constexpr int kRectangles = 1000, kRectanglesPerRow = 40, kRectangleSize = 8;

inline uint16_t rectangleTexel(int index) {
    return static_cast<uint16_t>(0x8001 + index * 0x0421);
}

} // namespace benchscene
