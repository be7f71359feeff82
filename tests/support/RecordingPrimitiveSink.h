// A primitive sink that records every entry point the emulation core calls, for tests without GL.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "core/PrimitiveSink.h"
#include "core/RdpState.h"
#include "core/TransformedVertex.h"
#include "core/VertexBuffers.h"

namespace testsupport {

class RecordingPrimitiveSink : public PrimitiveSink {
  public:
    // Installs itself as the current sink for its lifetime.
    RecordingPrimitiveSink() { setPrimitiveSink(this); }
    ~RecordingPrimitiveSink() override { setPrimitiveSink(nullptr); }
    RecordingPrimitiveSink(const RecordingPrimitiveSink&) = delete;
    RecordingPrimitiveSink& operator=(const RecordingPrimitiveSink&) = delete;

    // Every call in order, by entry-point name.
    std::vector<std::string> calls;

    // Geometry entry points.
    struct Triangle {
        u32 a, b, c;
        TransformedVertex vertices[3]; // the slots' records when the triangle was appended
    };
    std::vector<Triangle> pendingTriangles; // appended since the last flush
    std::vector<std::vector<Triangle>> flushedBatches;
    struct VertexDraw {
        u32 mode; // PRIMITIVE_* for screen triangles, PRIMITIVE_TRIANGLES for lists
        std::vector<TransformedVertex> vertices;
    };
    std::vector<VertexDraw> triangleLists;
    std::vector<VertexDraw> screenTriangles;
    struct Line {
        f32 width;
        u32 a, b;
    };
    std::vector<Line> lines;

    void appendTriangle(u32 a, u32 b, u32 c) override {
        calls.push_back("appendTriangle");
        Triangle triangle{a, b, c, {}};
        const u32 slots[3] = {a, b, c};
        for (int i = 0; i < 3; ++i)
            if (slots[i] < VERTEX_BUFFER_SIZE)
                triangle.vertices[i] = vertexArrays.vertices[slots[i]];
        pendingTriangles.push_back(triangle);
    }
    void flushTriangles() override {
        calls.push_back("flushTriangles");
        if (!pendingTriangles.empty())
            flushedBatches.push_back(pendingTriangles);
        pendingTriangles.clear();
    }
    void drawTriangleList(u32 count) override {
        calls.push_back("drawTriangleList");
        triangleLists.push_back({PRIMITIVE_TRIANGLES, dmaCopy(count)});
        vertexArrays.dmaVerticesCount = 0;
    }
    void drawScreenTriangles(u32 count, u32 mode) override {
        calls.push_back("drawScreenTriangles");
        screenTriangles.push_back({mode, dmaCopy(count)});
        vertexArrays.dmaVerticesCount = 0;
    }
    void drawLineSegment(f32 width, u32 a, u32 b) override {
        calls.push_back("drawLineSegment");
        lines.push_back({width, a, b});
    }

    // RDP rectangle entry points.
    struct FilledRect {
        s32 ulx, uly, lrx, lry;
        f32 fillColor[4]; // the RDP fill colour floats at the call
    };
    std::vector<FilledRect> filledRects;
    std::vector<TexturedRectParams> texturedRects;

    void drawFilledRect(s32 ulx, s32 uly, s32 lrx, s32 lry) override {
        calls.push_back("drawFilledRect");
        const RdpFillColor& fill = rdpState.fillColor;
        filledRects.push_back({ulx, uly, lrx, lry, {fill.r, fill.g, fill.b, fill.a}});
    }
    void drawTextureRectangle(const TexturedRectParams& params) override {
        calls.push_back("drawTextureRectangle");
        texturedRects.push_back(params);
    }
    void clearCurrentDepthBuffer() override { calls.push_back("clearCurrentDepthBuffer"); }
    void drawTexrectBatch() override { calls.push_back("drawTexrectBatch"); }

    // Triangles drawn so far (flushed batches, then the pending ones).
    std::vector<Triangle> allTriangles() const {
        std::vector<Triangle> all;
        for (const auto& batch : flushedBatches)
            all.insert(all.end(), batch.begin(), batch.end());
        all.insert(all.end(), pendingTriangles.begin(), pendingTriangles.end());
        return all;
    }
    // The slots of every triangle, flushed or pending, in order.
    std::vector<std::array<u32, 3>> triangleSlots() const {
        std::vector<std::array<u32, 3>> slots;
        for (const Triangle& t : allTriangles())
            slots.push_back({t.a, t.b, t.c});
        return slots;
    }

  private:
    static std::vector<TransformedVertex> dmaCopy(u32 count) {
        const auto& dma = vertexArrays.dmaVertices;
        const size_t n = count < dma.size() ? count : dma.size();
        return std::vector<TransformedVertex>(dma.begin(),
                                              dma.begin() + static_cast<std::ptrdiff_t>(n));
    }
};

} // namespace testsupport
