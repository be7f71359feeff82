// Choosing, compiling and filing the combiner program of each draw.
#include "renderer/glsl/CombinerProgramRegistry.h"

#include "renderer/glsl/EmulatedState.h"
#include "renderer/graphics/GraphicsContext.h"

// The map's programs belong to the drawer's shutdown; only the two special programs are freed here.
CombinerProgramRegistry::~CombinerProgramRegistry() = default;

CombinerProgram* compileCombinerKey(CombinerKey key) {
    if (!gfxContext.implementation)
        return nullptr;
    DecodedCombiner color, alpha;
    decodeCombinerKey(key, color, alpha);
    return gfxContext->compileCombinerProgram(color, alpha, key);
}

void CombinerProgramRegistry::selectCurrentProgram() {
    glsl::refreshEmulatedState();
    glsl::EmulatedState& s = glsl::emulatedState();
    const s32 cycle = s32((s.otherModeH >> 20) & 3);
    u32 low = u32(s.combineMux), high = u32(s.combineMux >> 32);
    if (normaliseCombinerMux(cycle, low, high) && cycle < CombinerCycle::COPY)
        glsl::storeCombineMux((u64(high) << 32) | low);
    setCombine(low, high);
    glsl::clearRdpChangedBits(0x40);
}

void CombinerProgramRegistry::setCombine(u32 muxLow, u32 muxHigh) {
    glsl::refreshEmulatedState();
    const CombinerKey key =
        buildCombinerKey(muxLow, muxHigh, glsl::emulatedState().otherModeH, rectangleDraw != 0);
    if (current && current->getKey() == key) {
        changed = 0;
        return;
    }
    const auto found = programs.find(key);
    if (found != programs.end()) {
        current = found->second;
        changed = 1;
        return;
    }
    CombinerProgram* program = compileCombinerKey(key);
    if (!program)
        return;
    current = program;
    program->updateUniforms(true);
    programs[program->getKey()] = program;
    changed = 1;
}
