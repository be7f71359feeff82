// Choosing, compiling and filing the combiner program of each draw.
#include "renderer/glsl/CombinerProgramRegistry.h"

#include <bit>

#include "core/Log.h"
#include "renderer/glsl/EmulatedState.h"
#include "renderer/glsl/PipelineBudget.h"
#include "renderer/graphics/GraphicsContext.h"

// The map's programs belong to the drawer's shutdown; only the two special programs are freed here.
CombinerProgramRegistry::~CombinerProgramRegistry() = default;

// Finds the program for each draw by its combiner key and compiles it when there is none.
// selectCurrentProgram normalises the stored mux words and hands them to setCombine, which looks
// the key up, compiles and files it, or falls back on the closest compiled program when the
// pipeline budget is spent. The outcome is left in current and changed. The map owns raw pointers
// that enforceLimits deletes, least recently used first, when the GPU programs of the keys
// together exceed maxPrograms.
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
    // The fixed words of copy and fill serve for the key alone; storing them would overwrite the
    // mux that a following one- or two-cycle draw needs.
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
        lastUse[key] = ++uses;
        changed = 1;
        return;
    }
    PipelineBudget& budget = PipelineBudget::instance();
    if (!budget.compileAllowed()) {
        // The substitute is not filed under the wanted key, so a later call can still compile it.
        // With nothing compiled yet there is no substitute, and compilation goes ahead despite the
        // budget.
        if (CombinerProgram* closest = closestProgram(key)) {
            PipelineBudget::reportOnce(budget.compileReported,
                                       "Display list spent its time for new pipelines: new "
                                       "combine modes draw with the closest compiled program "
                                       "until a later list");
            changed = current != closest ? 1 : 0;
            current = closest;
            return;
        }
    }
    CombinerProgram* program = nullptr;
    ++budget.compiles;
    budget.charge([&] { program = compileCombinerKey(key); });
    // The former program stays current and changed keeps its value.
    if (!program)
        return;
    programs[program->getKey()] = program;
    lastUse[program->getKey()] = ++uses;
    // current still names the former program here, so both that and the new one are spared.
    enforceLimits(program);
    current = program;
    program->updateUniforms(true);
    changed = 1;
}

size_t CombinerProgramRegistry::gpuProgramCount() const {
    size_t count = 0;
    for (const auto& entry : programs)
        count += entry.second != nullptr ? entry.second->gpuProgramCount() : 0;
    return count;
}

void CombinerProgramRegistry::enforceLimits(const CombinerProgram* keep) {
    while (gpuProgramCount() > maxPrograms) {
        auto victim = programs.end();
        u64 oldest = ~0ull;
        for (auto it = programs.begin(); it != programs.end(); ++it) {
            if (it->second == keep || it->second == current)
                continue;
            const auto used = lastUse.find(it->first);
            // A program without a use count ranks as 0 and is among the first to go.
            const u64 when = used != lastUse.end() ? used->second : 0;
            if (when < oldest) {
                oldest = when;
                victim = it;
            }
        }
        // Nothing but keep and current is left, so the total may stay above the limit.
        if (victim == programs.end())
            return;
        if (!limitReported) {
            limitReported = true;
            logMessage(
                LOG_LEVEL_NOTICE,
                "More than %zu combiner GPU programs: the least recently used keys are deleted\n",
                maxPrograms);
        }
        // The key is read from the map node, so this must come before programs.erase.
        lastUse.erase(victim->first);
        delete victim->second;
        programs.erase(victim);
        // The GPU code of its draw states went with it: they are new states again.
        PipelineBudget::instance().seen.clear();
    }
}

CombinerProgram* CombinerProgramRegistry::closestProgram(CombinerKey key) const {
    CombinerProgram* best = nullptr;
    u32 bestDistance = ~0u;
    for (const auto& [compiled, program] : programs) {
        const bool sameKind = combinerKeyCycleType(compiled) == combinerKeyCycleType(key) &&
                              combinerKeyIsRect(compiled) == combinerKeyIsRect(key);
        // Keys use bits 0-60, so the bit count stays below 64 and the same kind wins: 20 differing
        // bits of the same kind score 20, while 2 differing bits of another kind score 66. On a
        // tie the lower key is kept, as the map is ordered.
        const u32 distance =
            (sameKind ? 0u : 64u) + static_cast<u32>(std::popcount(compiled ^ key));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = program;
        }
    }
    return best;
}
