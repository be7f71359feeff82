// The configuration window and its renderer on a real GL context (SDL's off-screen video):
// pixels read back, and the window run on its own thread with events pushed from the test.
#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "gui.h"
#include "gui_renderer.h"
#include "sdl_input.h"
#include "tests/support/TestSupport.h"
#include "tools/host/PluginHost.h"

namespace fs = std::filesystem;

namespace {

// The renderer tests call the r_ functions on the test's own thread and check colours read back
// through r_before_present. The window tests start config_window() on a second thread and steer it
// with pushed SDL events. A hook called in each frame runs one posted task with the toolkit's
// context and then counts the frame, so the tests wait for frame counts instead of guessing times.
// The last test asks for a window where none can be made and checks that nothing stays open.
constexpr int kSize = 600;

// The window's pixels, rows top first, RGB.
std::vector<uint8_t> readWindow() {
    // Four bytes a pixel make each row a multiple of four bytes long, so OpenGL's default pack
    // alignment adds no padding and the call fills exactly this buffer.
    std::vector<uint8_t> rgba(kSize * kSize * 4);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<uint8_t> rgb(kSize * kSize * 3);
    // OpenGL delivers the bottom row first, so output row 0 comes from source row 599. Copying
    // three channels out of four drops the alpha byte.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(y * kSize + x) * 3 + c] = rgba[((kSize - 1 - y) * kSize + x) * 4 + c];
    return rgb;
}

// x and y must lie in 0 to 599, as the index is not checked. Pixel (15, 25) starts at (25 * 600 +
// 15) * 3 = 45045.
std::vector<uint8_t> pixel(const std::vector<uint8_t>& rgb, int x, int y) {
    const size_t at = static_cast<size_t>(y * kSize + x) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

class GuiRenderer : public ::testing::Test {
  protected:
    void SetUp() override {
        // The last argument 0 keeps a video driver that the environment already names.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ASSERT_EQ(r_init(), 1);
    }
    void TearDown() override {
        r_before_present = nullptr;
        r_close();
    }
    // Draws the batch and reads the frame back before it is shown.
    std::vector<uint8_t> present() {
        // The lambda captures nothing, so it reaches the local vector through this static pointer.
        // The pointer is stale once the function returns, which is why the hook is taken out right
        // after r_present().
        static std::vector<uint8_t>* target;
        std::vector<uint8_t> rgb;
        target = &rgb;
        r_before_present = [] { *target = readWindow(); };
        r_present();
        r_before_present = nullptr;
        return rgb;
    }
};

TEST_F(GuiRenderer, ClearsDrawsAndClipsInWindowCoordinates) {
    r_clear(mu_color(90, 95, 100, 255));
    // The rectangle covers x 10 to 109 and y 20 to 69, so (110, 25) below is the first pixel
    // beyond its right edge and must keep the clear colour.
    r_draw_rect(mu_rect(10, 20, 100, 50), mu_color(200, 10, 20, 255));
    std::vector<uint8_t> rgb = present();
    EXPECT_EQ(pixel(rgb, 300, 300), (std::vector<uint8_t>{90, 95, 100}));
    EXPECT_EQ(pixel(rgb, 15, 25), (std::vector<uint8_t>{200, 10, 20}));
    EXPECT_EQ(pixel(rgb, 110, 25), (std::vector<uint8_t>{90, 95, 100}));

    // OpenGL measures the scissor box from the bottom of the window: the lower edge of the box is
    // at 20 + 50 = 70 from the top, which is 600 - 70 = 530 from the bottom.
    r_set_clip_rect(mu_rect(10, 20, 100, 50));
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 10);
    EXPECT_EQ(box[1], 530);
    EXPECT_EQ(box[2], 100);
    EXPECT_EQ(box[3], 50);
    r_clear(mu_color(0, 0, 0, 255));
    // The corner (599, 599) lies outside the earlier clip box, so it turns green only if this call
    // lifts the clipping.
    r_set_clip_rect(unclipped_rect);
    r_draw_rect(mu_rect(0, 0, kSize, kSize), mu_color(0, 255, 0, 255));
    rgb = present();
    EXPECT_EQ(pixel(rgb, 599, 599), (std::vector<uint8_t>{0, 255, 0})) << "no clipping";
}

TEST_F(GuiRenderer, AFullBatchIsDrawnBeforeTheNextQuad) {
    r_clear(mu_color(0, 0, 0, 255));
    const int quads = R_BUFFER_QUADS + 1;
    // Each quad gets a pixel of its own, for example quad 601 at (1, 1). No quad hides another,
    // and a single lost one lowers the count of lit pixels.
    for (int i = 0; i < quads; ++i)
        r_draw_rect(mu_rect(i % kSize, i / kSize, 1, 1), mu_color(255, 255, 255, 255));
    // The extra quad found the batch full, so the quads before it were drawn and it is the only
    // one still waiting.
    EXPECT_EQ(r_batched_quads(), 1);
    std::vector<uint8_t> rgb = present();
    int lit = 0;
    for (int i = 0; i < quads; ++i)
        lit += pixel(rgb, i % kSize, i / kSize)[0] == 255 ? 1 : 0;
    EXPECT_EQ(lit, quads);
}

TEST_F(GuiRenderer, MeasuresTextByGlyphCells) {
    // len counts the bytes to measure and -1 means up to the terminator, so "A" with length 0 has
    // no width. Control characters such as a tab add nothing.
    struct Case {
        const char* text;
        int len;
        int width;
    } cases[] = {{"A", 0, 0}, {" ", -1, 2}, {"M", -1, 10}, {"W", -1, 10}, {"\t\x01", -1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(r_get_text_width(c.text, c.len), c.width) << c.text;
    const int glyph127 = r_get_text_width("\x7f", 1);
    EXPECT_GT(glyph127, 0);
    // The two bytes form one UTF-8 character and must be as wide as character 127 once, not once
    // for each byte.
    EXPECT_EQ(r_get_text_width("\xC3\xA9", -1), glyph127) << "one character outside ASCII";
    EXPECT_EQ(r_get_text_width("MW", -1), 20);
    EXPECT_EQ(r_get_text_height(), 18);
    // Every printable glyph is drawn inside its own cell and takes its width.
    for (int c = 33; c < 127; ++c) {
        const char text[2] = {static_cast<char>(c), 0};
        const int w = r_get_text_width(text, -1);
        EXPECT_GE(w, 2) << c;
        EXPECT_LE(w, 10) << c;
    }
}

TEST_F(GuiRenderer, TextIsDrawnInTheGivenColour) {
    r_clear(mu_color(0, 0, 0, 255));
    r_draw_text("M", mu_vec2(100, 100), mu_color(230, 230, 230, 255));
    std::vector<uint8_t> rgb = present();
    // The area is the cell of an "M" at (100, 100). Counting bright pixels shows that the text is
    // there without fixing the exact shape of the glyph.
    int bright = 0;
    for (int y = 100; y < 117; ++y)
        for (int x = 100; x < 110; ++x)
            bright += pixel(rgb, x, y)[0] > 200 ? 1 : 0;
    EXPECT_GT(bright, 10);
    EXPECT_EQ(pixel(rgb, 150, 150), (std::vector<uint8_t>{0, 0, 0}));
}

// Runs config_window() on a thread of its own and lets the test look at each frame.
class ConfigWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        recursive_lock_create(&critical_section);
        // The plugin makes its Config folder when it is loaded.
        fs::create_directories(m_dir.path() / "Config");
        config_set_folder((m_dir.path().string() + "/").c_str());
        try_init();
        ASSERT_EQ(initialized, 1);
        config_initialize();
        // The log text is shared by the whole process, so lines from an earlier test would
        // otherwise show up in this one.
        logbuf[0] = '\0';
        // The hook captures nothing and finds the fixture through s_self on the window thread, so
        // the pointer has to be set before a window opens.
        s_self = this;
        config_window_frame_hook = [](UiContext* ctx) { s_self->onFrame(ctx); };
    }
    void TearDown() override {
        // The window thread calls the hook and works on the plugin's state, so it must be joined
        // before either is taken away.
        close();
        config_window_frame_hook = nullptr;
        config_deinit();
        deinit();
        recursive_lock_delete(&critical_section);
    }

    void open() {
        m_thread = std::thread([] { config_window(); });
        waitFrames(2);
    }
    // The quit event ends the loop in config_window() and join() waits for that. A second call
    // finds no joinable thread and returns, so a test may close the window itself before TearDown
    // does.
    void close() {
        if (!m_thread.joinable())
            return;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        m_thread.join();
    }

    // The target is taken from the count at the time of the call: at frame 7, n = 2 waits for 9. A
    // frame already being drawn counts too, so n = 1 promises the end of a frame but not a whole
    // new one. A timeout leaves this function only, and the caller goes on.
    void waitFrames(int n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        const int target = m_frames + n;
        ASSERT_TRUE(m_cv.wait_for(lock, std::chrono::seconds(30), [&] {
            return m_frames >= target;
        })) << "the window stopped drawing";
    }
    // Runs f on the window thread at the next frame, while its commands are current.
    void onWindow(std::function<void(UiContext*)> f) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_task = std::move(f);
        }
        // A frame in progress may have looked for a task before this one was posted, and its end
        // satisfies the first wait. The next frame then takes the task and runs it before it is
        // counted, so the second wait proves that it is done. Callers capture locals by reference
        // and rely on this.
        waitFrames(1);
        waitFrames(1);
    }
    // Compares the whole text of each text command in one frame. If it is drawn more than once the
    // last position wins, and the result is empty when it is not drawn.
    std::optional<UiVec2> findText(const std::string& text) {
        std::optional<UiVec2> found;
        onWindow([&](UiContext* ctx) {
            UiCommand* cmd = nullptr;
            while (mu_next_command(ctx, &cmd))
                if (cmd->type == MU_TEXT_CMD && text == cmd->text.str)
                    found = cmd->text.pos;
        });
        return found;
    }

    // Motion and button events keep their coordinates in different members of the SDL_Event union,
    // so the type decides which member is filled.
    void mouse(Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
        }
        SDL_PushEvent(&e);
    }
    // The toolkit works out what the pointer is over while it draws, so the move needs frames of
    // its own before the press. Press and release are kept apart so that they do not fall into the
    // same frame.
    void click(UiVec2 at) {
        mouse(SDL_MOUSEMOTION, at.x, at.y);
        waitFrames(3);
        mouse(SDL_MOUSEBUTTONDOWN, at.x, at.y);
        waitFrames(2);
        mouse(SDL_MOUSEBUTTONUP, at.x, at.y);
        waitFrames(2);
    }
    void clickText(const std::string& text) {
        std::optional<UiVec2> at = findText(text);
        ASSERT_TRUE(at.has_value()) << text << " is not drawn";
        // The position is the text's top left corner. Half of the 18-pixel text height puts the
        // click in the middle of the line.
        click(mu_vec2(at->x + 3, at->y + 9));
    }
    // Scrolls the window down until the text is drawn.
    void scrollTo(const std::string& text) {
        // The pointer rests inside the window so that the wheel acts on it. After 40 steps the
        // search ends without a failure, which is left to the clickText() or findText() that
        // follows.
        mouse(SDL_MOUSEMOTION, 300, 300);
        for (int i = 0; i < 40 && !findText(text); ++i) {
            SDL_Event e{};
            e.type = SDL_MOUSEWHEEL;
            e.wheel.y = -1;
            SDL_PushEvent(&e);
            waitFrames(2);
        }
    }
    void savePicture(const std::string& name) {
        std::vector<uint8_t> rgb;
        // The GL context belongs to the window thread, so the pixels have to be read there.
        onWindow([&](UiContext*) { rgb = readWindow(); });
        const fs::path folder = testsupport::testOutputFolder();
        EXPECT_TRUE(host::writePng(folder / name, rgb, kSize, kSize));
    }

    testsupport::TempDir m_dir;

  private:
    // The swap empties m_task, so a task runs once. It runs without the mutex held, and the frame
    // is counted afterwards, so a waiting test sees the finished result.
    void onFrame(UiContext* ctx) {
        std::function<void(UiContext*)> task;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            task.swap(m_task);
        }
        if (task)
            task(ctx);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_frames;
        }
        m_cv.notify_all();
    }

    static ConfigWindow* s_self;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_frames = 0;
    std::function<void(UiContext*)> m_task;
};

