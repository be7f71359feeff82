// The process-wide map from combiner key to compiled program, and the program current for drawing.
#pragma once
#include <map>
#include <memory>

#include "renderer/glsl/Combiner.h"
#include "renderer/graphics/CombinerProgram.h"
#include "renderer/graphics/ShaderProgram.h"

using graphics::CombinerProgram;

class CombinerProgramRegistry {
  public:
    static CombinerProgramRegistry& instance();
    ~CombinerProgramRegistry();

    // Makes the program for the current mux and other-mode words current and clears the
    // combine-changed bit of the RDP state.
    void selectCurrentProgram();
    // Builds the key of two mux words under the current other mode and rectangle flag and
    // makes its program current, compiling it when needed.
    void setCombine(u32 muxLow, u32 muxHigh);

    // The compiled program nearest to the key: the same cycle type and rectangle flag first, then
    // the fewest differing key bits; null when none is compiled.
    CombinerProgram* closestProgram(CombinerKey key) const;

    // Deletes the least recently current programs (never `keep` or the current one) while they
    // hold more than maxPrograms GPU programs (each form of a key counts).
    void enforceLimits(const CombinerProgram* keep);
    size_t gpuProgramCount() const;

    // A program holds its GPU code for every state it was drawn in, megabytes on a software
    // rasteriser, and a list of random words names a new combine mode with nearly every command.
    // A game's frame draws with tens of combine modes; those of scenes left behind are compiled
    // again when the game comes back to them.
    static constexpr size_t MAX_PROGRAMS = 48;
    size_t maxPrograms = MAX_PROGRAMS;
    bool limitReported = false;
    // The use count at which each program was last made current.
    std::map<CombinerKey, u64> lastUse;
    u64 uses = 0;

    // 1 when the last setCombine made a different program current.
    u8 changed = 0;
    u8 rectangleDraw = 1;
    u32 programsLoadedFromStorage = 0;
    CombinerProgram* current = nullptr;
    std::map<CombinerKey, CombinerProgram*> programs;
    std::unique_ptr<graphics::ShaderProgram> shadowMapProgram;
    std::unique_ptr<graphics::ShaderProgram> texrectCopyProgram;
};

// Decodes a key and has the graphics context compile it; null when no context is open.
CombinerProgram* compileCombinerKey(CombinerKey key);
