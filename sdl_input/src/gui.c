/* The configuration window: the settings form over the toolkit, its event loop and its log. */
#include "gui.h"

#include <SDL2/SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "config.h"
#include "gui_renderer.h"
#include "sdl_input.h"

/* Runs the configuration window from opening to cleanup on the thread that calls config_window.
   Each pass feeds SDL events to the immediate-mode toolkit, builds the whole form anew from the
   live settings record, and draws the resulting command list. Widgets write straight into that
   record, so a change applies at once, while the settings file is touched just by the save and
   reload buttons. The plugin's lock is held while the form is built and released while events are
   polled and the frame is drawn. Log lines gather in a fixed buffer that the log panel displays. */
char logbuf[LOGBUF_SIZE];
/* Set by each new log line and cleared once the log panel has scrolled to the end. */
int logbuf_updated;
/* Serves both as the guard against a second window and as the loop's condition, so clearing it is
   how the window is asked to close. */
int window_open;
UiContext* context;
void (*config_window_frame_hook)(UiContext* ctx);

/* The binding that the open popup will change. It points into the settings record and must outlive
   the frame, as the choice is made in a later one. */
static ButtonAxis* popup_ba;
static const char popup_name[] = "Binding Popup";
static const char not_available[] = "N/A";
static const float bg[3] = {90, 95, 100};
/* Static so that its address, which the slider receives, stays the same from frame to frame. */
static float tmp;

/* Indexed by ButtonAxis value, so the order must follow that enum exactly. */
static const char names[BA_COUNT][64] = {
    "Not set",
    "A",
    "B",
    "X",
    "Y",
    "Back",
    "Guide",
    "Start",
    "Left Stick Button",
    "Right Stick Button",
    "Left Shoulder",
    "Right Shoulder",
    "D-Pad Up",
    "D-Pad Down",
    "D-Pad Left",
    "D-Pad Right",
    "Left Stick +X",
    "Left Stick +Y",
    "Right Stick +X",
    "Right Stick +Y",
    "Left Stick -X",
    "Left Stick -Y",
    "Right Stick -X",
    "Right Stick -Y",
    "Left Trigger",
    "Right Trigger",
};

/* Buttons not listed map to 0, which translate_event ignores. */
static const unsigned char button_map[256] = {
    [SDL_BUTTON_LEFT & 0xff] = MU_LEFT_BUTTON,
    [SDL_BUTTON_MIDDLE & 0xff] = MU_MIDDLE_BUTTON,
    [SDL_BUTTON_RIGHT & 0xff] = MU_RIGHT_BUTTON,
};

/* Indexed by the low byte of the keycode, since SDL's codes for keys such as Shift are far above
   255: SDLK_LSHIFT is 0x400000E1 and lands at 0xE1. */
static const unsigned char key_map[256] = {
    [SDLK_LSHIFT & 0xff] = MU_SHIFT_KEY,  [SDLK_RSHIFT & 0xff] = MU_SHIFT_KEY,
    [SDLK_LCTRL & 0xff] = MU_CTRL_KEY,    [SDLK_RCTRL & 0xff] = MU_CTRL_KEY,
    [SDLK_LALT & 0xff] = MU_ALT_KEY,      [SDLK_RALT & 0xff] = MU_ALT_KEY,
    [SDLK_RETURN & 0xff] = MU_RETURN_KEY, [SDLK_BACKSPACE & 0xff] = MU_BACKSPACE_KEY,
};

