// Vertex loaders and the single and four-wide vertex pipelines.
#include "core/VertexPipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/CommandTable.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/Log.h"
#include "core/Microcode.h"
#include "core/RdpState.h"
#include "core/SettingsRecord.h"
#include "core/VertexBuffers.h"
#include "core/VideoInterfaceState.h"

namespace {

// Decodes N64 vertex records into the shared vertex slots and turns them in place into lit
// clip-space vertices. Each loader checks its slot range, copies the records out of RDRAM and
// fills the slots; all but transformVertexRange, which does positions only, then hand the range to
// runPipeline, which works in fours where it can. Working in place makes order matter: x, y and z
// hold model coordinates until the transform replaces them, and lighting comes after that.
// Matrices, lights and mode bits come from this shared state as it stands at the load, so they
// must be set before the vertex command.
GeometryState& gs = geometryState;

using f32x4 = f32 __attribute__((vector_size(16)));
using s32x4 = s32 __attribute__((vector_size(16)));

// What every vertex of one load shares; read once per pipeline call.
struct PipelineSetup {
    bool lighting;
    bool positional;
    bool proximity;
    bool texgen;
    bool texgenLinear;
    bool hwLighting;
    bool type13;
    // Texture generation then writes alpha from a table instead of s and t.
    bool type23;
    bool screenAdjust;
    // Scales w along with x, so x/w keeps its value and y/w and z/w are divided by the scale
    // instead.
    bool adjustW;
    f32 adjustScale;
};

// Takes one snapshot of modes and settings, so every vertex of a pipeline call follows the same
// branches. Build it after the state is final; later changes to geometryMode do not reach it.
PipelineSetup pipelineSetup() {
    PipelineSetup p;
    const u32 mode = gs.geometryMode;
    p.lighting = (mode & GEOMETRY_MODE_LIGHTING) != 0;
    p.positional = (mode & GEOMETRY_MODE_POSITIONAL_LIGHTING) != 0;
    p.proximity = (mode & GEOMETRY_MODE_PROXIMITY_LIGHTS) != 0;
    p.texgen = (mode & GEOMETRY_MODE_TEXGEN) != 0;
    p.texgenLinear = (mode & GEOMETRY_MODE_TEXGEN_LINEAR) != 0;
    p.hwLighting =
        currentSettings.generalEmulation.enableHWLighting != 0 && commandTable.hwLightingSupported;
    p.type13 = type13Microcode;
    p.type23 = commandTable.currentMicrocode != nullptr &&
               commandTable.currentMicrocode->type == MICROCODE_F3DFLX;
    // The adjustment applies only while the colour image is wider than about 98% of the video
    // width: at a width of 320, an image 320 wide is adjusted and one 256 wide is not.
    p.screenAdjust =
        screenAdjust.adjustScreen && viState.width * 98 / 100 < rdpState.colorImage.width;
    p.adjustW = gs.projection[3][2] == -1.0f;
    p.adjustScale = screenAdjust.adjustScale;
    return p;
}

// The loaders use this to decide whether r, g and b receive the raw normal, and lightDirectional
// uses it to decide whether to read them as one. Both must get the same answer within a load.
bool hardwareLighting() {
    return currentSettings.generalEmulation.enableHWLighting != 0 &&
           commandTable.hwLightingSupported;
}

const f32 (&topModelView())[4][4] {
    return gs.modelView[gs.modelViewIndex];
}

// The result serves both as the number of lights to loop over and as the index of the ambient
// colour, which sits right after them. Capping it at LIGHT_ENTRIES - 1 keeps that ambient index
// below LIGHT_ENTRIES.
u32 lightCountInRange() {
    return gs.numLights < LIGHT_ENTRIES - 1 ? gs.numLights : LIGHT_ENTRIES - 1;
}

// Scales the vector to length 1, so (3, 0, 4) becomes (0.6, 0, 0.8). The sum is taken in f64 so
// that squares of large or tiny f32 values neither overflow nor vanish. A zero vector is left as
// it is, which avoids a division by zero.
void normalize3(f32& x, f32& y, f32& z) {
    const f64 lengthSquared =
        static_cast<f64>(x) * x + static_cast<f64>(y) * y + static_cast<f64>(z) * z;
    if (lengthSquared == 0.0)
        return;
    const f64 length = std::sqrt(lengthSquared);
    x = static_cast<f32>(x / length);
    y = static_cast<f32>(y / length);
    z = static_cast<f32>(z / length);
}

// Sets one bit for each plane the vertex lies outside. The x and y tests are strict, so a vertex
// exactly on a plane counts as inside: with w = 1, x = 1 sets nothing and x = 2 sets
// CLIP_POSITIVE_X. A negative w can set both bits of an axis, as x = 0 with w = -1 does.
u8 clipCode(f32 x, f32 y, f32 w) {
    u8 clip = 0;
    if (x > w)
        clip |= CLIP_POSITIVE_X;
    if (x < -w)
        clip |= CLIP_NEGATIVE_X;
    if (y > w)
        clip |= CLIP_POSITIVE_Y;
    if (y < -w)
        clip |= CLIP_NEGATIVE_Y;
    if (w < 0.01f)
        clip |= CLIP_W;
    return clip;
}

// The position part of the pipeline for one vertex: clip position, screen adjust,
// viewport flips and the vertex offset.
void transformPosition(TransformedVertex& v, const PipelineSetup& p) {
    const f32(&c)[4][4] = gs.combined;
    // The inputs are copied first because v.x, v.y and v.z are overwritten below. The matrix takes
    // row vectors, so row 3 holds the translation.
    const f32 x = v.x, y = v.y, z = v.z;
    f32 cx = x * c[0][0] + y * c[1][0] + z * c[2][0] + c[3][0];
    const f32 cy = x * c[0][1] + y * c[1][1] + z * c[2][1] + c[3][1];
    const f32 cz = x * c[0][2] + y * c[1][2] + z * c[2][2] + c[3][2];
    f32 cw = x * c[0][3] + y * c[1][3] + z * c[2][3] + c[3][3];
    if (p.screenAdjust) {
        cx *= p.adjustScale;
        if (p.adjustW)
            cw *= p.adjustScale;
    }
    v.x = gs.viewport.vscale[0] < 0.0f ? -cx : cx;
    v.y = gs.viewport.vscale[1] < 0.0f ? -cy : cy;
    v.z = cz;
    v.w = cw;
    v.modify = 0;
    // Adds the clip-space position of slot 0, w included, so slot 0 must have been transformed
    // before the vertices that build on it.
    if (gs.vertexOffsetMode != 0) {
        const TransformedVertex& origin = vertexArrays.vertices[0];
        v.x += origin.x;
        v.y += origin.y;
        v.z += origin.z;
        v.w += origin.w;
    }
}

void textureGeneration(TransformedVertex& v, const PipelineSetup& p) {
    // This form leaves s and t alone and looks alpha up by the angle to the first look-at vector.
    // A dot product of 0.5 gives index 64 and reads the byte at table + 192; -0.5 reads table +
    // 64.
    if (p.type23) {
        const f32 x = dot3(v.nx, v.ny, v.nz, gs.transformedLookAt[0]);
        const s16 index = static_cast<s16>(truncateToInt32(x * 128.0f));
        // Widening through s32 keeps the sign, so a negative index wraps in the u32 addition and
        // acts as a subtraction.
        v.a = rdram().read8(gs.texgenAlphaTable + 128 + static_cast<u32>(static_cast<s32>(index))) /
              255.0f;
        return;
    }
    f32 x, y;
    // With look-at vectors the model-space normal is projected on them directly. Without them it
    // is rotated by the model-view matrix and normalized, since that matrix may also scale.
    if (gs.lookAtEnabled != 0) {
        x = dot3(v.nx, v.ny, v.nz, gs.transformedLookAt[0]);
        y = dot3(v.nx, v.ny, v.nz, gs.transformedLookAt[1]);
    } else {
        const f32(&m)[4][4] = topModelView();
        x = v.nx * m[0][0] + v.ny * m[1][0] + v.nz * m[2][0];
        y = v.nx * m[0][1] + v.ny * m[1][1] + v.nz * m[2][1];
        f32 z = v.nx * m[0][2] + v.ny * m[1][2] + v.nz * m[2][2];
        normalize3(x, y, z);
    }
    // Both forms map -1, 0 and 1 to 0, 512 and 1024; this one is even in the angle, the other in
    // the cosine. The clamp is needed because acos gives NaN for an argument that rounding has
    // pushed past 1.
    if (p.texgenLinear) {
        v.s = std::acos(-std::clamp(x, -1.0f, 1.0f)) * 325.9493f;
        v.t = std::acos(-std::clamp(y, -1.0f, 1.0f)) * 325.9493f;
    } else {
        v.s = (x + 1.0f) * 512.0f;
        v.t = (y + 1.0f) * 512.0f;
    }
}

// Lighting and texture-coordinate generation for one vertex, the directional lighting
// excepted when the four-wide form has done it.
void lightVertex(TransformedVertex& v, const ModelPosition& model, const PipelineSetup& p,
                 bool directionalDone) {
    // Without lighting the colour from the record stays and only proximity lights may add to it.
    // Texture generation is skipped too, as the slot then holds no fresh normal.
    if (!p.lighting) {
        if (p.proximity)
            applyProximityLights(v);
        else
            v.lightCount = 0;
        return;
    }
    // Tested before the positional flag, because the mixed type-13 form reads that mode bit itself
    // to weigh its point terms.
    if (p.type13) {
        if (gs.pointLightMode != 0)
            lightTableNormalMixed(v);
        else
            lightTableNormalPoint(v);
    } else if (p.positional) {
        lightPositional(v, model);
    } else if (!directionalDone) {
        lightDirectional(v);
    }
    // Comes after the base lighting, which the proximity lights add to.
    if (p.proximity)
        applyProximityLights(v);
    if (p.texgen)
        textureGeneration(v, p);
}

// The model position is saved first because transformPosition replaces it with clip coordinates,
// while positional lighting still needs it. The clip code comes after the transform so that it
// sees the screen adjust, flips and offset.
void processOne(TransformedVertex& v, const PipelineSetup& p) {
    const ModelPosition model{v.x, v.y, v.z};
    transformPosition(v, p);
    v.clip = clipCode(v.x, v.y, v.w);
    lightVertex(v, model, p, false);
}

f32x4 splat(f32 value) {
    return f32x4{value, value, value, value};
}

// Directional lighting without hardware lighting, on four vertices at once.
void lightDirectionalSoftware4(TransformedVertex* v) {
    // Regroups the normals by axis, one vertex per lane, so that each light is worked out for four
    // vertices at once.
    const f32x4 nx = {v[0].nx, v[1].nx, v[2].nx, v[3].nx};
    const f32x4 ny = {v[0].ny, v[1].ny, v[2].ny, v[3].ny};
    const f32x4 nz = {v[0].nz, v[1].nz, v[2].nz, v[3].nz};
    const u32 lights = lightCountInRange();
    const f32(&ambient)[3] = gs.lightColor[lights];
    f32x4 r = splat(ambient[0]), g = splat(ambient[1]), b = splat(ambient[2]);
    const f32x4 zero = splat(0.0f);
    for (u32 i = 0; i < lights; ++i) {
        const f32(&d)[3] = gs.transformedLightDirection[i];
        const f32x4 dot = nx * d[0] + ny * d[1] + nz * d[2];
        const s32x4 lit = dot > zero;
        const f32(&color)[3] = gs.lightColor[i];
        // Lanes facing away add nothing; adding 0 leaves the sum as it was.
        r += lit ? dot * color[0] : zero;
        g += lit ? dot * color[1] : zero;
        b += lit ? dot * color[2] : zero;
    }
    const f32x4 one = splat(1.0f);
    // As std::min(c, 1.0f): 1 only where 1 < c.
    r = one < r ? one : r;
    g = one < g ? one : g;
    b = one < b ? one : b;
    for (int l = 0; l < 4; ++l) {
        v[l].r = r[l];
        v[l].g = g[l];
        v[l].b = b[l];
        v[l].lightCount = 0;
    }
}

// Gives four vertices the steps of processOne, so a change to either must be made in both. All
// four lanes read slot 0 before any result is stored, so with the vertex offset on, callers must
// keep slot 0 out of the batch.
void processFour(TransformedVertex* v, const PipelineSetup& p) {
    const f32(&c)[4][4] = gs.combined;
    const f32x4 x = {v[0].x, v[1].x, v[2].x, v[3].x};
    const f32x4 y = {v[0].y, v[1].y, v[2].y, v[3].y};
    const f32x4 z = {v[0].z, v[1].z, v[2].z, v[3].z};
    // Kept for positional lighting, since the slots are overwritten with clip coordinates before
    // it runs.
    ModelPosition model[4];
    for (int l = 0; l < 4; ++l)
        model[l] = {x[l], y[l], z[l]};
    f32x4 cx = x * c[0][0] + y * c[1][0] + z * c[2][0] + c[3][0];
    f32x4 cy = x * c[0][1] + y * c[1][1] + z * c[2][1] + c[3][1];
    f32x4 cz = x * c[0][2] + y * c[1][2] + z * c[2][2] + c[3][2];
    f32x4 cw = x * c[0][3] + y * c[1][3] + z * c[2][3] + c[3][3];
    if (p.screenAdjust) {
        cx *= p.adjustScale;
        if (p.adjustW)
            cw *= p.adjustScale;
    }
    if (gs.viewport.vscale[0] < 0.0f)
        cx = -cx;
    if (gs.viewport.vscale[1] < 0.0f)
        cy = -cy;
    if (gs.vertexOffsetMode != 0) {
        const TransformedVertex& origin = vertexArrays.vertices[0];
        cx += origin.x;
        cy += origin.y;
        cz += origin.z;
        cw += origin.w;
    }
    // A vector comparison gives all ones in a lane that passes and zero in one that fails, so the
    // AND leaves either the plane's bit or nothing.
    const s32x4 clip = ((cx > cw) & CLIP_POSITIVE_X) | ((cx < -cw) & CLIP_NEGATIVE_X) |
                       ((cy > cw) & CLIP_POSITIVE_Y) | ((cy < -cw) & CLIP_NEGATIVE_Y) |
                       ((cw < splat(0.01f)) & CLIP_W);
    for (int l = 0; l < 4; ++l) {
        v[l].x = cx[l];
        v[l].y = cy[l];
        v[l].z = cz[l];
        v[l].w = cw[l];
        v[l].modify = 0;
        v[l].clip = static_cast<u8>(clip[l]);
    }
    // Must match the order of choice in lightVertex, which then skips the directional step.
    // Running that step twice with hardware lighting would rotate the normal in r, g and b a
    // second time.
    const bool directional = p.lighting && !p.type13 && !p.positional;
    if (directional)
        lightDirectional4(v);
    for (int l = 0; l < 4; ++l)
        lightVertex(v[l], model[l], p, directional);
}

// --- loading ---

bool slotRangeValid(s32 first, s32 count) {
    // The sum is taken in 64 bits so that a large first and count cannot overflow past the test.
    // First 78 with count 2 is accepted and with count 3 refused. The loaders' stack buffers hold
    // VERTEX_SLOTS records and rely on this check.
    if (first >= 0 && count >= 0 &&
        static_cast<s64>(first) + count <= static_cast<s64>(VERTEX_SLOTS))
        return true;
    logMessage(LOG_LEVEL_ERROR, "Using Vertex outside buffer v0=%i, n=%i\n", first, count);
    return false;
}

// Copies the N64 bytes of count records of the given size; false (nothing read)
// when they do not fit below rdramAddressMask.
bool readRecords(u32 offset, u32 count, u32 size, u8* destination, const char* what) {
    // Callers have already limited count to VERTEX_SLOTS, so the product stays small and within
    // their buffers.
    const u32 bytes = count * size;
    if (!rdramBlockFits(offset, bytes)) {
        // One budget of reports shared by all loaders for the whole run. Once it is used up, bad
        // blocks are still skipped, but silently.
        static int reportsLeft = 16;
        if (reportsLeft > 0) {
            --reportsLeft;
            logMessage(LOG_LEVEL_ERROR,
                       "%s at RDRAM 0x%08x (%u bytes) does not fit in RDRAM; skipped\n", what,
                       offset, bytes);
        }
        return false;
    }
    return rdram().readBytes(offset, destination, bytes);
}

// Reads a big-endian signed halfword: bytes 0xFF, 0xFE give -2.
s16 half(const u8* p) {
    return static_cast<s16>(p[0] << 8 | p[1]);
}

// Brings light and look-at directions up to date before the pipeline reads them, and only when
// they are marked as changed. With lighting off it returns without touching the marks, so the work
// waits for the next lit load.
void prepareLights(bool lookAtToo) {
    if ((gs.geometryMode & GEOMETRY_MODE_LIGHTING) == 0)
        return;
    if ((gs.changed & GEOMETRY_CHANGED_LIGHTS) != 0)
        transformLightDirections();
    if (lookAtToo && (gs.geometryMode & GEOMETRY_MODE_TEXGEN) != 0 &&
        (gs.changed & GEOMETRY_CHANGED_LOOKAT) != 0)
        transformLookAt();
}

void runPipeline(u32 first, u32 count) {
    // Must come before any vertex is processed, since the transforms read gs.combined directly.
    updateCombinedMatrix();
    const PipelineSetup p = pipelineSetup();
    u32 i = 0;
    // With the vertex offset, slot 0 feeds the slots after it, so a batch that
    // holds slot 0 goes one by one.
    if (gs.vertexOffsetMode != 0 && first == 0)
        for (; i < count && i < 4; ++i)
            processOne(vertexArrays.vertices[first + i], p);
    // Ten vertices go as two fours and two singles. If the loop above has taken the first four,
    // one four and two singles remain.
    for (; i + 4 <= count; i += 4)
        processFour(&vertexArrays.vertices[first + i], p);
    for (; i < count; ++i)
        processOne(vertexArrays.vertices[first + i], p);
}

// Colour bytes, or the normal when lit (and the raw normal for hardware lighting).
void storeColorOrNormal(TransformedVertex& v, const u8* c, bool lit, bool rawNormal) {
    if (lit) {
        // Signed bytes become components with 127 as 1.0, so 0x81 gives -1.0 and 0x80 slightly
        // less than -1.
        v.nx = static_cast<s8>(c[0]) / 127.0f;
        v.ny = static_cast<s8>(c[1]) / 127.0f;
        v.nz = static_cast<s8>(c[2]) / 127.0f;
        // Hardware lighting needs no scaling here, since lightDirectional normalizes after
        // rotating. Otherwise r, g and b keep their old values until the lighting step writes
        // them.
        if (rawNormal) {
            v.r = static_cast<s8>(c[0]);
            v.g = static_cast<s8>(c[1]);
            v.b = static_cast<s8>(c[2]);
        }
    } else {
        v.r = c[0] / 255.0f;
        v.g = c[1] / 255.0f;
        v.b = c[2] / 255.0f;
    }
    v.a = c[3] / 255.0f;
}

// Positions are signed integers taken over unscaled. w is not set here; the transform writes it.
void storePosition(TransformedVertex& v, const u8* p) {
    v.x = half(p);
    v.y = half(p + 2);
    v.z = half(p + 4);
}

} // namespace

