// The GUI toolkit alone, in plain memory: ids, commands and clipping, layout, controls and
// containers, driven frame by frame with synthetic input; broken invariants in forked children.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "uikit.h"

namespace {

// Every byte is 7 pixels wide, a line 18 high.
int textWidth(UiFont, const char* text, int len) {
    int width = 0;
    // A negative len means the text runs to its NUL; otherwise len is an upper limit and an
    // earlier NUL still ends the count. "alpha" measures 35 either way.
    for (int i = 0; (len < 0 || i < len) && text[i] != '\0'; ++i)
        width += 7;
    return width;
}
int textHeight(UiFont) {
    return 18;
}

// Owns one context and stands in for its pointer: the conversion operator lets a Ui be passed
// straight to the mu_ functions, and the arrow reaches the context's fields.
struct Ui {
    std::unique_ptr<UiContext> ctx = std::make_unique<UiContext>();
    // Both callbacks must be in place before the first mu_begin, which asserts them; the last
    // death test clears one to show it.
    Ui() {
        mu_init(ctx.get());
        ctx->text_width = textWidth;
        ctx->text_height = textHeight;
    }
    UiContext* operator->() { return ctx.get(); }
    operator UiContext*() { return ctx.get(); }

    // One frame inside a 600 x 600 window like the configuration window's.
    template <typename F> void frame(F body, int options = MU_NO_TITLE_BAR | MU_PASSIVE) {
        // The body and mu_end_window run only if the window opens, while mu_end closes the frame
        // in either case. The default options leave out the title bar, so texts() returns just
        // what the body drew.
        mu_begin(ctx.get());
        if (mu_begin_window_ex(ctx.get(), "Window", mu_rect(0, 0, 600, 600), options)) {
            body();
            mu_end_window(ctx.get());
        }
        mu_end(ctx.get());
    }
    // Returns the context's own pointers, not copies, in the order the walk visits them. Read them
    // before the next frame records its commands.
    std::vector<UiCommand*> commands() {
        std::vector<UiCommand*> list;
        // A null pointer starts the walk; each call then moves cmd on until the function returns
        // 0.
        UiCommand* cmd = nullptr;
        while (mu_next_command(ctx.get(), &cmd))
            list.push_back(cmd);
        return list;
    }
    std::vector<std::string> texts() {
        std::vector<std::string> list;
        for (UiCommand* cmd : commands())
            if (cmd->type == MU_TEXT_CMD)
                list.emplace_back(cmd->text.str);
        return list;
    }
    // The pointer moves; the root under it becomes the hover root two frames later.
    template <typename F> void hover(int x, int y, F frame) {
        mu_input_mousemove(ctx.get(), x, y);
        // With a button held down, the same two frames act as a drag, which is how the slider,
        // resize and scroll tests use this helper.
        frame();
        frame();
    }
    void move(int x, int y) { mu_input_mousemove(ctx.get(), x, y); }
    // Only records the input; a control reacts in the next frame that runs. The button is a bit
    // mask, so one call can press two buttons at once.
    void press(int x, int y, int button = MU_LEFT_BUTTON) {
        mu_input_mousedown(ctx.get(), x, y, button);
    }
    void release(int x, int y, int button = MU_LEFT_BUTTON) {
        mu_input_mouseup(ctx.get(), x, y, button);
    }
};

TEST(UikitIds, AreFnv1aOfTheBytesSeededByTheIdStack) {
    Ui ui;
    // With an empty id stack the hash starts from the standard FNV-1a offset basis: (0x811C9DC5 ^
    // 0x61) * 0x01000193, cut to 32 bits, is 0xE40C292C.
    EXPECT_EQ(mu_get_id(ui, "a", 1), 0xE40C292Cu);
    EXPECT_EQ(mu_get_id(ui, "abc", 3), 0x1A47E90Bu);
    EXPECT_EQ(ui->latest_id, 0x1A47E90Bu);
    // The pushed id becomes the seed for what is hashed below it, so the same label under another
    // parent gets another id.
    mu_push_id(ui, "seed", 4);
    EXPECT_NE(mu_get_id(ui, "abc", 3), 0x1A47E90Bu);
    mu_pop_id(ui);
}

TEST(UikitCommands, AFrameWithoutRootsHasNoCommands) {
    Ui ui;
    mu_begin(ui);
    mu_end(ui);
    UiCommand* cmd = nullptr;
    EXPECT_EQ(mu_next_command(ui, &cmd), 0);
}

TEST(UikitCommands, RectanglesAndTextAreClippedWhenRecorded) {
    Ui ui;
    ui.frame(
        [&] {
            // The clip area spans 100 to 150 both ways. The second rectangle covers x 125 to 175
            // and y 90 to 110, so 25 x 10 at (125, 100) is left of it. The text is 49 wide and
            // runs from 140 to 189, past the right edge.
            mu_push_clip_rect(ui, mu_rect(100, 100, 50, 50));
            mu_draw_rect(ui, mu_rect(200, 200, 10, 10), mu_color(1, 2, 3, 4)); // wholly outside
            mu_draw_rect(ui, mu_rect(125, 90, 50, 20), mu_color(1, 2, 3, 4));  // half outside
            mu_draw_text(ui, nullptr, "clipped", -1, mu_vec2(140, 120), mu_color(9, 9, 9, 255));
            // Touching the right edge from outside counts as partly clipped.
            EXPECT_EQ(mu_check_clip(ui, mu_rect(150, 110, 5, 5)), MU_PARTLY_CLIPPED);
            EXPECT_EQ(mu_check_clip(ui, mu_rect(151, 110, 5, 5)), MU_FULLY_CLIPPED);
            EXPECT_EQ(mu_check_clip(ui, mu_rect(110, 110, 5, 5)), MU_FULLY_VISIBLE);
            mu_pop_clip_rect(ui);
        },
        MU_NO_TITLE_BAR | MU_PASSIVE | MU_FRAMELESS);
    std::vector<UiCommand*> list = ui.commands();
    // The rectangle outside leaves no command, and the other is cut before it is stored, so it
    // needs no clip command. Text cannot be cut that way: it is stored whole between a command
    // that sets the clip and one that lifts it.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0]->type, MU_RECT_CMD);
    EXPECT_EQ(list[0]->rect.rect.x, 125);
    EXPECT_EQ(list[0]->rect.rect.y, 100);
    EXPECT_EQ(list[0]->rect.rect.w, 25);
    EXPECT_EQ(list[0]->rect.rect.h, 10);
    EXPECT_EQ(list[1]->type, MU_CLIP_CMD);
    EXPECT_EQ(list[1]->clip.rect.x, 100);
    EXPECT_EQ(list[2]->type, MU_TEXT_CMD);
    EXPECT_STREQ(list[2]->text.str, "clipped");
    EXPECT_EQ(list[3]->type, MU_CLIP_CMD);
    // The closing clip command puts back the unclipped rectangle; without it, whatever is drawn
    // after the text would stay confined to the 50 x 50 area.
    EXPECT_EQ(list[3]->clip.rect.w, unclipped_rect.w);
}

TEST(UikitCommands, EveryCommandIsEightByteAligned) {
    Ui ui;
    ui.frame([&] {
        // Text lengths from 0 to 19 pass through every remainder modulo 8, so a command size that
        // was not rounded up would leave some later command misaligned.
        for (int i = 0; i < 20; ++i) {
            std::string text(static_cast<size_t>(i), 'x');
            mu_label(ui, text.c_str());
        }
    });
    for (UiCommand* cmd : ui.commands())
        EXPECT_EQ(reinterpret_cast<uintptr_t>(cmd) % 8, 0u);
}

TEST(UikitRoots, AClickRaisesTheRootBehindAndTheWalkVisitsItLast) {
    Ui ui;
    auto frame = [&] {
        // The windows overlap between 100 and 200, so the order in which they are drawn decides
        // which one is seen there. The last text of the walk belongs to the window in front.
        mu_begin(ui);
        if (mu_begin_window_ex(ui, "First", mu_rect(0, 0, 200, 200), 0)) {
            mu_label(ui, "first");
            mu_end_window(ui);
        }
        if (mu_begin_window_ex(ui, "Second", mu_rect(100, 100, 200, 200), 0)) {
            mu_label(ui, "second");
            mu_end_window(ui);
        }
        mu_end(ui);
    };
    frame();
    std::vector<std::string> texts = ui.texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "second");
    // A click where only the first window lies raises it at the end of that frame.
    ui.hover(20, 50, frame);
    ui.press(20, 50);
    frame();
    ui.release(20, 50);
    frame();
    texts = ui.texts();
    EXPECT_EQ(texts.back(), "first");
}

