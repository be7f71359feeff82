// The texture cache's hotkeys: the dump toggle and the pack reload, through a fake key state.
#include <set>

#include "core/platform/Platform.h"
#include "tests/textures/TextureCacheFixture.h"

using namespace textest;

namespace {

// Keys pressed once each, in a window that has the focus.
class PressedKeys : public platform::KeyStateProvider {
  public:
    explicit PressedKeys(std::set<int>& keys) : m_keys(keys) {}
    bool pressedSinceLastQuery(int virtualKey) override { return m_keys.erase(virtualKey) != 0; }
    bool hostWindowHasFocus(void*) override { return true; }

  private:
    std::set<int>& m_keys;
};

constexpr int KEY_D = 0x44;
constexpr int KEY_R = 0x52;

} // namespace

TEST_F(TextureCacheTest, TheDumpHotkeyClearsTheCacheWhenItTurnsDumpingOn) {
    std::set<int> keys;
    platform::setKeyStateProvider(std::make_unique<PressedKeys>(keys));
    currentSettings.textureFilter.txHiresEnable = 1;
    currentSettings.textureFilter.txDump = 1;
    std::vector<u8> texels(64);
    for (u32 i = 0; i < 64; ++i)
        texels[i] = static_cast<u8>(i * 3);
    writeBytes(0x1000, texels);
    loadTileImage(0x1000, TileSetup{IMAGE_FORMAT_I, PIXEL_SIZE_8BIT, 8, 8});
    cache().updateTile(0);
    ASSERT_EQ(cache().missCount, 1u);

    keys = {KEY_D};
    cache().updateTile(0);
    EXPECT_TRUE(cache().dumpEnabled);
    EXPECT_EQ(cache().missCount, 2u) << "cleared, so loaded (and dumped) again";

    keys = {KEY_D};
    cache().updateTile(0);
    EXPECT_FALSE(cache().dumpEnabled);
    EXPECT_EQ(cache().missCount, 2u) << "turning dumping off keeps the cache";

    // Without packs to reload nothing is cleared.
    keys = {KEY_R};
    cache().updateTile(0);
    EXPECT_EQ(cache().missCount, 2u);
    EXPECT_NE(cache().boundTextures[0], nullptr);
    platform::setKeyStateProvider(nullptr);
}