void write_log(const char* line) {
    size_t used = strlen(logbuf);
    size_t length = strlen(line);
    /* Lines come from a 1024-byte buffer; cap anything else so the trim below always suffices. */
    if (length > LOGBUF_SIZE - LOGBUF_TRIM - 2)
        length = LOGBUF_SIZE - LOGBUF_TRIM - 2;
    /* The newline goes before a line rather than after it, so the log neither starts nor ends with
       an empty row. */
    if (used > 0)
        logbuf[used++] = '\n';
    /* The newline has overwritten the old terminator, and the move below copies a terminator along
       with the text. */
    logbuf[used] = '\0';
    /* With length capped at LOGBUF_SIZE - LOGBUF_TRIM - 2, this can hold only when used is greater
       than LOGBUF_TRIM, so the subtraction in the move can't wrap below zero. */
    if (used + length + 1 > LOGBUF_SIZE - 1) {
        /* Drop the oldest part at a fixed cut; the first line left may start mid-line. */
        memmove(logbuf, logbuf + LOGBUF_TRIM, used - LOGBUF_TRIM + 1);
        used -= LOGBUF_TRIM;
    }
    memcpy(logbuf + used, line, length);
    /* A capped line has no terminator at the cut, so one is written here. */
    logbuf[used + length] = '\0';
    logbuf_updated = 1;
}

const char* get_con_buttonaxis_name(int value) {
    if (value >= 0 && value < BA_COUNT)
        return names[value];
    /* A hand-edited file can hold any number; it is shown, never looked up. */
    static char label[32];
    /* The buffer is shared, so the returned text lasts until the next lookup of an invalid value. */
    snprintf(label, sizeof label, "Invalid (%d)", value);
    return label;
}

static int text_width(UiFont font, const char* text, int len) {
    (void)font;
    /* A length of -1 means the whole terminated string. */
    if (len == -1)
        len = (int)strlen(text);
    return r_get_text_width(text, len);
}

static int text_height(UiFont font) {
    (void)font;
    return r_get_text_height();
}

static int uint_slider(UiContext* ctx, int32_t* value, int low, int high) {
    /* Hashes the bytes of the pointer, not the number it points to, so the slider keeps its
       identity while its value changes, and differs from others that share tmp. */
    mu_push_id(ctx, &value, sizeof(value));
    /* Read as unsigned, so a negative number from the file lies beyond the high end rather than
       below the low one: -1 becomes about 4.29 billion. */
    tmp = (float)(uint32_t)*value;
    int res = mu_slider_ex(ctx, &tmp, (UiReal)low, (UiReal)high, 0, "%.0f", MU_CENTRED);
    *value = (int32_t)tmp;
    mu_pop_id(ctx);
    return res;
}

static void coninfo_panel(UiContext* ctx) {
    if (!mu_header_ex(ctx, "Controller info", MU_EXPANDED_BY_DEFAULT))
        return;
    static const int widths[] = {150, -1};
    mu_layout_row(ctx, 2, widths, 0);
    mu_label(ctx, "Name");
    if (con != NULL) {
        const char* name = SDL_GameControllerName(con);
        /* Without a name the cell still shows, so the rows keep their places. */
        mu_label(ctx, name != NULL ? name : not_available);
    } else {
        mu_label(ctx, not_available);
    }
    mu_label(ctx, "GameController mapping");
    if (con != NULL) {
        char* mapping_text = SDL_GameControllerMapping(con);
        mu_label(ctx, mapping_text != NULL ? mapping_text : not_available);
        /* SDL allocates the mapping text for the caller, who must free it; the controller's name
           above stays SDL's own. Freeing NULL does nothing. */
        SDL_free(mapping_text);
    } else {
        mu_label(ctx, not_available);
    }
}

static void open_binding_popup(UiContext* ctx, ButtonAxis* slot) {
    popup_ba = slot;
    UiContainer* cnt = mu_get_container(ctx, popup_name);
    /* The toolkit closes a popup when the mouse is pressed outside it. Marking it as hovered now
       keeps the very click that opens it from closing it again. */
    ctx->hovered_root = ctx->next_hovered_root = cnt;
    /* The tiny size is just a start, as popups size themselves to their content. */
    cnt->frame_rect = mu_rect(150, 150, 1, 1);
    cnt->is_open = 1;
    mu_bring_to_front(ctx, cnt);
}