TEST(UikitLayout, RowsOfWidthsFillTheArea) {
    Ui ui;
    std::vector<UiRect> cells;
    ui.frame([] {}); // the first frame learns the body's size
    ui.frame([&] {
        // A positive width is in pixels; a negative one is measured from the right edge, with -1
        // reaching it exactly. After 150 pixels and a gap of 4, the second cell starts at 154 and
        // gets 590 - 154 = 436.
        const int widths[] = {150, -1};
        mu_layout_row(ui, 2, widths, 0);
        cells.push_back(mu_layout_next(ui));
        cells.push_back(mu_layout_next(ui));
        cells.push_back(mu_layout_next(ui)); // a new row with the same widths
        const int narrow[] = {-10};
        mu_layout_row(ui, 1, narrow, 0);
        cells.push_back(mu_layout_next(ui));
    });
    // The window's layout area is 590 wide and starts 5 in.
    EXPECT_EQ(cells[0].x - 5, 0);
    EXPECT_EQ(cells[0].w, 150);
    EXPECT_EQ(cells[1].x - 5, 154);
    EXPECT_EQ(cells[1].w, 436);
    EXPECT_EQ(cells[0].h, 20);
    EXPECT_EQ(cells[2].x, cells[0].x);
    // A height of 0 picks the default of 20, and the gap of 4 makes the step between rows 24.
    EXPECT_EQ(cells[2].y, cells[0].y + 24);
    // As -1 touches the edge, -10 stops 9 pixels short of it.
    EXPECT_EQ(cells[3].x + cells[3].w, 5 + 590 - 9);
}