void lightDirectional(TransformedVertex& v) {
    // Here r, g and b come in as the raw normal and leave as the rotated unit normal, not as a
    // colour. The light count stored with them is what sets this form apart from the software
    // forms, which store 0.
    if (hardwareLighting()) {
        const f32(&m)[4][4] = topModelView();
        f32 r = v.r * m[0][0] + v.g * m[1][0] + v.b * m[2][0];
        f32 g = v.r * m[0][1] + v.g * m[1][1] + v.b * m[2][1];
        f32 b = v.r * m[0][2] + v.g * m[1][2] + v.b * m[2][2];
        normalize3(r, g, b);
        v.r = r;
        v.g = g;
        v.b = b;
        v.lightCount = static_cast<u8>(gs.numLights);
        return;
    }
    const u32 lights = lightCountInRange();
    // The sum starts from the ambient colour. With ambient 0.2, a light of 0.5 at a dot product of
    // 0.8 raises the channel to 0.6; lights behind the surface add nothing.
    f32 r = gs.lightColor[lights][0], g = gs.lightColor[lights][1], b = gs.lightColor[lights][2];
    for (u32 i = 0; i < lights; ++i) {
        const f32 dot = dot3(v.nx, v.ny, v.nz, gs.transformedLightDirection[i]);
        if (dot > 0.0f) {
            r += dot * gs.lightColor[i][0];
            g += dot * gs.lightColor[i][1];
            b += dot * gs.lightColor[i][2];
        }
    }
    v.r = std::min(r, 1.0f);
    v.g = std::min(g, 1.0f);
    v.b = std::min(b, 1.0f);
    v.lightCount = 0;
}

