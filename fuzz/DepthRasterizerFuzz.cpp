// Fuzz program of the software depth renderer: triangles of any clip-space or screen vertices,
// clip codes that may disagree with them, any viewport, scissor and depth image.
//
// Input: byte 0 holds options; byte 1 the RDRAM size (4 KiB << (value % 9)); then the viewport
// (vscale x, y, z, vtrans x, y, z, x, y, width, height as big-endian float bits), the scissor
// (four big-endian 16-bit 10.2 values), the depth-image address (a word) and the depth buffer's
// width (16 bits); then up to 16 vertices of x, y, z, w (float bits), a clip byte and a modify
// byte; then up to 48 element bytes.
#include <cstdint>
#include <cstring>

#include "core/Microcode.h"
#include "framebuffer/DepthBufferRegistry.h"
#include "framebuffer/DepthRasterizer.h"
#include "fuzz/FuzzSupport.h"

namespace {

enum Option : uint8_t {
    WITH_ELEMENTS = 1, // triangles through element bytes, else vertices 3k..3k+2
    CULL_FRONT = 2,
    CULL_BACK = 4,
    NO_DEPTH_UPDATE = 8, // only measured, never drawn
};

f32 floatFrom(fuzz::InputReader& input) {
    const u32 bits = input.word();
    f32 value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

fuzz::EmulatedMemories* memories = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silencePluginLog();
    memories = new fuzz::EmulatedMemories;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputReader input(data, size);
    const uint8_t options = input.byte();
    const u32 rdramSize = fuzz::EmulatedMemories::SMALLEST_RDRAM << (input.byte() % 9);
    DepthBufferRegistry& depthBuffers = DepthBufferRegistry::instance();
    depthBuffers.current = nullptr;
    depthBuffers.deleteAll();
    memories->reset(rdramSize);

    currentSettings.frameBufferEmulation.copyDepthToRDRAM = 2;
    rdpState.otherModeL = (options & NO_DEPTH_UPDATE) != 0 ? 0 : 0x20;
    ViewportState& vp = geometryState.viewport;
    for (f32* field : {&vp.vscale[0], &vp.vscale[1], &vp.vscale[2], &vp.vtrans[0], &vp.vtrans[1],
                       &vp.vtrans[2], &vp.x, &vp.y, &vp.width, &vp.height})
        *field = floatFrom(input);
    // The scissor of an RDP command: 12-bit 10.2 values.
    RdpScissor& scissor = rdpState.scissor;
    for (f32* field : {&scissor.ulx, &scissor.uly, &scissor.lrx, &scissor.lry})
        *field = static_cast<f32>((input.byte() << 8 | input.byte()) & 0xFFF) / 4.0f;
    rdpState.depthImageAddress = input.word() & rdramAddressMask;
    EmulatedDepthBuffer* depth = depthBuffers.addBuffer();
    depth->address = rdpState.depthImageAddress;
    depth->width = (input.byte() << 8 | input.byte()) & 0x3FF;
    depthBuffers.current = depth;
    microcodeConstants = MicrocodeConstants{};
    geometryState.geometryMode =
        ((options & CULL_FRONT) != 0 ? static_cast<u32>(microcodeConstants.cullFrontBit) : 0) |
        ((options & CULL_BACK) != 0 ? static_cast<u32>(microcodeConstants.cullBackBit) : 0);

    TransformedVertex vertices[16] = {};
    u32 count = 0;
    while (count < 16 && input.left() >= 18) {
        TransformedVertex& v = vertices[count++];
        v.x = floatFrom(input);
        v.y = floatFrom(input);
        v.z = floatFrom(input);
        v.w = floatFrom(input);
        v.clip = input.byte() & 0x1F;
        const uint8_t modify = input.byte();
        v.modify =
            ((modify & 1) != 0 ? VERTEX_MODIFY_XY : 0) | ((modify & 2) != 0 ? VERTEX_MODIFY_Z : 0);
    }
    u16 elements[48] = {};
    u32 elementCount = 0;
    if ((options & WITH_ELEMENTS) != 0) {
        while (elementCount < 48 && input.left() > 0)
            elements[elementCount++] = input.byte() % 20; // some past the vertices
        rasterizeDepthTriangles(vertices, elements, elementCount, count);
    } else {
        rasterizeDepthTriangles(vertices, nullptr, count, count);
    }
    depthBuffers.current = nullptr;
    depthBuffers.deleteAll();
    return 0;
}