TEST(UikitLayout, ARowWithMoreCellsThanWidthsReusesTheLastWidth) {
    Ui ui;
    std::vector<UiRect> cells;
    ui.frame([&] {
        int widths[MU_MAX_WIDTHS];
        for (int i = 0; i < MU_MAX_WIDTHS; ++i)
            widths[i] = 10 + i;
        mu_layout_row(ui, MU_MAX_WIDTHS, widths, 0);
        // A null array keeps the widths already set and changes just the cell count. That is why
        // 20 is accepted here, while a real array longer than MU_MAX_WIDTHS stops the program.
        mu_layout_row(ui, 20, nullptr, 0);
        for (int i = 0; i < 20; ++i)
            cells.push_back(mu_layout_next(ui));
    });
    // The width at index 15 is 10 + 15 = 25; cells 16 to 19 repeat it and stay on the same row.
    EXPECT_EQ(cells[15].w, 25);
    EXPECT_EQ(cells[16].w, 25);
    EXPECT_EQ(cells[19].w, 25);
    EXPECT_EQ(cells[19].y, cells[0].y);
}

TEST(UikitLayout, AColumnTallerThanItsCellPushesTheNextRowDown) {
    Ui ui;
    UiRect after{};
    UiRect first{};
    ui.frame([&] {
        // The column takes one cell of the outer layout, but its three rows of 20 plus a gap of 4
        // need 72 pixels. Ending the column must hand that height to the outer layout, or the next
        // row would overlap it.
        mu_layout_begin_column(ui);
        const int width = -1;
        mu_layout_row(ui, 1, &width, 20);
        first = mu_layout_next(ui);
        mu_layout_next(ui);
        mu_layout_next(ui);
        mu_layout_end_column(ui);
        mu_layout_row(ui, 1, &width, 0);
        after = mu_layout_next(ui);
    });
    EXPECT_EQ(after.y, first.y + 3 * 24);
}