void lightDirectional4(TransformedVertex* v) {
    if (hardwareLighting()) {
        for (int l = 0; l < 4; ++l)
            lightDirectional(v[l]);
        return;
    }
    lightDirectionalSoftware4(v);
}

// Works on the position before the transform, so the caller must pass the saved model position and
// not the slot's x, y and z. It replaces r, g and b and always lights in software.
void lightPositional(TransformedVertex& v, const ModelPosition& model) {
    const f32(&m)[4][4] = topModelView();
    const u32 lights = lightCountInRange();
    f32 r = gs.lightColor[lights][0], g = gs.lightColor[lights][1], b = gs.lightColor[lights][2];
    v.lightCount = 0;
    const f32 ex = model.x * m[0][0] + model.y * m[1][0] + model.z * m[2][0] + m[3][0];
    const f32 ey = model.x * m[0][1] + model.y * m[1][1] + model.z * m[2][1] + m[3][1];
    const f32 ez = model.x * m[0][2] + model.y * m[1][2] + model.z * m[2][2] + m[3][2];
    for (u32 i = 0; i < lights; ++i) {
        f32 k;
        // A constant attenuation of zero marks a directional light, so both kinds can share one
        // list.
        if (gs.lightConstantAttenuation[i] == 0.0f) {
            k = dot3(v.nx, v.ny, v.nz, gs.transformedLightDirection[i]);
        } else {
            const f32 dx = gs.lightPosition[i][0] - ex;
            const f32 dy = gs.lightPosition[i][1] - ey;
            const f32 dz = gs.lightPosition[i][2] - ez;
            // The z difference counts twice in the squared distance: an offset of (1, 0, 2) gives
            // 3, not the square root of 5.
            const f32 distance = std::sqrt(dx * dx + dy * dy + 2.0f * dz * dz);
            if (distance == 0.0f)
                continue; // a light at the vertex has no direction
            // Multiplies by the transposed rotation to bring the offset back to model space, where
            // the vertex normal is.
            const f32 rotated[3] = {m[0][0] * dx + m[0][1] * dy + m[0][2] * dz,
                                    m[1][0] * dx + m[1][1] * dy + m[1][2] * dz,
                                    m[2][0] * dx + m[2][1] * dy + m[2][2] * dz};
            // Each axis is scaled by 4 and clamped on its own, so this is not a unit vector: 0.1
            // of the distance along an axis gives 0.4, and anything from a quarter up gives 1.
            f32 direction[3];
            for (int c = 0; c < 3; ++c)
                direction[c] = std::clamp(4.0f * rotated[c] / distance, -1.0f, 1.0f);
            const f32 f = std::floor(distance);
            // At a floored distance of 256, a quadratic factor of 8 adds 1 and a linear factor of
            // 64 adds 0.5, so the light is divided by 2.5. The final 1 leaves a light with both
            // factors zero undimmed.
            const f32 attenuation = (f * f * gs.lightQuadraticAttenuation[i] * 0.125f +
                                     f * gs.lightLinearAttenuation[i] * 2.0f) /
                                        65536.0f +
                                    1.0f;
            k = std::clamp(dot3(v.nx, v.ny, v.nz, direction), -1.0f, 1.0f) / attenuation;
        }
        if (k > 0.0f) {
            r += k * gs.lightColor[i][0];
            g += k * gs.lightColor[i][1];
            b += k * gs.lightColor[i][2];
        }
    }
    v.r = std::min(r, 1.0f);
    v.g = std::min(g, 1.0f);
    v.b = std::min(b, 1.0f);
}

