// The DMEM-state microcode's vertex colours (byte, lit and selected-light forms) and its special
// effects: the sprite at a vertex, the second-matrix transform, particle updates and sprites.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/LimitedLog.h"
#include "core/Log.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/VertexBuffers.h"
#include "core/VertexPipeline.h"
#include "core/ucodes/ChunkedLists.h"
#include "core/ucodes/ChunkedState.h"
#include "core/ucodes/DmemStateFamily.h"

namespace {

GeometryState& gs = geometryState;

constexpr u32 DMEM_MODULATION = 0x158;
// The effects share this area: the particle update reads velocity entries from it, and the
// particle sprites read colour words at the same address.
constexpr u32 DMEM_NORMALS = 0x380;
constexpr u32 DMEM_LIGHT_SELECTION = 0x5B0;
constexpr u32 DMEM_FINAL_MULTIPLIER = 0x5A8;
constexpr u32 DMEM_LIGHTS = 0xB00;
constexpr u32 LIGHT_SIZE = 24;
// The light records that fit between their table's start and the end of DMEM.
constexpr u32 MAX_LIGHTS = (DMEM_SIZE - DMEM_LIGHTS) / LIGHT_SIZE;
// Hiding boxes of the particle sprites that fit between 0xC28 and the end of DMEM.
constexpr u32 DMEM_HIDING_BOXES = 0xC28;
// A box takes 16 bytes, so the 984 bytes from 0xC28 to the end of the 4 KB DMEM hold 61 whole
// boxes.
constexpr u32 MAX_HIDING_BOXES = (DMEM_SIZE - DMEM_HIDING_BOXES) / 16;
// A particle respawns at most this often in one update, however long the time step.
constexpr u32 MAX_RESPAWNS = 16;

LimitedLog report(32);

u8 byteOf(u32 word, u32 channel) {
    return static_cast<u8>(word >> (24 - 8 * channel));
}
// The value is cut to 8 bits, not clamped: 256 would be stored as 0. Sums that can pass 255 go
// through saturate first.
u32 withByte(u32 word, u32 channel, u32 value) {
    const u32 shift = 24 - 8 * channel;
    return (word & ~(0xFFu << shift)) | (value & 0xFF) << shift;
}
u32 saturate(u32 value) {
    return std::min(value, 255u);
}

struct ColorJob {
    u32 input; // DMEM address of the input words
    u32 count; // vertices
    EmulatedMemory data = dmem();
    u32 in(u32 v) const { return data.read32(input + 4 * v); }
    // Two modulation words serve the whole run, the first for even vertices and the second for odd
    // ones.
    u32 mod(u32 v) const { return data.read32(DMEM_MODULATION + 4 * (v & 1)); }
    u32 out(u32 v) const { return data.read32(DMEM_COLOR_OUTPUT + 4 * v); }
    void setOut(u32 v, u32 word) const { data.write32(DMEM_COLOR_OUTPUT + 4 * v, word); }
};

ColorJob colorJob(u32 w0, u32 w1) {
    ColorJob job;
    job.input = (w0 >> 8) & 0xFFF;
    job.count = (w1 >> 24) & 0x7F;
    return job;
}

void clearOutput(const EmulatedMemory& data, u32 bytes) {
    for (u32 i = 0; i < bytes; i += 4)
        data.write32(DMEM_COLOR_OUTPUT + i, 0);
}

// The two selection bits of vertex pair p in the 64-bit value at DMEM 0x5B4:0x5B0; pairs past
// the 64 bits select nothing.
u32 selection(const EmulatedMemory& data, u32 pair) {
    // Shifting a 64-bit value by 64 or more is undefined. The largest count, 127, makes 64 pairs,
    // so pairs 32 to 63 end here.
    if (2 * pair >= 64)
        return 0;
    const u64 bits =
        u64{data.read32(DMEM_LIGHT_SELECTION + 4)} << 32 | data.read32(DMEM_LIGHT_SELECTION);
    return static_cast<u32>(bits >> (2 * pair)) & 3;
}

struct Light {
    s16 a[3], b[3];
    u32 color;
    u32 type;
    u32 attenuation;
};

Light readLight(const EmulatedMemory& data, u32 j) {
    Light l;
    const u32 at = DMEM_LIGHTS + LIGHT_SIZE * j;
    for (u32 c = 0; c < 3; ++c) {
        l.a[c] = static_cast<s16>(data.read16(at + 2 * c));
        l.b[c] = static_cast<s16>(data.read16(at + 8 + 2 * c));
    }
    l.color = data.read32(at + 16);
    // The low byte of the colour word is the light's type, so a light has no alpha of its own.
    l.type = l.color & 0xFF;
    l.attenuation = data.read32(at + 20);
    return l;
}

u32 lightCount(const EmulatedMemory& data) {
    // The count is a byte and can reach 255, far more records than lie between the table and the
    // end of DMEM.
    const u32 count = data.read8(DMEM_LIGHT_COUNT);
    if (count > MAX_LIGHTS) {
        report("Vertex colours with %u lights: only the %u inside DMEM are used\n", count,
               MAX_LIGHTS);
        return MAX_LIGHTS;
    }
    return count;
}

// The attenuation factor of a point light at a vector for the position record at DMEM address.
u32 pointFactor(const EmulatedMemory& data, u32 position, const s16 (&at)[3], u32 attenuation) {
    u64 distanceSquared = 0;
    for (u32 c = 0; c < 3; ++c) {
        // The difference wraps to 16 bits before it is squared, so points more than 32767 apart on
        // an axis count as near.
        const s16 d = static_cast<s16>(data.read16(position + 2 * c) - at[c]);
        distanceSquared += static_cast<u64>(s64{d} * d);
    }
    // The product of the RSP's multiply wraps in 64 bits.
    const u64 product = distanceSquared * ((u64{attenuation} << 16) - (u64{1} << 48));
    const u32 high = static_cast<u32>(product >> 32);
    // The factor fades from near 0xFFFF to 0 with distance. With attenuation 0xFFFFFF00, a
    // distance of 100 gives 65536 - 40 = 65496, and 4096 or more gives 0. A distance of exactly
    // zero makes the product 0, fails the 0xFFFF test and also gives 0.
    return (high >> 16) == 0xFFFF ? (high & 0xFFFF) : 0;
}

} // namespace