TEST(UikitText, WrapsAtSpacesAndNewlines) {
    Ui ui;
    ui.frame([&] {
        const int width = 70; // ten characters
        mu_layout_row(ui, 1, &width, 0);
        // Eleven characters need 77 pixels and only 70 are there, so the line breaks at the space,
        // which is in neither part.
        mu_text(ui, "alpha bravo");
        mu_text(ui, "one\n\ntwo");
    });
    std::vector<std::string> texts = ui.texts();
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], "alpha");
    EXPECT_EQ(texts[1], "bravo");
    EXPECT_EQ(texts[2], "one");
    // The blank line between two newlines still records a text command, an empty one.
    EXPECT_EQ(texts[3], "");
    EXPECT_EQ(texts[4], "two");
}

TEST(UikitButtons, ClickAtThePressAndOnlyWithTheLeftButtonAlone) {
    Ui ui;
    int submitted = 0;
    const int x = 30, y = 15;
    auto frame = [&] {
        ui.frame([&] {
            if (mu_button_ex(ui, "Press", 0, 0) & MU_SUBMITTED)
                ++submitted;
        });
    };
    // The pointer has to rest on the button before the press, because a control reacts only once
    // its root has become the hover root.
    ui.hover(x, y, frame);
    ui.press(x, y);
    frame();
    EXPECT_EQ(submitted, 1);
    ui.release(500, 500); // released outside: the click was already reported
    frame();
    EXPECT_EQ(submitted, 1);
    ui.hover(x, y, frame);
    // The pressed mask must equal the left button exactly; left and right together do not count as
    // a click.
    ui.press(x, y, MU_LEFT_BUTTON | MU_RIGHT_BUTTON);
    frame();
    EXPECT_EQ(submitted, 1);
}

TEST(UikitButtons, EqualLabelsActAsOneUnlessGivenTheirOwnIds) {
    Ui ui;
    int first = 0, second = 0;
    auto frame = [&](bool ownIds) {
        ui.frame([&] {
            if (ownIds) {
                // The number gives each button an id that does not depend on its label, so hover
                // and focus can tell them apart.
                first += mu_button_ex_id(ui, "Same", 1, 0, 0) ? 1 : 0;
                second += mu_button_ex_id(ui, "Same", 2, 0, 0) ? 1 : 0;
            } else {
                first += mu_button_ex(ui, "Same", 0, 0) ? 1 : 0;
                second += mu_button_ex(ui, "Same", 0, 0) ? 1 : 0;
            }
        });
    };
    for (bool ownIds : {false, true}) {
        // Both rounds share one context, so the counters start again and the second round counts
        // only its own click.
        first = second = 0;
        ui.hover(30, 15, [&] { frame(ownIds); }); // over the first button only
        ui.press(30, 15);
        frame(ownIds);
        ui.release(30, 15);
        frame(ownIds);
        if (ownIds) {
            EXPECT_EQ(first, 1);
            EXPECT_EQ(second, 0);
        } else {
            EXPECT_EQ(first, second) << "one id, one control";
        }
    }
}

TEST(UikitSlider, TakesItsValueFromThePointerAndClamps) {
    Ui ui;
    float value = 0.0f;
    UiRect cell{};
    UiRect thumb{};
    auto frame = [&] {
        ui.frame([&] {
            const int width = 200;
            mu_layout_row(ui, 1, &width, 0);
            mu_slider_ex(ui, &value, 0, 1, 0, "%.2f", MU_CENTRED);
            // latest_rect is the cell laid out last, so it has to be read straight after the
            // slider.
            cell = ui->latest_rect;
        });
        // The thumb is recognised by its width of 8 alone; nothing else drawn in this window may
        // have that width.
        for (UiCommand* cmd : ui.commands())
            if (cmd->type == MU_RECT_CMD && cmd->rect.rect.w == 8)
                thumb = cmd->rect.rect;
    };
    frame();
    ui.hover(cell.x + 50, cell.y + 5, frame);
    ui.press(cell.x + 50, cell.y + 5);
    frame();
    // The value comes from the full cell width, 50 / 200 = 0.25, but the thumb travels only 200 -
    // 8 = 192 pixels, which puts it at 0.25 * 192 = 48.
    EXPECT_FLOAT_EQ(value, 0.25f);
    EXPECT_EQ(thumb.x, cell.x + 48);
    // The button is still down, so the slider follows the pointer outside its cell: 400 / 200
    // gives 2, held at 1, and -100 / 200 gives -0.5, held at 0.
    ui.hover(cell.x + 400, cell.y + 5, frame);
    EXPECT_FLOAT_EQ(value, 1.0f);
    ui.hover(cell.x - 100, cell.y + 5, frame);
    EXPECT_FLOAT_EQ(value, 0.0f);
}