void lightPositional4(TransformedVertex* v, const ModelPosition* model) {
    for (int l = 0; l < 4; ++l)
        lightPositional(v[l], model[l]);
}

namespace {

// The point terms of the type-13 lighting, added to c.
void addTableNormalPointTerms(const TransformedVertex& v, f32 (&c)[3], bool weighByDirection) {
    // Signed, so that with no light or one light the loop below starts under zero and does not
    // run. The last light is left out on purpose of its role: the mixed form adds it as a
    // directional light.
    const s32 lights = static_cast<s32>(lightCountInRange());
    const f32* offset = &gs.pointLightParams[8];
    const f32* scale = &gs.pointLightParams[12];
    const f32 position[3] = {v.x, v.y, v.z};
    for (s32 j = lights - 2; j >= 0; --j) {
        f32 lengthSquared = 0.0f;
        for (int axis = 0; axis < 3; ++axis) {
            // Offset and scale bring the slot's position, already in clip coordinates during a
            // pipeline run, into the space of the light positions.
            const f32 d = (position[axis] + offset[axis]) * scale[axis] - gs.lightPosition[j][axis];
            lengthSquared += d * d;
        }
        const f32 denominator = lengthSquared * 2.0f / 65536.0f;
        // A squared distance of 65536 gives a denominator of 2, so a constant attenuation of 1
        // yields 0.5. At distance zero the light counts in full instead of dividing by zero.
        f32 k = denominator != 0.0f ? std::min(gs.lightConstantAttenuation[j] / denominator, 1.0f)
                                    : 1.0f;
        // Only the upper end is limited: a normal facing away makes k negative, and the test below
        // then drops the light.
        if (weighByDirection)
            k *= std::min(dot3(v.nx, v.ny, v.nz, gs.transformedLightDirection[j]), 1.0f);
        if (k > 0.0f)
            for (int ch = 0; ch < 3; ++ch)
                c[ch] += k * gs.lightColor[j][ch];
    }
}

// Multiplies the record's own colour by the light instead of replacing it, so r, g and b must hold
// that colour on entry.
void modulate(TransformedVertex& v, const f32 (&c)[3]) {
    v.r *= std::min(c[0], 1.0f);
    v.g *= std::min(c[1], 1.0f);
    v.b *= std::min(c[2], 1.0f);
    v.lightCount = 0;
}

} // namespace