static void binding_popup(UiContext* ctx) {
    if (!mu_begin_popup(ctx, popup_name))
        return;
    static const int widths[] = {125, 125};
    mu_layout_row(ctx, 2, widths, 0);
    /* Starts at 0, so the list offers "Not set" too, which is how a binding is cleared. */
    for (int value = 0; value < BA_COUNT; ++value) {
        if (mu_button_ex_id(ctx, names[value], value, 0, MU_CENTRED) && popup_ba != NULL) {
            *popup_ba = value;
            /* Choosing a button doesn't close the popup by itself. */
            mu_get_current_container(ctx)->is_open = 0;
        }
    }
    mu_end_popup(ctx);
}

static void binding_button(UiContext* ctx, ButtonAxis* slot) {
    /* The slot's address identifies the button, because many buttons carry the same text, such as
       "Not set", and would otherwise count as one. */
    if (mu_button_ex_id(ctx, get_con_buttonaxis_name(*slot), (intptr_t)slot, 0, MU_CENTRED))
        open_binding_popup(ctx, slot);
}

static void binding_row(UiContext* ctx, const char* label, mapping* m) {
    mu_label(ctx, label);
    binding_button(ctx, &m->primary);
    binding_button(ctx, &m->secondary);
}

static void heading(UiContext* ctx, const char* text) {
    mu_draw_control_text(ctx, text, mu_layout_next(ctx), MU_TEXT_COLOUR, MU_CENTRED);
}

static void binding_panel(UiContext* ctx, controller_config* config) {
    if (!mu_begin_treenode_ex(ctx, "Bindings", MU_EXPANDED_BY_DEFAULT))
        return;
    static const int widths[] = {150, 125, 125};
    mu_layout_row(ctx, 3, widths, 0);
    /* Fills the label column, so that the two headings stand above the button columns. */
    mu_label(ctx, "");
    heading(ctx, "Primary");
    heading(ctx, "Secondary");
    binding_row(ctx, "A", &config->a);
    binding_row(ctx, "B", &config->b);
    binding_row(ctx, "Z", &config->z);
    binding_row(ctx, "L", &config->l);
    binding_row(ctx, "R", &config->r);
    binding_row(ctx, "Start", &config->start);
    binding_row(ctx, "C-Up", &config->cup);
    binding_row(ctx, "C-Down", &config->cdown);
    binding_row(ctx, "C-Left", &config->cleft);
    binding_row(ctx, "C-Right", &config->cright);
    binding_row(ctx, "D-Pad Up", &config->dup);
    binding_row(ctx, "D-Pad Down", &config->ddown);
    binding_row(ctx, "D-Pad Left", &config->dleft);
    binding_row(ctx, "D-Pad Right", &config->dright);
    binding_row(ctx, "Analog Up", &config->up);
    binding_row(ctx, "Analog Down", &config->down);
    binding_row(ctx, "Analog Left", &config->left);
    binding_row(ctx, "Analog Right", &config->right);
    /* Stays inside this tree node because the toolkit derives a container's identity from its name
       and the enclosing scope. Elsewhere the same name would stand for another container than the
       one the buttons open. */
    binding_popup(ctx);
    /* Reached just when the node is expanded; a begin call that returned 0 must not be paired with
       an end. */
    mu_end_treenode(ctx);
}

static void a2d_panel(UiContext* ctx, controller_config* config) {
    if (!mu_begin_treenode_ex(ctx, "Analog to digital mapping", MU_EXPANDED_BY_DEFAULT))
        return;
    static const int widths[] = {150, -1};
    mu_layout_row(ctx, 2, widths, 0);
    mu_label(ctx, "Activation threshold");
    mu_slider_ex(ctx, &config->a2d_threshold, 0, 1, 0, "%.2f", MU_CENTRED);
    mu_end_treenode(ctx);
}

