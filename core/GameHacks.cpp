// The title tables of the per-game behaviour bits and depth-clear values.
#include "core/GameHacks.h"

#include <cstring>

namespace {

// One row of either table: value holds OR-ed GameHack bits in hackRules and a whole fill word in
// depthClearRules.
struct TitleRule {
    const char* text;
    u32 value;
};

// Searched in order, case-sensitively; the first text the title contains wins.
constexpr TitleRule hackRules[] = {
    {"OgreBattle64", GameHack::YuvObjectsIntoRdram},
    {"F1 POLE POSITION 64", GameHack::NoDepthImageTextures},
    {"ROADSTERS TROPHY", GameHack::NoDepthImageTextures},
    {"VIGILANTE 8", GameHack::NoDepthImageTextures},
    {"CONKER BFD", GameHack::CopyBufferToDepthImage | GameHack::NoDepthCopyAtListEnd},
    {"MICKEY USA", GameHack::CopyBufferToDepthImage},
    {"GOLDENEYE", GameHack::ClearDepthOutsideFrameBuffers},
    {"STARCRAFT 64", GameHack::NoPalettedFrameBufferTextures},
    {"POKEMON STADIUM 2", GameHack::TexrectFullFillAlpha},
    {"Bottom of the 9th", GameHack::TexrectFullFillAlpha},
    {"THE LEGEND OF ZELDA", GameHack::WhiteFramesInRdram | GameHack::MonochromeCiFrameBuffers},
    {"ZELDA MASTER QUEST", GameHack::WhiteFramesInRdram | GameHack::MonochromeCiFrameBuffers},
    {"DOUBUTSUNOMORI", GameHack::WhiteFramesInRdram},
    {"ANIMAL FOREST", GameHack::WhiteFramesInRdram},
    {"Lode Runner 3D", GameHack::PictureFromLineOne},
    {"Blast", GameHack::KeepPictureUnderUntexturedDraws},
    {"MASK", GameHack::DepthImageAsColour | GameHack::MonochromeCiFrameBuffers},
    {"Perfect Dark", GameHack::ClearDepthOutsideFrameBuffers | GameHack::DepthCopyOncePerFrame},
    {"PERFECT DARK", GameHack::ClearDepthOutsideFrameBuffers | GameHack::DepthCopyOncePerFrame},
    {"Tovrandelmuski Super", GameHack::ScreenSpaceModifyVertex},
    {"RAT ATTACK", GameHack::ScreenSpaceModifyVertex},
    {"Quake", GameHack::KeepOtherModeHighAtSwap | GameHack::KeepOtherModeLowAtSwap},
    {"QUAKE II", GameHack::KeepOtherModeHighAtSwap},
    {"GAUNTLET LEGENDS", GameHack::KeepOtherModeHighAtSwap},
    {"quarterback_club_98", GameHack::DepthImageTextures},
    {"WIN BACK", GameHack::TexrectWithoutHalfCommands},
    {"OPERATION WINBACK", GameHack::TexrectWithoutHalfCommands},
    {"POKEMON SNAP", GameHack::KeepAuxiliaryBuffers},
    {"MARIOKART64", GameHack::EvenTileLoadHeight},
    {"Resident Evil II",
     GameHack::ScreenSpaceModifyVertex | GameHack::DepthImageTextures | GameHack::Wide512AtViWidth},
    {"BioHazard II",
     GameHack::ScreenSpaceModifyVertex | GameHack::DepthImageTextures | GameHack::Wide512AtViWidth},
    {"QIRV", GameHack::BlendWord0150},
    {"NITRO64", GameHack::SpriteHeightByScale},
};

// Searched the same way as hackRules but independently of it, so a title can match in both:
// "Tovrandelmuski Super" gets its vertex bit there and 0xFFFDFFFC here.
constexpr TitleRule depthClearRules[] = {
    {"Elmo's", 0xFFFFFFFF},
    {"Taz Express", 0xFFBCFFBC},
    {"NFL QBC 2000", 0xFFFDFFFC},
    {"NFL Quarterback Club", 0xFFFDFFFC},
    {"Tovrandelmuski Super", 0xFFFDFFFC},
};

// N is deduced from the array, so both tables share this search and a new row needs no count or
// end marker. The match may start anywhere in the title and case matters: "QUAKE II" does not
// contain "Quake", so it passes that row and gets 0x4000 alone, while a title with "Quake" gets
// 0xC000.
template <size_t N> u32 firstMatch(const TitleRule (&rules)[N], const char* title, u32 fallback) {
    // strstr needs a real string, so a null title is answered before the loop.
    if (title == nullptr)
        return fallback;
    // The search stops at the first hit and never merges rows. A game that needs several bits must
    // have them all in one row, and a longer text must stand before a shorter one that it
    // contains.
    for (const TitleRule& rule : rules)
        if (std::strstr(title, rule.text) != nullptr)
            return rule.value;
    // An empty title also ends here, since each text in the tables has at least one character.
    return fallback;
}

} // namespace

// A title that no row matches gets 0, which means no special behaviour.
u32 gameHacksForTitle(const char* title) {
    return firstMatch(hackRules, title, 0);
}

u32 depthClearValueForTitle(const char* title) {
    return firstMatch(depthClearRules, title, DEFAULT_DEPTH_CLEAR_VALUE);
}