void lightTableNormalPoint(TransformedVertex& v) {
    // Vertices with the top flag bit set keep their record colour unlit. That bit lies in record
    // byte 6, so it does not clash with the normal's z in byte 7.
    if ((static_cast<u16>(v.vertexFlags) & 0x8000) != 0)
        return;
    const u32 lights = lightCountInRange();
    f32 c[3] = {gs.lightColor[lights][0], gs.lightColor[lights][1], gs.lightColor[lights][2]};
    addTableNormalPointTerms(v, c, false);
    modulate(v, c);
}

void lightTableNormalPoint4(TransformedVertex* v) {
    for (int l = 0; l < 4; ++l)
        lightTableNormalPoint(v[l]);
}

void lightTableNormalMixed(TransformedVertex& v) {
    if ((static_cast<u16>(v.vertexFlags) & 0x8000) != 0)
        return;
    const u32 lights = lightCountInRange();
    f32 c[3] = {gs.lightColor[lights][0], gs.lightColor[lights][1], gs.lightColor[lights][2]};
    // The last light before the ambient entry is purely directional; the point terms cover the
    // ones below it.
    if (lights >= 1) {
        const f32 dot = dot3(v.nx, v.ny, v.nz, gs.transformedLightDirection[lights - 1]);
        if (dot > 0.0f)
            for (int ch = 0; ch < 3; ++ch)
                c[ch] += std::min(dot, 1.0f) * gs.lightColor[lights - 1][ch];
    }
    // With the positional bit set, each point term is also weighed by the angle to its light;
    // without it, distance alone counts.
    addTableNormalPointTerms(v, c, (gs.geometryMode & GEOMETRY_MODE_POSITIONAL_LIGHTING) != 0);
    modulate(v, c);
}