ConfigWindow* ConfigWindow::s_self = nullptr;

TEST_F(ConfigWindow, ABindingButtonOpensThePopupWhichStoresTheChoice) {
    // The 18 bindings are walked as one array starting at concfg.a. With the others cleared,
    // "Guide" is the label of a single button and findText() cannot pick the wrong one.
    mapping* rows = &concfg.a;
    for (int i = 0; i < 18; ++i)
        rows[i] = mapping{BA_NOT_SET, BA_NOT_SET};
    concfg.a.primary = BA_GUIDE;
    concfg.b.secondary = 99; // from a hand-edited file
    open();
    EXPECT_TRUE(findText("Invalid (99)").has_value());
    clickText("Guide");
    UiRect popup{};
    int popupOpen = 0;
    // The popup is the root of this frame that is not the window.
    auto findPopup = [&](UiContext* ctx) {
        // A closed popup may be absent from the root list, so the flag is reset before each
        // search.
        popupOpen = 0;
        for (int i = 0; i < ctx->root_list.idx; ++i)
            if (ctx->root_list.items[i]->frame_rect.w != 600) {
                popup = ctx->root_list.items[i]->frame_rect;
                popupOpen = ctx->root_list.items[i]->is_open;
            }
    };
    onWindow(findPopup);
    EXPECT_EQ(popupOpen, 1);
    EXPECT_EQ(popup.x, 150);
    EXPECT_EQ(popup.y, 150);
    EXPECT_EQ(popup.w, 264);
    EXPECT_EQ(popup.h, 318);
    savePicture("sdl-config-popup.png");
    clickText("Right Trigger");
    EXPECT_EQ(concfg.a.primary, BA_RIGHT_TRIGGER);
    onWindow(findPopup);
    EXPECT_EQ(popupOpen, 0);
    EXPECT_TRUE(findText("Right Trigger").has_value()) << "the button now reads its new value";
}