void computeVertexColorsBytes(u32 w0, u32 w1) {
    const ColorJob job = colorJob(w0, w1);
    // Vertices are handled in fours, so a count of 5 writes 8 outputs. The signed shift makes a
    // count of 0 give no groups; unsigned arithmetic would give a huge number.
    const s32 groups = ((static_cast<s32>(job.count) - 1) >> 2) + 1;
    for (s32 g = 0; g < groups; ++g)
        for (u32 v = 4 * static_cast<u32>(g); v < 4 * static_cast<u32>(g) + 4; ++v) {
            const u32 in = job.in(v), mod = job.mod(v);
            u32 out = 0;
            for (u32 c = 0; c < 4; ++c)
                out = withByte(out, c, (u32{byteOf(in, c)} * byteOf(mod, c)) >> 8);
            job.setOut(v, out);
        }
}

void computeVertexColorsLit(u32 w0, u32 w1) {
    const ColorJob job = colorJob(w0, w1);
    const EmulatedMemory& data = job.data;
    // This clears one pair beyond those computed below: a count of 5 clears 32 bytes while 3 pairs
    // fill 24. The zeros are also the starting sums for the lights, and they remain, alpha
    // included, when there are no lights.
    clearOutput(data, ((4 * job.count + 4) & 0xFFF8) + 8);
    const u32 lights = lightCount(data);
    const u32 pairs = (4 * job.count + 4) >> 3;
    for (u32 j = 0; j < lights; ++j) {
        const Light light = readLight(data, j);
        for (u32 p = 0; p < pairs; ++p)
            for (u32 v = 2 * p; v < 2 * p + 2; ++v) {
                const u32 in = job.in(v), mod = job.mod(v);
                u32 out = job.out(v);
                // Alpha does not add up over the lights; each pass stores the same product again.
                out = withByte(out, 3, (u32{byteOf(in, 3)} * byteOf(mod, 3)) >> 8);
                // The first three bytes are a signed normal, used by type 1. The fourth is a byte
                // offset from the position table, used by the point lights.
                const u32 normal = data.read32(DMEM_NORMALS + 4 * v);
                u32 intensity = 0, factor = 0;
                if (light.type == 1) {
                    const u32 code = selection(data, p);
                    // Bit 0 of the pair's code picks the vector for the even vertex, bit 1 for the
                    // odd one.
                    const bool useB = (v & 1) == 0 ? (code & 1) != 0 : (code & 2) != 0;
                    const s16(&vec)[3] = useB ? light.b : light.a;
                    const s32 d = (static_cast<s8>(byteOf(normal, 0)) * vec[0] +
                                   static_cast<s8>(byteOf(normal, 1)) * vec[1] +
                                   static_cast<s8>(byteOf(normal, 2)) * vec[2]) >>
                                  8;
                    // A sum with bit 15 set counts as facing away and adds no light. A normal of
                    // (127, 0, 0) against (32767, 0, 0) gives 4161409 >> 8 = 16255.
                    intensity = (d & 0x8000) != 0 ? 0 : static_cast<u32>(d) & 0xFFFF;
                } else if (light.type != 0) {
                    factor = pointFactor(data, DMEM_POSITIONS + byteOf(normal, 3), light.a,
                                         light.attenuation);
                }
                for (u32 c = 0; c < 3; ++c) {
                    const u32 lc = byteOf(light.color, c), ic = byteOf(in, c), mc = byteOf(mod, c);
                    u32 add;
                    // The shifts bring the three forms to the same byte range. With input,
                    // modulation and light at 255, type 0 adds 253, and type 1 at intensity 16255
                    // adds (65025 * 16191) >> 22 = 251. The type 1 product stays within 32 bits
                    // because intensity is at most 0x7FFF.
                    if (light.type == 0)
                        add = (mc * ic * lc) >> 16;
                    else if (light.type == 1)
                        add = (ic * mc * ((lc * intensity) >> 8)) >> 22;
                    else
                        add = (((lc * factor) >> 16) * mc * ic + 0x8000) >> 16;
                    out = withByte(out, c, saturate(byteOf(out, c) + add));
                }
                job.setOut(v, out);
            }
    }
    // The selection holds for one run: once cleared, the next run uses vector a for its vertices
    // unless new bits are written.
    data.write32(DMEM_LIGHT_SELECTION, 0);
    data.write32(DMEM_LIGHT_SELECTION + 4, 0);
}