void lightTableNormalMixed4(TransformedVertex* v) {
    for (int l = 0; l < 4; ++l)
        lightTableNormalMixed(v[l]);
}

void applyProximityLights(TransformedVertex& v) {
    // Entries 2 to 9 are always examined, whatever numLights says; a negative radius switches an
    // entry off.
    for (u32 i = 2; i <= 9; ++i) {
        const f32 radius = gs.lightConstantAttenuation[i];
        if (radius < 0.0f)
            continue;
        // The distance is the sum of the axis differences, not the straight line. With radius 100
        // and a sum of 60, d is -40, and a linear factor of 0.01 gives an intensity of 0.4.
        const f32 d = std::fabs(gs.lightPosition[i][0] - v.x) +
                      std::fabs(gs.lightPosition[i][1] - v.y) +
                      std::fabs(gs.lightPosition[i][2] - v.z) - radius;
        if (d < 0.0f) {
            const f32 intensity = -d * gs.lightLinearAttenuation[i];
            v.r += intensity * gs.lightColor[i][0];
            v.g += intensity * gs.lightColor[i][1];
            v.b += intensity * gs.lightColor[i][2];
        }
    }
    v.r = std::min(v.r, 1.0f);
    v.g = std::min(v.g, 1.0f);
    v.b = std::min(v.b, 1.0f);
    v.lightCount = 0;
}

void applyProximityLights4(TransformedVertex* v) {
    for (int l = 0; l < 4; ++l)
        applyProximityLights(v[l]);
}

void processVertex(u32 slot) {
    // The limit here is the whole array of 256, not the 80 slots open to the loaders. The slot
    // must already hold model coordinates and, for lighting, its normal.
    if (slot >= VERTEX_BUFFER_SIZE)
        return;
    updateCombinedMatrix();
    processOne(vertexArrays.vertices[slot], pipelineSetup());
}

void processVertex4(u32 slot) {
    if (slot + 4 > VERTEX_BUFFER_SIZE)
        return;
    updateCombinedMatrix();
    const PipelineSetup p = pipelineSetup();
    // Slot 0 has to be finished before slots 1 to 3 can add its position.
    if (gs.vertexOffsetMode != 0 && slot == 0) {
        for (u32 l = 0; l < 4; ++l)
            processOne(vertexArrays.vertices[l], p);
        return;
    }
    processFour(&vertexArrays.vertices[slot], p);
}

