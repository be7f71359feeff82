// The vertex arrays that geometry fills and the drawer draws from.
#pragma once
#include <vector>

#include "core/TransformedVertex.h"
#include "core/Types.h"

constexpr u32 VERTEX_BUFFER_SIZE = 256;
// The vertex commands of every microcode use slots 0 to 79.
constexpr u32 VERTEX_SLOTS = 80;

struct VertexArrays {
    // Indexed vertices: the vertex commands write slots, the triangle commands refer to them.
    alignas(16) TransformedVertex vertices[VERTEX_BUFFER_SIZE] = {};
    // Unindexed vertices of screen-space primitives and triangle lists.
    std::vector<TransformedVertex> dmaVertices;
    // Vertices gathered in dmaVertices since the last draw from it.
    u32 dmaVerticesCount = 0;

    // Makes room for at least count unindexed vertices.
    void reserveDmaVertices(u32 count) {
        if (dmaVertices.size() < count)
            dmaVertices.resize(count);
    }
};

VertexArrays& sessionVertexArrays();
inline VertexArrays& vertexArrays = sessionVertexArrays();

// The display window's "adjust" aspect mode, as the vertex pipeline and
// modify-vertex apply it; the display window keeps it current.
struct ScreenAdjust {
    bool adjustScreen = false;
    f32 adjustScale = 1.0f;
};

ScreenAdjust& sessionScreenAdjust();
inline ScreenAdjust& screenAdjust = sessionScreenAdjust();
