// The N64 blender settings translated into the GPU's blend state.
#include "renderer/drawer/BlendMode.h"

#include <initializer_list>

#include "core/GameHacks.h"
#include "core/RdpState.h"
#include "renderer/graphics/Parameters.h"

namespace gp = graphicsParameters;

namespace {

// Turns the low other-mode word, the cycle type and the game hacks into GPU blend factors, in two
// ways. blenderBlendState decodes the blender's two-bit fields, while renderModeBlendState goes
// mostly by the whole upper 16 bits and looks them up in renderModeBlendFactors. In both, the
// factors ZERO and ONE leave the picture as it is, and a default BlendState is returned when no
// rule applies.
constexpr u32 OTHER_MODE_L_COLOR_ON_COVERAGE = 0x80;
constexpr u32 OTHER_MODE_L_FORCE_BLEND = 0x4000;

BlendState on(u32 source, u32 destination) {
    return BlendState{true, source, destination, false};
}

bool oneOrTwoCycle(u32 cycle) {
    return cycle == CYCLE_TYPE_ONE || cycle == CYCLE_TYPE_TWO;
}

// Untextured primitives of a texturing program keep the picture when the game asks for it.
bool keepsPicture(const BlendInputs& in) {
    return (in.gameHacks & GameHack::KeepPictureUnderUntexturedDraws) != 0 &&
           oneOrTwoCycle(in.cycleType) && in.untexturedWithTexturingProgram;
}

} // namespace

BlendState blenderBlendState(const BlendInputs& in) {
    const u32 l = in.otherModeL;
    const u32 b = l >> 16;
    const u32 cycle = in.cycleType;
    // These words get plain alpha blending before their fields are looked at, so this test has to
    // stay first.
    if ((cycle == CYCLE_TYPE_TWO && (b == 0x0040 || b == 0x0050)) ||
        (b == 0x0150 && (in.gameHacks & GameHack::BlendWord0150) != 0))
        return on(gp::SRC_ALPHA, gp::ONE_MINUS_SRC_ALPHA);
    const bool forceBlend = (l & OTHER_MODE_L_FORCE_BLEND) != 0;
    if (forceBlend && oneOrTwoCycle(cycle)) {
        // The blender fields of the last cycle.
        const u32 shift = cycle == CYCLE_TYPE_ONE ? 2 : 0;
        // One-cycle fields sit two bits higher than two-cycle ones. In one-cycle mode 0x00504000
        // gives p 0, a 0, m 1 and bf 0, which ends as ONE and ONE_MINUS_SRC_ALPHA.
        const u32 p = (l >> (28 + shift)) & 3, a = (l >> (24 + shift)) & 3;
        const u32 m = (l >> (20 + shift)) & 3, bf = (l >> (16 + shift)) & 3;
        if (p == 1 && m == 1)
            return on(gp::ZERO, gp::ONE);
        // Value 1 in p or m selects the picture in memory. If neither has it, the destination
        // stays ZERO and the draw replaces the picture.
        BlendState state = on(m == 0 && bf == 1 ? gp::DST_ALPHA : gp::ONE, gp::ZERO);
        if (p == 1) {
            // Memory is the first input here, so its weight is a itself: the constant alpha for 1,
            // nothing for 3, otherwise the source alpha.
            if (a == 1) {
                state.destination = gp::CONSTANT_ALPHA;
                state.fogBlendColor = true;
            } else {
                state.destination = a == 3 ? gp::ZERO : gp::SRC_ALPHA;
            }
        } else if (m == 1) {
            switch (bf) {
            case 0:
                // Memory is the second input and bf 0 weights it by one minus a, so the factors
                // are the complements of those above; a 3 gives ONE.
                if (a == 1) {
                    state.destination = gp::ONE_MINUS_CONSTANT_ALPHA;
                    state.fogBlendColor = true;
                } else {
                    state.destination = a == 3 ? gp::ONE : gp::ONE_MINUS_SRC_ALPHA;
                }
                break;
            case 1:
                state.destination = gp::DST_ALPHA;
                break;
            case 2:
                state.destination = gp::ONE;
                break;
            default:
                state.destination = gp::ZERO;
                break;
            }
        }
        return state;
    }
    if (keepsPicture(in))
        return on(gp::ZERO, gp::ONE);
    const bool memoryFirst = (cycle == CYCLE_TYPE_ONE && ((l >> 30) & 3) == 1) ||
                             (cycle == CYCLE_TYPE_TWO && ((l >> 28) & 3) == 1);
    // Without forced blending the first input passes through, and when that is memory the draw
    // changes nothing.
    if (!forceBlend && memoryFirst)
        return on(gp::ZERO, gp::ONE);
    return BlendState{};
}