// Bytes 0 to 5 of a record are the position, 8 to 11 the texture coordinates and 12 to 15 the
// colour or normal. The slots stay untouched if the range or the read fails.
void loadVertices(s32 count, u32 address, s32 first) {
    if (!slotRangeValid(first, count))
        return;
    u8 records[VERTEX_SLOTS * STANDARD_VERTEX_SIZE];
    const u32 n = static_cast<u32>(count), f = static_cast<u32>(first);
    if (!readRecords(translateSegmentedAddress(address), n, STANDARD_VERTEX_SIZE, records,
                     "Vertices"))
        return;
    prepareLights(true);
    const bool lit = (gs.geometryMode & GEOMETRY_MODE_LIGHTING) != 0;
    const bool rawNormal = lit && hardwareLighting();
    for (u32 i = 0; i < n; ++i) {
        const u8* record = records + i * STANDARD_VERTEX_SIZE;
        TransformedVertex& v = vertexArrays.vertices[f + i];
        storePosition(v, record);
        // Texture coordinates have five fraction bits, so 0x0040 becomes 2.0.
        v.s = half(record + 8) / 32.0f;
        v.t = half(record + 10) / 32.0f;
        storeColorOrNormal(v, record + 12, lit, rawNormal);
    }
    runPipeline(f, n);
}

void loadColorIndexedVertices(s32 count, u32 address, s32 first) {
    if (!slotRangeValid(first, count))
        return;
    u8 records[VERTEX_SLOTS * COLOR_INDEXED_VERTEX_SIZE];
    const u32 n = static_cast<u32>(count), f = static_cast<u32>(first);
    if (!readRecords(translateSegmentedAddress(address), n, COLOR_INDEXED_VERTEX_SIZE, records,
                     "Vertices"))
        return;
    prepareLights(true);
    const bool lit = (gs.geometryMode & GEOMETRY_MODE_LIGHTING) != 0;
    const bool rawNormal = lit && hardwareLighting();
    const EmulatedMemory memory = rdram();
    for (u32 i = 0; i < n; ++i) {
        const u8* record = records + i * COLOR_INDEXED_VERTEX_SIZE;
        TransformedVertex& v = vertexArrays.vertices[f + i];
        storePosition(v, record);
        v.s = half(record + 8) / 32.0f;
        v.t = half(record + 10) / 32.0f;
        u8 color[4] = {};
        // An entry outside RDRAM reads as zero (the checked view logs it).
        memory.readBytes(gs.colorBaseAddress + record[7], color, 4);
        storeColorOrNormal(v, color, lit, rawNormal);
    }
    runPipeline(f, n);
}

void loadCompactVertices(s32 count, u32 address, s32 first) {
    if (!slotRangeValid(first, count))
        return;
    u8 records[VERTEX_SLOTS * COMPACT_VERTEX_SIZE];
    const u32 n = static_cast<u32>(count), f = static_cast<u32>(first);
    // The offset is added after the segment translation: a sum past RDRAM is refused, not
    // wrapped round to the start.
    const u64 sum = static_cast<u64>(translateSegmentedAddress(address)) + gs.vertexAddressOffset;
    // Saturates the 64-bit sum: 0xFFFFFFF0 plus 0x20 becomes 0xFFFFFFFF instead of 0x10.
    const u32 offset = static_cast<u32>(std::min<u64>(sum, UINT32_MAX));
    if (!readRecords(offset, n, COMPACT_VERTEX_SIZE, records, "Vertices"))
        return;
    // These records carry no texture coordinates, so s and t keep what the slot held before.
    for (u32 i = 0; i < n; ++i) {
        const u8* record = records + i * COMPACT_VERTEX_SIZE;
        TransformedVertex& v = vertexArrays.vertices[f + i];
        storePosition(v, record);
        v.r = record[6] / 255.0f;
        v.g = record[7] / 255.0f;
        v.b = record[8] / 255.0f;
        v.a = record[9] / 255.0f;
    }
    runPipeline(f, n);
}

void loadTableNormalVertices(s32 count, u32 address, s32 first) {
    if (!slotRangeValid(first, count))
        return;
    u8 records[VERTEX_SLOTS * STANDARD_VERTEX_SIZE];
    const u32 n = static_cast<u32>(count), f = static_cast<u32>(first);
    if (!readRecords(translateSegmentedAddress(address), n, STANDARD_VERTEX_SIZE, records,
                     "Vertices"))
        return;
    prepareLights(true);
    const bool lit = (gs.geometryMode & GEOMETRY_MODE_LIGHTING) != 0;
    const EmulatedMemory memory = rdram();
    for (u32 i = 0; i < n; ++i) {
        const u8* record = records + i * STANDARD_VERTEX_SIZE;
        TransformedVertex& v = vertexArrays.vertices[f + i];
        storePosition(v, record);
        v.s = half(record + 8) / 32.0f;
        v.t = half(record + 10) / 32.0f;
        // The colour is stored even when lit, because the type-13 lighting multiplies it. The
        // normal therefore comes from elsewhere.
        v.r = record[12] / 255.0f;
        v.g = record[13] / 255.0f;
        v.b = record[14] / 255.0f;
        v.a = record[15] / 255.0f;
        v.vertexFlags = half(record + 6);
        if (lit) {
            // The table is indexed by slot, not by place in the load: slot 5 reads x and y at
            // offsets 10 and 11. z comes from the record.
            const u32 entry = gs.normalTable + 2 * (f + i);
            v.nx = static_cast<s8>(memory.read8(entry)) / 127.0f;
            v.ny = static_cast<s8>(memory.read8(entry + 1)) / 127.0f;
            v.nz = static_cast<s8>(record[7]) / 127.0f;
        }
    }
    runPipeline(f, n);
}