TEST(UikitSlider, ShiftClickEditsTheValueAsText) {
    Ui ui;
    float value = 0.5f;
    UiRect cell{};
    auto frame = [&] {
        ui.frame([&] {
            const int width = 200;
            mu_layout_row(ui, 1, &width, 0);
            mu_slider_ex(ui, &value, 0, 1, 0, "%.2f", MU_CENTRED);
            cell = ui->latest_rect;
        });
    };
    frame();
    ui.hover(cell.x + 10, cell.y + 5, frame);
    mu_input_keydown(ui, MU_SHIFT_KEY);
    ui.press(cell.x + 10, cell.y + 5);
    frame();
    // The edit text does not use the "%.2f" of the display, which would give "0.50". The digit
    // typed next therefore makes "0.52".
    EXPECT_STREQ(ui->number_text, "0.5");
    EXPECT_FLOAT_EQ(value, 0.5f) << "the press does not drag while the text is edited";
    ui.release(cell.x + 10, cell.y + 5);
    mu_input_keyup(ui, MU_SHIFT_KEY);
    // Text and Return arrive in the same frame, so the slider must append the text before Return
    // commits the number.
    mu_input_text(ui, "2");
    mu_input_keydown(ui, MU_RETURN_KEY);
    frame();
    EXPECT_FLOAT_EQ(value, 0.52f);
}

TEST(UikitSlider, ACellWithoutWidthAndAnEmptyRangeStayDefined) {
    Ui ui;
    float value = 3.0f;
    float nothing = 0.0f;
    auto frame = [&] {
        ui.frame([&] {
            const int widths[] = {1, 1};
            mu_layout_row(ui, 2, widths, 0);
            // The first slider gets no width and the second a range from 3 to 3. Dividing by
            // either would give infinity or NaN, which has no defined conversion to a pixel
            // position, so both values must come through unchanged.
            mu_layout_set_next(ui, mu_rect(20, 20, 0, 20), 0);
            mu_slider_ex(ui, &nothing, 0, 1, 0, "%.2f", 0);
            mu_slider_ex(ui, &value, 3, 3, 0, "%.2f", 0);
        });
    };
    ui.hover(20, 25, frame);
    ui.press(20, 25);
    frame();
    EXPECT_FLOAT_EQ(value, 3.0f);
    EXPECT_FLOAT_EQ(nothing, 0.0f);
}

TEST(UikitTextInput, TypedTextBeyondTheFrameBufferIsCutAtACharacter) {
    Ui ui;
    mu_input_text(ui, std::string(30, 'a').c_str());
    mu_input_text(ui, "\xC3\xA9\xC3\xA9"); // two two-byte characters; only one byte is left
    // The first two-byte character does not fit in the one free byte, so nothing of it is stored,
    // not even its lead byte. The byte stays free for the "b" that follows.
    EXPECT_EQ(std::strlen(ui->input_text), 30u);
    mu_input_text(ui, "b");
    EXPECT_EQ(std::string(ui->input_text), std::string(30, 'a') + "b");
}