void computeVertexColorsSelected(u32 w0, u32 w1) {
    const ColorJob job = colorJob(w0, w1);
    const EmulatedMemory& data = job.data;
    // Unlike the lit form, this covers exactly the pairs computed below: a count of 5 gives 24
    // bytes and 3 pairs.
    const u32 area = (4 * job.count + 4) & 0xFFF8;
    clearOutput(data, area);
    const u32 lights = lightCount(data);
    const u32 pairs = (4 * job.count + 4) >> 3;
    for (u32 j = 0; j < lights; ++j) {
        const Light light = readLight(data, j);
        for (u32 p = 0; p < pairs; ++p)
            for (u32 v = 2 * p; v < 2 * p + 2; ++v) {
                const u32 in = job.in(v), mod = job.mod(v);
                u32 out = job.out(v);
                out = withByte(out, 3, (u32{byteOf(in, 3)} * byteOf(mod, 3)) >> 8);
                u32 factor = 0;
                if (light.type != 0) {
                    const u32 code = selection(data, p);
                    const bool useB = (v & 1) == 0 ? (code & 1) != 0 : (code & 2) != 0;
                    // The position offsets are packed here as one byte per vertex, where the lit
                    // form takes the fourth byte of a normal word.
                    factor = pointFactor(data, DMEM_POSITIONS + data.read8(DMEM_NORMALS + v),
                                         useB ? light.b : light.a, light.attenuation);
                }
                for (u32 c = 0; c < 3; ++c) {
                    const u32 lc = byteOf(light.color, c), ic = byteOf(in, c), mc = byteOf(mod, c);
                    u32 value;
                    // Types 0 and 4 add to the sum so far, but other types replace it, so the
                    // order of the lights matters. The replacement is an average: a light part of
                    // 100 and a modulated input of 127 give 113. It cannot pass 255, so it needs
                    // no clamp.
                    if (light.type == 0)
                        value = saturate(byteOf(out, c) + ((mc * ic * lc) >> 16));
                    else if (light.type == 4)
                        value = saturate(byteOf(out, c) + ((lc * factor) >> 16));
                    else
                        value = (((lc * factor) >> 16) + ((mc * ic) >> 8)) >> 1;
                    out = withByte(out, c, value);
                }
                job.setOut(v, out);
            }
    }
    data.write32(DMEM_LIGHT_SELECTION, 0);
    data.write32(DMEM_LIGHT_SELECTION + 4, 0);
    const u32 multiplier = data.read32(DMEM_FINAL_MULTIPLIER);
    // This changes the result and is not just a shortcut: multiplying by 255 and shifting by 8
    // would turn 200 into 199.
    if (multiplier == 0xFFFFFFFF)
        return;
    for (u32 i = 0; i < area; i += 4) {
        const u32 word = data.read32(DMEM_COLOR_OUTPUT + i);
        u32 out = 0;
        for (u32 c = 0; c < 4; ++c)
            out = withByte(out, c, (u32{byteOf(word, c)} * byteOf(multiplier, c)) >> 8);
        data.write32(DMEM_COLOR_OUTPUT + i, out);
    }
}

