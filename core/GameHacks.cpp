// The title tables of the per-game behaviour bits and depth-clear values.
#include "core/GameHacks.h"

#include <cstring>

namespace {

struct TitleRule {
    const char* text;
    u32 value;
};

// Searched in order, case-sensitively; the first text the title contains wins.
constexpr TitleRule hackRules[] = {
    {"OgreBattle64", 0x1},
    {"F1 POLE POSITION 64", 0x2},
    {"ROADSTERS TROPHY", 0x2},
    {"VIGILANTE 8", 0x2},
    {"CONKER BFD", 0x204},
    {"MICKEY USA", 0x4},
    {"GOLDENEYE", 0x8},
    {"STARCRAFT 64", 0x10},
    {"POKEMON STADIUM 2", 0x20},
    {"Bottom of the 9th", 0x20},
    {"THE LEGEND OF ZELDA", 0x100040},
    {"ZELDA MASTER QUEST", 0x100040},
    {"DOUBUTSUNOMORI", 0x40},
    {"ANIMAL FOREST", 0x40},
    {"Lode Runner 3D", 0x2000},
    {"Blast", 0x80},
    {"MASK", 0x100800},
    {"Perfect Dark", 0x108},
    {"PERFECT DARK", 0x108},
    {"Tovrandelmuski Super", 0x1000},
    {"RAT ATTACK", 0x1000},
    {"Quake", 0xC000},
    {"QUAKE II", 0x4000},
    {"GAUNTLET LEGENDS", 0x4000},
    {"quarterback_club_98", 0x10000},
    {"WIN BACK", 0x400},
    {"OPERATION WINBACK", 0x400},
    {"POKEMON SNAP", 0x20000},
    {"MARIOKART64", 0x40000},
    {"Resident Evil II", 0x91000},
    {"BioHazard II", 0x91000},
    {"QIRV", 0x200000},
    {"NITRO64", 0x400000},
};

constexpr TitleRule depthClearRules[] = {
    {"Elmo's", 0xFFFFFFFF},
    {"Taz Express", 0xFFBCFFBC},
    {"NFL QBC 2000", 0xFFFDFFFC},
    {"NFL Quarterback Club", 0xFFFDFFFC},
    {"Tovrandelmuski Super", 0xFFFDFFFC},
};

template <size_t N> u32 firstMatch(const TitleRule (&rules)[N], const char* title, u32 fallback) {
    if (title == nullptr)
        return fallback;
    for (const TitleRule& rule : rules)
        if (std::strstr(title, rule.text) != nullptr)
            return rule.value;
    return fallback;
}

} // namespace

u32 gameHacksForTitle(const char* title) {
    return firstMatch(hackRules, title, 0);
}

u32 depthClearValueForTitle(const char* title) {
    return firstMatch(depthClearRules, title, DEFAULT_DEPTH_CLEAR_VALUE);
}