BlendState renderModeBlendState(const BlendInputs& in) {
    const u32 l = in.otherModeL;
    const u32 b = l >> 16;
    const u32 cycle = in.cycleType;
    // Catches 0x2000 unless 0x1000 and 0x4000 are both set too: 0x6000 is handled here, 0x7000
    // goes on to the tests below.
    if ((l & 0x2000) != 0 && (l & 0x7000) != 0x7000) {
        if (b == 0x4055 || b == 0x5055)
            return on(gp::ZERO, gp::ONE);
        return BlendState{};
    }
    if ((l & OTHER_MODE_L_FORCE_BLEND) != 0 && oneOrTwoCycle(cycle)) {
        // The zeros are placeholders; renderModeBlendFactors writes both factors on every path.
        BlendState state = on(0, 0);
        renderModeBlendFactors(b, cycle, state.source, state.destination);
        return state;
    }
    if ((l & OTHER_MODE_L_COLOR_ON_COVERAGE) != 0) {
        const bool memory = (cycle == CYCLE_TYPE_ONE && ((l >> 22) & 3) == 1) ||
                            (cycle == CYCLE_TYPE_TWO && ((l >> 20) & 3) == 1);
        return memory ? on(gp::ZERO, gp::ONE) : BlendState{};
    }
    return keepsPicture(in) ? on(gp::ZERO, gp::ONE) : BlendState{};
}

void renderModeBlendFactors(u32 b, u32 cycle, u32& source, u32& destination) {
    // The factors are held by address and read at lookup, so building the table does not depend on
    // their values.
    struct Group {
        std::initializer_list<u16> values;
        const u32* source;
        const u32* destination;
    };
    // The one word whose factors depend on the cycle type, so it can't be a table row.
    if (b == 0x0F1A) {
        source = cycle == CYCLE_TYPE_TWO ? gp::ZERO : gp::ONE;
        destination = cycle == CYCLE_TYPE_TWO ? gp::ONE : gp::ZERO;
        return;
    }
    static const Group groups[] = {
        {{0x0091, 0x00C0, 0x0302, 0x0382, 0x07C2, 0x0C08, 0x0F0A, 0xA500, 0xC302, 0xC702, 0xC800,
          0xCB02, 0xFA00},
         &gp::ONE,
         &gp::ZERO},
        {{0x0F5A, 0x0FA5, 0x5055, 0xAF50, 0xC712}, &gp::ZERO, &gp::ONE},
        {{0x0448, 0x055A}, &gp::ONE, &gp::ONE},
        {{0x0C19, 0xC811}, &gp::SRC_ALPHA, &gp::DST_ALPHA},
        {{0xC912}, &gp::SRC_ALPHA, &gp::ONE},
        {{0x55F0}, &gp::ONE, &gp::SRC_ALPHA},
        {{0x5000}, &gp::ONE_MINUS_SRC_ALPHA, &gp::SRC_ALPHA},
        {{0x5F50}, &gp::ZERO, &gp::ONE_MINUS_SRC_ALPHA},
    };
    // No word stands in two groups, so their order does not matter; a new word must keep that. For
    // example 0x0C08 gives ONE and ZERO.
    for (const Group& group : groups)
        for (u16 value : group.values)
            if (value == b) {
                source = *group.source;
                destination = *group.destination;
                return;
            }
    // Unlisted words, such as 0x0050, fall back to plain alpha blending.
    source = gp::SRC_ALPHA;
    destination = gp::ONE_MINUS_SRC_ALPHA;
}