TEST_F(ConfigWindow, SaveConfigWritesTheSettingsFile) {
    open();
    savePicture("sdl-config.png");
    scrollTo("Save config");
    clickText("Save config");
    const fs::path file = m_dir.path() / "Config" / "Marlocke's SDL Input.ini";
    ASSERT_TRUE(fs::exists(file)) << logbuf;
    // The exact size pins the keys and the number format together: an added key or digit changes
    // it.
    EXPECT_EQ(fs::file_size(file), 674u);
}

TEST_F(ConfigWindow, ASecondCallWhileOpenReturnsAndClosingEndsTheLoop) {
    open();
    config_window(); // returns at once: the window is already open
    EXPECT_EQ(window_open, 1);
    close();
    EXPECT_EQ(window_open, 0);
    EXPECT_EQ(context, nullptr);
}

TEST_F(ConfigWindow, AFullLogExpandedStaysInsideTheToolkitsLimits) {
    // Seventy lines of 1,000 characters, line feeds included, are more than the log holds, so its
    // oldest text has already been dropped when the window opens.
    const std::string line(999, 'l');
    for (int i = 0; i < 70; ++i)
        write_log(line.c_str());
    open();
    scrollTo("Log");
    clickText("Log");
    int commandBytes = 0;
    // Past its maximum, the window's scroll offset shows the end of its content: the log panel.
    onWindow([](UiContext* ctx) {
        for (int i = 0; i < ctx->root_list.idx; ++i)
            ctx->root_list.items[i]->scroll_offset.y = 1 << 20;
    });
    // The highest fill level of three frames is kept, each drawn after a new line has changed the
    // log.
    for (int i = 0; i < 3; ++i) {
        write_log("newest line");
        onWindow(
            [&](UiContext* ctx) { commandBytes = std::max(commandBytes, ctx->command_list.idx); });
    }
    EXPECT_GT(commandBytes, 0);
    EXPECT_LT(commandBytes, MU_COMMANDLIST_SIZE);
    EXPECT_TRUE(findText("newest line").has_value()) << "the log panel follows its newest line";
    savePicture("sdl-config-log.png");
}

TEST(ConfigWindowVideo, WithoutAWindowTheCallReturnsAndLeavesNothingOpen) {
    const char* previous = getenv("SDL_VIDEODRIVER");
    // A copy is needed because the setenv() below may invalidate the pointer that getenv()
    // returned.
    const std::string saved = previous != nullptr ? previous : "";
    // SDL's dummy driver offers no OpenGL, so creating the window fails.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    recursive_lock_create(&critical_section);
    try_init();
    config_window();
    EXPECT_EQ(window_open, 0);
    EXPECT_EQ(context, nullptr);
    deinit();
    recursive_lock_delete(&critical_section);
    // The fixtures do not overwrite this variable, so a leftover "dummy" would reach tests that
    // run later.
    if (previous != nullptr)
        setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
}

} // namespace