void loadTexMatrixVertices(s32 count, u32 address, s32 first) {
    if (!slotRangeValid(first, count))
        return;
    u8 records[VERTEX_SLOTS * STANDARD_VERTEX_SIZE];
    const u32 n = static_cast<u32>(count), f = static_cast<u32>(first);
    if (!readRecords(translateSegmentedAddress(address), n, STANDARD_VERTEX_SIZE, records,
                     "Vertices"))
        return;
    prepareLights(true);
    const bool lit = (gs.geometryMode & GEOMETRY_MODE_LIGHTING) != 0;
    const TexCoordMatrix& m = gs.texCoordMatrix;
    for (u32 i = 0; i < n; ++i) {
        const u8* record = records + i * STANDARD_VERTEX_SIZE;
        TransformedVertex& v = vertexArrays.vertices[f + i];
        storePosition(v, record);
        const s64 s = half(record + 8), t = half(record + 10);
        // The factors are fixed point with 0x8000 as 1.0, and adding 0x8000 rounds. With m0 zero,
        // m1 = 0x4000 and s = 100, the result is 50.
        const s64 sProduct = ((t * m.m0 + s * m.m1) * 2 + 0x8000) >> 16;
        const s64 tProduct = ((s * m.m3 + t * m.m2) * 2 + 0x8000) >> 16;
        const u32 offsets = static_cast<u32>(m.offsets);
        // The offset for s is the upper half of the word and that for t the lower. The sum wraps
        // at 16 bits before the sign is applied: 50 plus 0xFFFE gives 48, or 1.5 after the
        // division.
        v.s = static_cast<s16>(
                  static_cast<u16>((static_cast<u32>(sProduct) & 0xFFFF) + (offsets >> 16))) /
              32.0f;
        v.t = static_cast<s16>(static_cast<u16>((static_cast<u32>(tProduct) & 0xFFFF) + offsets)) /
              32.0f;
        storeColorOrNormal(v, record + 12, lit, false);
    }
    runPipeline(f, n);
}

// Takes an RDRAM address with no segment translation and leaves colours, normals and texture
// coordinates in the slots as they were.
void transformVertexRange(const EmulatedMemory& memory, u32 address, s32 first, s32 count) {
    if (!slotRangeValid(first, count))
        return;
    const u32 n = static_cast<u32>(count), f = static_cast<u32>(first);
    u8 records[VERTEX_SLOTS * OBJECT_POSITION_SIZE];
    if (!memory.readBytes(address, records, n * OBJECT_POSITION_SIZE))
        return;
    updateCombinedMatrix();
    const PipelineSetup p = pipelineSetup();
    for (u32 i = 0; i < n; ++i) {
        TransformedVertex& v = vertexArrays.vertices[f + i];
        storePosition(v, records + i * OBJECT_POSITION_SIZE);
        transformPosition(v, p);
        // The flip must precede the clip code, or the positive and negative y bits would be
        // swapped.
        v.y = -v.y;
        v.clip = clipCode(v.x, v.y, v.w);
    }
}

bool loadObjectVertices(u32 positionAddress, s32 count, u32 colorAddress) {
    if (!slotRangeValid(0, count))
        return false;
    const u32 n = static_cast<u32>(count);
    u8 positions[VERTEX_SLOTS * OBJECT_POSITION_SIZE];
    u8 colors[VERTEX_SLOTS * OBJECT_COLOR_SIZE];
    // Both blocks are read before any slot is written, so a failure of either leaves the vertices
    // unchanged and returns false.
    if (!readRecords(translateSegmentedAddress(positionAddress), n, OBJECT_POSITION_SIZE, positions,
                     "Vertices") ||
        !readRecords(translateSegmentedAddress(colorAddress), n, OBJECT_COLOR_SIZE, colors,
                     "Vertex colours"))
        return false;
    prepareLights(true);
    for (u32 i = 0; i < n; ++i) {
        TransformedVertex& v = vertexArrays.vertices[i];
        storePosition(v, positions + i * OBJECT_POSITION_SIZE);
        const u8* c = colors + i * OBJECT_COLOR_SIZE;
        v.r = c[0] / 255.0f;
        v.g = c[1] / 255.0f;
        v.b = c[2] / 255.0f;
        v.a = c[3] / 255.0f;
        // These objects bring no texture coordinates; clearing them keeps those of an earlier load
        // from showing through.
        v.s = v.t = 0.0f;
    }
    runPipeline(0, n);
    return true;
}