void dmemTexGenTransform(u32 w0, u32 w1) {
    // Bit k stands for position record k and vertex slot k. The low 16 come from w0 and the high
    // 16 from w1.
    const u32 mask = (w1 & 0xFFFF0000) | (w0 & 0xFFFF);
    if (mask == 0)
        return;
    f32 saved[4][4];
    std::memcpy(saved, gs.combined, sizeof saved);
    const u32 savedChanged = gs.changed & GEOMETRY_CHANGED_MATRIX;
    // The vertex transform works with the combined matrix, so the texture-generation matrix takes
    // its place for the loop and the real one is put back afterwards.
    std::memcpy(gs.combined, chunkedState.texGenMatrixFloat, sizeof saved);
    // A pending change flag could have the combined matrix rebuilt over the one just swapped in.
    // The flag is put back at the end so that the pending rebuild still happens.
    gs.changed &= ~GEOMETRY_CHANGED_MATRIX;
    for (u32 k = 0; k < 32; ++k)
        if ((mask >> k & 1) != 0)
            transformVertexRange(dmem(), DMEM_POSITIONS + 8 * k, static_cast<s32>(k), 1);
    std::memcpy(gs.combined, saved, sizeof saved);
    gs.changed |= savedChanged;
}

void dmemVertexSprite(u32 w0, u32 w1) {
    (void)w1;
    // The parameters follow the command in RDRAM and are read in place; the PC is not moved here.
    const u32 c = currentCommandAddress();
    const EmulatedMemory memory = rdram();
    VertexSpriteParams p;
    p.w0 = w0;
    p.width = memory.read16(c + 12);
    p.height = memory.read16(c + 14);
    p.textureWidth = memory.read16(c + 16);
    p.textureHeight = memory.read16(c + 18);
    // The integer halves of both factors come first and the fractions after them, so the parts of
    // one value lie 4 bytes apart: 1 at +20 and 0x8000 at +24 make 1.5.
    p.factorX = u32{memory.read16(c + 20)} << 16 | memory.read16(c + 24);
    p.factorY = u32{memory.read16(c + 22)} << 16 | memory.read16(c + 26);
    p.color = memory.read32(c + 28);
    const u32 viewport = dmem().read32(DMEM_VIEWPORT_SCALE);
    // Each half of the viewport word is halved: 0x028001E0 gives 320 and 240.
    p.viewportX = viewport >> 17;
    p.viewportY = (viewport >> 1) & 0x7FFF;
    p.runSubList = true;
    drawVertexSprite(p);
}