TEST(UikitTextbox, BackspaceRemovesAWholeCharacterAndAFullBufferTakesNothing) {
    Ui ui;
    // Four bytes of text and the NUL fill five of the six, which leaves room for one more: of
    // "xyz" only the x goes in, and the later "q" changes nothing.
    char buffer[6] = "ab\xC3\xA9";
    int result = 0;
    UiRect cell{};
    auto frame = [&] {
        ui.frame([&] {
            result = mu_textbox_ex(ui, buffer, sizeof buffer, 0);
            cell = ui->latest_rect;
        });
    };
    frame();
    ui.hover(cell.x + 5, cell.y + 5, frame);
    // The press gives the textbox the focus; typed text goes only to the focused control.
    ui.press(cell.x + 5, cell.y + 5);
    frame();
    ui.release(cell.x + 5, cell.y + 5);
    mu_input_text(ui, "xyz");
    frame();
    EXPECT_STREQ(buffer, "ab\xC3\xA9x");
    mu_input_text(ui, "q");
    frame();
    EXPECT_EQ(result & MU_CHANGED, 0);
    mu_input_keydown(ui, MU_BACKSPACE_KEY);
    frame();
    // The first backspace removed the x; this one must take both bytes of the last character,
    // since removing one would leave broken UTF-8.
    mu_input_keydown(ui, MU_BACKSPACE_KEY);
    frame();
    EXPECT_STREQ(buffer, "ab");
}

TEST(UikitHeaders, ExpandedByDefaultThenToggledByClicks) {
    Ui ui;
    int expanded = 0;
    auto frame = [&] {
        ui.frame([&] { expanded = mu_header_ex(ui, "Header", MU_EXPANDED_BY_DEFAULT); });
    };
    frame();
    EXPECT_EQ(expanded, MU_IS_ACTIVE);
    ui.hover(30, 15, frame);
    ui.press(30, 15);
    frame();
    EXPECT_EQ(expanded, MU_IS_ACTIVE) << "the click shows from the next frame";
    ui.release(30, 15);
    frame();
    EXPECT_EQ(expanded, 0);
    auto slotsInUse = [&] {
        int used = 0;
        // An id of 0 marks a free slot. A slot records only that a header differs from its
        // default, so an untouched header takes none.
        for (const UiPoolSlot& slot : ui->treenode_slots)
            used += slot.id != 0 ? 1 : 0;
        return used;
    };
    EXPECT_EQ(slotsInUse(), 1) << "toggled away from its default";
    // No new hover is needed, as the pointer has not left the header.
    ui.press(30, 15);
    frame();
    ui.release(30, 15);
    frame();
    EXPECT_EQ(expanded, MU_IS_ACTIVE);
    EXPECT_EQ(slotsInUse(), 0) << "back in its default state, the slot is freed";
}

TEST(UikitWindows, ResizingStopsAtTheMinimumSize) {
    Ui ui;
    auto frame = [&] {
        mu_begin(ui);
        if (mu_begin_window_ex(ui, "Sized", mu_rect(0, 0, 300, 300), 0))
            mu_end_window(ui);
        mu_end(ui);
    };
    frame();
    ui.hover(290, 290, frame);
    // The press lands on the resize grip in the lower right corner. Dragging from 290 to 0 would
    // shrink the window from 300 to 10 each way, but it stops at 96 x 64.
    ui.press(290, 290);
    frame();
    ui.hover(0, 0, frame);
    // Outside a frame the id stack is empty, as it was when the window began, so the same name
    // leads to the same container.
    UiContainer* cnt = mu_get_container(ui, "Sized");
    EXPECT_EQ(cnt->frame_rect.w, 96);
    EXPECT_EQ(cnt->frame_rect.h, 64);
}