static void analog_panel(UiContext* ctx, controller_config* config) {
    if (!mu_begin_treenode_ex(ctx, "Analog stick", MU_EXPANDED_BY_DEFAULT))
        return;
    static const int widths[] = {150, -1};
    mu_layout_row(ctx, 2, widths, 0);
    mu_label(ctx, "Deadzone");
    mu_slider_ex(ctx, &config->deadzone, 0, 1, 0, "%.2f", MU_CENTRED);
    mu_label(ctx, "Outer edge");
    mu_slider_ex(ctx, &config->outer_edge, 0, 1, 0, "%.2f", MU_CENTRED);
    mu_label(ctx, "Range");
    /* The range is an integer while the toolkit's slider works on floats, hence the wrapper. */
    uint_slider(ctx, &config->range, 0, 127);
    mu_label(ctx, "Range clamping");
    mu_checkbox(ctx, "", &config->is_clamped);
    mu_end_treenode(ctx);
}

static void controller_panel(UiContext* ctx, controller_config* config) {
    if (!mu_header_ex(ctx, "Controller 1 settings", MU_EXPANDED_BY_DEFAULT))
        return;
    binding_panel(ctx, config);
    a2d_panel(ctx, config);
    analog_panel(ctx, config);
}

static void configfile_panel(UiContext* ctx) {
    if (!mu_header_ex(ctx, "Configuration file", MU_EXPANDED_BY_DEFAULT))
        return;
    static const int widths[] = {150, -1};
    mu_layout_row(ctx, 2, widths, 0);
    mu_label(ctx, "Current file");
    mu_text(ctx, configpath);
    static const int button_widths[] = {150, 125, 125};
    mu_layout_row(ctx, 3, button_widths, 0);
    mu_label(ctx, "");
    if (mu_button_ex(ctx, "Save config", 0, MU_CENTRED))
        config_save();
    /* The binding and slider rows of this frame are already built, so reloaded values show up from
       the next frame on. */
    if (mu_button_ex(ctx, "Reload config", 0, MU_CENTRED))
        config_load();
}

static void log_panel(UiContext* ctx) {
    /* Starts collapsed. Until it is expanded, logbuf_updated stays set, so the first view jumps to
       the newest line. */
    if (!mu_header_ex(ctx, "Log", 0))
        return;
    static const int width = -1;
    mu_layout_row(ctx, 1, &width, 300);
    mu_begin_panel_ex(ctx, "Log Output", 0);
    /* The content height is still the previous frame's; the scrollbar limits the offset in the
       next frame, so the view ends at the newest line. */
    if (logbuf_updated) {
        UiContainer* panel = mu_get_current_container(ctx);
        panel->scroll_offset.y = panel->content_extent.y;
        logbuf_updated = 0;
    }
    mu_layout_row(ctx, 1, &width, -1);
    mu_text(ctx, logbuf);
    mu_end_panel(ctx);
}

static void test_window(UiContext* ctx) {
    if (!mu_begin_window_ex(ctx, "Demo Window", mu_rect(0, 0, 600, 600),
                            MU_NO_TITLE_BAR | MU_PASSIVE))
        return;
    coninfo_panel(ctx);
    controller_panel(ctx, &concfg);
    configfile_panel(ctx);
    log_panel(ctx);
    mu_end_window(ctx);
}

/* Reads the settings, the open controller and the log, and may save or reload, so config_window
   calls it with the lock held. */
void process_frame(UiContext* ctx) {
    mu_begin(ctx);
    test_window(ctx);
    mu_end(ctx);
}

void gui_deinit(void) {
    recursive_lock_enter(&critical_section);
    /* Just asks the window to close. The loop finishes its current pass and then frees everything
       itself, so the context stays valid for the rest of that frame. */
    window_open = 0;
    recursive_lock_leave(&critical_section);
}