void dmemParticleUpdate(u32 w0, u32 w1) {
    ChunkedMicrocodeState& s = chunkedState;
    const auto now = [] {
        return static_cast<s64>(std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
    };
    // The origin is taken before the elapsed time is read below, so the seconds used for respawn
    // positions count from the first update.
    if (!s.particleClockStarted) {
        s.particleClockStarted = true;
        s.particleClockStart = now();
    }
    const u32 c = currentCommandAddress();
    const EmulatedMemory memory = rdram(), data = dmem();
    const u32 step = w0 & 0xFFFF;
    const u32 lifeAddress = (w1 >> 8) & 0xFFFFFF;
    const u32 records = memory.read32(c + 8) & 0xFFFFFF;
    const u32 maskAddress = memory.read32(c + 12) & 0xFFFFFF;
    const s16 velocity[3] = {static_cast<s16>(memory.read16(c + 16)),
                             static_cast<s16>(memory.read16(c + 18)),
                             static_cast<s16>(memory.read16(c + 20))};
    // This word overlaps the z velocity, which is its upper half. The flags tested below lie in
    // the lower half.
    const u32 flags = memory.read32(c + 20);
    copyBetween(memory, maskAddress, data, 0xC10, 8);
    const u32 alive = data.read32(0xC10);
    if (alive == 0)
        return;
    copyBetween(memory, records, data, DMEM_POSITIONS, 256);
    // The mask is nonzero here, so the search ends. Slots below the highest live one are updated
    // even if their own bit is clear: a mask of 5 processes slots 0, 1 and 2.
    u32 highest = 31;
    while ((alive >> highest & 1) == 0)
        --highest;
    const u32 seconds = static_cast<u32>(now() - s.particleClockStart);
    u32 dead = 0;
    for (u32 k = 0; k <= highest; ++k) {
        // Life records are not fetched by this handler: it works on what DMEM already holds at the
        // light table's address, and lifeAddress serves just for writing back.
        const u32 life = DMEM_LIGHTS + 8 * k, at = DMEM_POSITIONS + 8 * k;
        // Steps are fractions of 4096: a step of 2048 with a rate of 200 ages the particle by 100.
        const u16 lifeStep = static_cast<u16>((step * data.read16(life + 2)) >> 12);
        u16 f = static_cast<u16>(data.read16(life) + lifeStep);
        s16 p[4];
        for (u32 i = 0; i < 4; ++i)
            p[i] = static_cast<s16>(data.read16(at + 2 * i));
        bool died = false;
        if ((flags & 0x2000) == 0) {
            // The life step alone can reach 4096 every time round: a few respawns are enough.
            for (u32 n = 0; static_cast<s16>(f - 4096) >= 0; ++n) {
                data.write16(life, 0);
                // Without flag 0x4000 a particle dies at the end of its life; with it, the
                // particle starts again at a new place.
                if ((flags & 0x4000) == 0 || n >= MAX_RESPAWNS) {
                    died = true;
                    break;
                }
                // The elapsed seconds act as a cheap source of variation: 100 seconds, a mask of
                // 0x3F and a base of 10 give 36 + 10 = 46. The y and z axes use shifted seconds,
                // so they change more slowly.
                p[0] = static_cast<s16>((data.read16(0xC18) & seconds) + data.read16(0xC20));
                p[1] = static_cast<s16>(((seconds >> 3) & data.read16(0xC1A)) + data.read16(0xC22));
                p[2] = static_cast<s16>(((seconds >> 6) & data.read16(0xC1C)) + data.read16(0xC24));
                p[3] = static_cast<s16>(p[3] & data.read16(0xC1E));
                f = lifeStep;
            }
        }
        if (died) {
            dead |= 1u << k;
            // A dead particle keeps the position it was loaded with, while its life in DMEM is
            // already 0.
            continue;
        }
        data.write16(life, f);
        // The spare halfword holds two byte offsets that the particle sprites use, the high byte
        // for sizes and the low byte for colours. Both follow age in steps of 4 to stay on whole
        // words: a life of 1000 gives 0x3C, entry 15, in either byte.
        if ((flags & 0x40) != 0)
            p[3] = static_cast<s16>(((f >> 6) << 10) | (static_cast<u16>(p[3]) & 0xFF));
        if ((flags & 0x20) != 0)
            p[3] = static_cast<s16>((static_cast<u16>(p[3]) & 0xFF00) | ((f >> 4) & 0xFC));
        const u32 word = data.read32(life + 4);
        // 32-bit arithmetic that wraps, as the RSP's does.
        const auto wide = [](s16 v) { return static_cast<u32>(static_cast<s32>(v)); };
        const u32 d = step;
        // Positions are scaled by 4096 to keep fractions until the final shift: position 10,
        // velocity 3 and step 2048 give 47104 >> 12 = 11.
        u32 x = d * wide(velocity[0]) + wide(p[0]) * 4096;
        u32 y = d * wide(velocity[1]) + wide(p[1]) * 4096;
        u32 z = d * wide(velocity[2]) + wide(p[2]) * 4096;
        if ((flags & 0x380) != 0) {
            // The extra velocity is chosen in this order: by slot, by age, or by the top byte of
            // the life record's second word. Entries are 8 bytes, so a life of 1000 picks offset
            // 0x38. The second table below does the same with the next byte of that word.
            const u32 g = (flags & 0x200) != 0  ? 8 * k
                          : (flags & 0x80) != 0 ? (f >> 4) & 0xF8
                                                : (word >> 21) & 0x7F8;
            x += d * wide(static_cast<s16>(data.read16(DMEM_NORMALS + g)));
            y += d * wide(static_cast<s16>(data.read16(DMEM_NORMALS + g + 2)));
            z += d * wide(static_cast<s16>(data.read16(DMEM_NORMALS + g + 4)));
        }
        s32 newZ;
        if ((flags & 0x1C00) != 0) {
            const u32 h = (flags & 0x1000) != 0  ? 8 * k
                          : (flags & 0x400) != 0 ? (f >> 4) & 0xF8
                                                 : (word >> 13) & 0x7F8;
            x += d * wide(static_cast<s16>(data.read16(0x480 + h)));
            y += d * wide(static_cast<s16>(data.read16(0x480 + h + 2)));
            newZ =
                (static_cast<s32>(z + d * wide(static_cast<s16>(data.read16(0x484 + h)))) >> 8) >>
                4;
        } else {
            newZ = (static_cast<s32>(z) >> 8) >> 4;
        }
        p[0] = static_cast<s16>(static_cast<s32>(x) >> 12);
        p[1] = static_cast<s16>(static_cast<s32>(y) >> 12);
        p[2] = static_cast<s16>(newZ);
        if ((flags & 8) != 0) {
            const u32 minimum[3] = {0xC00, 0xC02, 0xC04}, size[3] = {0xC08, 0xC0A, 0xC0C};
            for (u32 i = 0; i < 3; ++i) {
                const s16 lo = static_cast<s16>(data.read16(minimum[i]));
                const s16 extent = static_cast<s16>(data.read16(size[i]));
                // A particle leaving the box re-enters on the other side: with a minimum of -100
                // and an extent of 200, -105 becomes 95 and 101 becomes -99. It is moved once per
                // update, so one farther out than the extent stays outside.
                if (p[i] < lo)
                    p[i] = static_cast<s16>(p[i] + extent);
                else if (p[i] > lo + extent)
                    p[i] = static_cast<s16>(p[i] - extent);
            }
        }
        for (u32 i = 0; i < 4; ++i)
            data.write16(at + 2 * i, static_cast<u16>(p[i]));
    }
    // Each write back goes only where RDRAM has room for all of it.
    if (!memory.contains(records, 256) || !memory.contains(maskAddress, 4)) {
        report("Particle update: records at 0x%06x or mask at 0x%06x outside RDRAM: not "
               "written back\n",
               records, maskAddress);
        return;
    }
    copyBetween(data, DMEM_POSITIONS, memory, records, 256);
    // With flag 4 the new positions are kept, but RDRAM's mask and life records stay as they were.
    if ((flags & 4) != 0)
        return;
    memory.write32(maskAddress, alive & ~dead);
    // Records above the highest live slot were not updated, so they are not written back.
    const u32 lifeBytes = 8 * (highest + 1);
    if (memory.contains(lifeAddress, lifeBytes))
        copyBetween(data, DMEM_LIGHTS, memory, lifeAddress, lifeBytes);
    else
        report("Particle update: life records at 0x%06x (%u bytes) outside RDRAM: not written\n",
               lifeAddress, lifeBytes);
}

void dmemParticleSprites(u32 w0, u32 w1) {
    (void)w1;
    // This comes first so that the RDP state set by the sub-list is in place before the sprites
    // are drawn, and so that it cannot replace the depth and colour set for each sprite below.
    runPendingSubList();
    const u32 c = currentCommandAddress();
    const EmulatedMemory memory = rdram(), data = dmem();
    const u32 groups = (w0 >> 16) & 0xFF;
    const u32 capXIn = memory.read16(c + 2), capYIn = memory.read16(c + 4);
    u32 records = memory.read32(c + 8) & 0xFFFFFF;
    const u32 colorMultiplier = memory.read32(c + 12);
    const u32 whole = memory.read32(c + 16), fraction = memory.read32(c + 20);
    const u32 textureSize = memory.read32(c + 24);
    const u32 sizeX = memory.read16(c + 28), sizeY = memory.read16(c + 30);
    const u32 visible = memory.read32(c + 32);
    u32 boxes = memory.read8(c + 39);
    if (boxes > MAX_HIDING_BOXES) {
        report("Particle sprites with %u hiding boxes: only the %u inside DMEM are used\n", boxes,
               MAX_HIDING_BOXES);
        boxes = MAX_HIDING_BOXES;
    }
    const u32 viewport = data.read32(DMEM_VIEWPORT_SCALE);
    const u64 vx = viewport >> 17, vy = (viewport >> 1) & 0x7FFF;
    const u32 capX = static_cast<u32>((capXIn * vx) >> 16),
              capY = static_cast<u32>((capYIn * vy) >> 16);
    // The product needs 64 bits: a 32-bit factor, a 15-bit viewport value and a 16-bit size take
    // up to 63.
    const u64 kx = u64{(whole & 0xFFFF0000) | (fraction >> 16)} * vx * sizeX;
    const u64 ky = u64{(whole << 16) | (fraction & 0xFFFF)} * vy * sizeY;
    const ViewportState& vp = gs.viewport;
    for (u32 group = 0; group < groups; ++group, records += 256) {
        if (!memory.contains(records, 256)) {
            report("Particle sprites: records at 0x%06x (group %u) outside RDRAM\n", records,
                   group);
            // Later groups lie at higher addresses, so the command ends here; groups already drawn
            // remain.
            return;
        }
        u8 raw[256];
        memory.readBytes(records, raw, sizeof raw);
        // This overwrites vertex slots 0 to 31, so vertices loaded there earlier are gone after
        // the command.
        transformPositionRecords(raw, 32, 0);
        u32 mask = visible;
        for (u32 b = 0; b < boxes; ++b) {
            const u32 box = DMEM_HIDING_BOXES + 16 * b;
            for (u32 k = 0; k < 32; ++k) {
                bool inside = true;
                for (u32 i = 0; i < 3 && inside; ++i) {
                    const s16 v =
                        static_cast<s16>(raw[8 * k + 2 * i] << 8 | raw[8 * k + 2 * i + 1]);
                    // Boxes are tested against the untransformed position, and a particle must be
                    // strictly inside on three axes to be hidden; one on a face stays visible.
                    inside = v > static_cast<s16>(data.read16(box + 2 * i)) &&
                             v < static_cast<s16>(data.read16(box + 8 + 2 * i));
                }
                if (inside)
                    mask &= ~(1u << k);
            }
        }
        for (u32 k = 0; k < 32; ++k) {
            const TransformedVertex& v = vertexArrays.vertices[k];
            if ((mask >> k & 1) == 0 || v.clip != 0)
                continue;
            const f32 centreX = v.x / v.w * vp.vscale[0] + vp.vtrans[0];
            const f32 centreY = vp.vtrans[1] - v.y / v.w * vp.vscale[1];
            // Depths below 1 become 1, which avoids a division by zero and limits the size of very
            // near sprites.
            const u32 depth = std::max(1u, static_cast<u32>(truncateToInt32(v.w)));
            const u64 inverse = 0xFFFFFFFFu / depth;
            const u32 size = data.read32(0x480 + raw[8 * k + 6]);
            u32 hx = static_cast<u32>((((inverse * kx) >> 32) * (size >> 16)) >> 32);
            u32 hy = static_cast<u32>((((inverse * ky) >> 32) * (size & 0xFFFF)) >> 32);
            // The size is half the width in quarter pixels, so 4 means one pixel to either side.
            // The minimum is applied after the cap and wins over a smaller one; it also keeps the
            // divisions by hx and hy below valid.
            hx = std::max(std::min(hx, capX), 4u);
            hy = std::max(std::min(hy, capY), 4u);
            const f32 x0 = centreX - hx / 4.0f, y0 = centreY - hy / 4.0f;
            const f32 x1 = std::max(0.0f, centreX + hx / 4.0f);
            const f32 y1 = std::max(0.0f, centreY + hy / 4.0f);
            // Written as negated comparisons so that a NaN coordinate also skips the sprite.
            if (!(x1 > x0) || !(y1 > y0))
                continue;
            // The whole sprite takes the depth of its centre, with no slope.
            rdpState.primDepth.z = v.z / v.w * vp.vscale[2] + vp.vtrans[2];
            rdpState.primDepth.dz = 0.0f;
            const u32 color = data.read32(0x380 + raw[8 * k + 7]);
            RdpPrimColor& prim = rdpState.primColor;
            f32* channels[4] = {&prim.r, &prim.g, &prim.b, &prim.a};
            for (u32 ch = 0; ch < 4; ++ch)
                *channels[ch] =
                    ((u32{byteOf(color, ch)} * byteOf(colorMultiplier, ch)) >> 8) / 255.0f;
            const u64 sw = u64{textureSize >> 16} << 16 | data.read16(0x5C8);
            const u64 tw = u64{textureSize & 0xFFFF} << 16 | data.read16(0x5CA);
            // The texture step shrinks as the sprite grows. A size of 1024 with a zero fraction
            // and hx = 64, a sprite 32 pixels wide, gives 1024 / 1024 = 1.0 for dsdx.
            const u64 q1 = (sw << 6) / hx, q2 = (tw << 6) / hy;
            const f32 dsdx = static_cast<s16>(static_cast<u16>(q1 >> 16)) / 1024.0f;
            const f32 dtdy = static_cast<s16>(static_cast<u16>(q2 >> 16)) / 1024.0f;
            const s64 xn = x0 > 0.0f ? 0 : truncateToInt32(x0);
            const s64 yn = y0 > 0.0f ? 0 : truncateToInt32(y0);
            const auto start = [](s64 n, u64 q) {
                // The cap keeps a very large step positive in 32 bits. For an edge on screen n is
                // 0 and the start is (0 - 2) * 8 = -16.
                const s64 scaled = static_cast<s64>(std::min<u64>(q << 6, 0x7FFFFFFF));
                return static_cast<s16>(
                    static_cast<u16>(static_cast<u64>((((-n * scaled) >> 16) - 2) * 8) & 0xFFFF));
            };
            textureRectangle(0, x0, y0, x1, y1, start(xn, q1), start(yn, q2), dsdx, dtdy, false);
        }
    }
}