TEST(UikitWindows, DraggingTheThumbMovesTheContentByTheRatio) {
    Ui ui;
    UiContainer* panel = nullptr;
    auto frame = [&] {
        ui.frame([&] {
            const int width = -1;
            mu_layout_row(ui, 1, &width, 100);
            mu_begin_panel_ex(ui, "Scrolled", MU_FRAMELESS);
            panel = mu_get_current_container(ui);
            // 390 of content and 2 x 5 of padding: 400 in a 100-high body.
            mu_layout_row(ui, 1, &width, 390);
            mu_layout_next(ui);
            mu_end_panel(ui);
        });
    };
    // The content height is known only after a first frame, so the scroll bar and the final body
    // size show up in the second.
    frame();
    frame();
    ASSERT_EQ(panel->body_rect.h, 100);
    const UiRect body = panel->body_rect;
    // Three pixels to the right of the body lies inside the vertical scroll bar.
    const int trackX = body.x + body.w + 3;
    ui.hover(trackX, body.y + 5, frame);
    ui.press(trackX, body.y + 5);
    frame();
    ui.hover(trackX, body.y + 15, frame);
    // The pointer moves 10 pixels, and each stands for 400 / 100 = 4 pixels of content, so the
    // offset becomes 40.
    EXPECT_EQ(panel->scroll_offset.y, 40);
}

TEST(UikitPopups, TheOpeningClickKeepsItAndTheNextOutsideClickClosesIt) {
    Ui ui;
    bool open = false;
    bool openNow = false;
    auto frame = [&] {
        ui.frame([&] {
            if (openNow)
                mu_open_popup(ui, "Popup");
            // Opens the popup in one frame only; asking again in each frame would keep it open and
            // hide whether the outside click closes it.
            openNow = false;
            open = mu_begin_popup(ui, "Popup") != 0;
            if (open) {
                mu_label(ui, "inside");
                mu_end_popup(ui);
            }
        });
    };
    // The press and the opening share one frame, so the popup meets the very click that opened it
    // and must not take it for an outside click.
    ui.press(300, 300);
    openNow = true;
    frame();
    EXPECT_TRUE(open);
    ui.release(300, 300);
    frame();
    EXPECT_TRUE(open);
    ui.hover(50, 550, frame);
    EXPECT_TRUE(open);
    ui.press(50, 550);
    frame();
    // The frame that handles the click may still show the popup; the one after it must not.
    frame();
    EXPECT_FALSE(open);
}

using UikitDeath = ::testing::Test;

TEST(UikitDeath, TheFortyNinthContainerOfAFrameStops) {
    EXPECT_DEATH(
        {
            Ui ui;
            ui.frame([&] {
                // The window around the panels uses a container too, so the 49th of the frame is
                // already "panel 47". Distinct names matter, because a repeated name would find
                // its existing container again.
                for (int i = 0; i < 49; ++i) {
                    const std::string name = "panel " + std::to_string(i);
                    mu_begin_panel_ex(ui, name.c_str(), 0);
                    mu_end_panel(ui);
                }
            });
        },
        "^Fatal error: src/uikit\\.c:[0-9]+: assertion 'n > -1' failed\n$");
}

TEST(UikitDeath, BrokenNestingStopsWithTheConditionText) {
    // Pushing needs no frame. The expected text is long because the stack is a macro argument, and
    // the message shows the condition after expansion.
    EXPECT_DEATH(
        {
            Ui ui;
            for (int i = 0; i < 33; ++i)
                mu_push_id(ui, &i, sizeof i);
        },
        "assertion '\\(ctx->id_stack\\)\\.idx < \\(int\\) "
        "\\(sizeof\\(\\(ctx->id_stack\\)\\.items\\) / "
        "sizeof\\(\\*\\(ctx->id_stack\\)\\.items\\)\\)' failed");
    // Each push needs its pop before mu_end, which checks that the stack is empty again.
    EXPECT_DEATH(
        {
            Ui ui;
            mu_begin(ui);
            mu_push_id(ui, "x", 1);
            mu_end(ui);
        },
        "assertion 'ctx->id_stack\\.idx == 0' failed");
    EXPECT_DEATH(
        {
            Ui ui;
            ui.frame([&] {
                int widths[MU_MAX_WIDTHS + 1] = {};
                mu_layout_row(ui, MU_MAX_WIDTHS + 1, widths, 0);
            });
        },
        "assertion 'items <= MU_MAX_WIDTHS' failed");
    EXPECT_DEATH(
        {
            Ui ui;
            ui->text_height = nullptr;
            mu_begin(ui);
        },
        "assertion 'ctx->text_width && ctx->text_height' failed");
}

} // namespace