static void translate_event(UiContext* ctx, const SDL_Event* e) {
    switch (e->type) {
    case SDL_QUIT:
        gui_deinit();
        break;
    case SDL_MOUSEMOTION:
        mu_input_mousemove(ctx, e->motion.x, e->motion.y);
        break;
    case SDL_MOUSEWHEEL:
        /* SDL counts scrolling up as positive, while the toolkit's offset grows downwards: one
           notch up gives -30. */
        mu_input_scroll(ctx, 0, e->wheel.y * -30);
        break;
    case SDL_TEXTINPUT:
        mu_input_text(ctx, e->text.text);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int b = button_map[e->button.button & 0xff];
        if (b && e->type == SDL_MOUSEBUTTONDOWN)
            mu_input_mousedown(ctx, e->button.x, e->button.y, b);
        if (b && e->type == SDL_MOUSEBUTTONUP)
            mu_input_mouseup(ctx, e->button.x, e->button.y, b);
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        /* Just the control keys in the table matter here; typed characters arrive through
           SDL_TEXTINPUT. */
        int c = key_map[e->key.keysym.sym & 0xff];
        if (c && e->type == SDL_KEYDOWN)
            mu_input_keydown(ctx, c);
        if (c && e->type == SDL_KEYUP)
            mu_input_keyup(ctx, c);
        break;
    }
    default:
        break;
    }
}

void render_frame(UiContext* ctx) {
    r_clear(mu_color((int)bg[0], (int)bg[1], (int)bg[2], 255));
    /* NULL makes the iteration start at the first command. The order must be kept, since later
       commands paint over earlier ones and a clip applies to what follows it. */
    UiCommand* cmd = NULL;
    while (mu_next_command(ctx, &cmd)) {
        switch (cmd->type) {
        case MU_TEXT_CMD:
            r_draw_text(cmd->text.str, cmd->text.pos, cmd->text.colour);
            break;
        case MU_RECT_CMD:
            r_draw_rect(cmd->rect.rect, cmd->rect.colour);
            break;
        case MU_ICON_CMD:
            r_draw_icon(cmd->icon.id, cmd->icon.rect, cmd->icon.colour);
            break;
        case MU_CLIP_CMD:
            r_set_clip_rect(cmd->clip.rect);
            break;
        default:
            break;
        }
    }
}

/* The hook sees the frame after the last batch is drawn and before it is shown. */
static void run_frame_hook(void) {
    config_window_frame_hook(context);
}

void config_window(void) {
    recursive_lock_enter(&critical_section);
    /* Does nothing before the plugin is initialized or while a window is open, including one whose
       loop has released the lock for the moment. */
    if (!initialized || window_open) {
        recursive_lock_leave(&critical_section);
        return;
    }
    window_open = 1;
    if (!r_init()) {
        window_open = 0;
        recursive_lock_leave(&critical_section);
        return;
    }
    context = calloc(1, sizeof(UiContext));
    if (context == NULL) {
        dlog("Not enough memory for the configuration window");
        r_close();
        window_open = 0;
        recursive_lock_leave(&critical_section);
        return;
    }
    mu_init(context);
    /* Set after mu_init, which clears the context, and before the first frame, which needs both
       callbacks to lay out text. */
    context->text_width = text_width;
    context->text_height = text_height;

    while (window_open) {
        /* The loop's condition is tested with the lock held, and the lock is given up here so that
           other threads can get in while events are handled. */
        recursive_lock_leave(&critical_section);
        SDL_Event e;
        while (SDL_PollEvent(&e))
            translate_event(context, &e);

        recursive_lock_enter(&critical_section);
        process_frame(context);
        recursive_lock_leave(&critical_section);

        render_frame(context);
        /* Chosen anew for each frame, so a hook set or removed while the window is open takes
           effect at the next present. */
        r_before_present = config_window_frame_hook != NULL ? run_frame_hook : NULL;
        r_present();
        recursive_lock_enter(&critical_section);
    }

    /* The lock has been held since the last test of the condition, so a new window can't start
       until this one is fully taken down. */
    free(context);
    context = NULL;
    r_before_present = NULL;
    r_close();
    recursive_lock_leave(&critical_section);
}
