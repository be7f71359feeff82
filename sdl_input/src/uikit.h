/* A small immediate-mode GUI toolkit: the caller describes the whole interface every frame and
   renders the draw commands the toolkit records. It knows nothing of windows, fonts or GL. */
#ifndef SDL_INPUT_UIKIT_H
#define SDL_INPUT_UIKIT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares an interface toolkit that keeps its whole state in one UiContext built from fixed-size
   arrays. Input calls report pointer, buttons, keys and text; the widget calls made between
   mu_begin and mu_end turn them into draw records in command_list, which the caller then walks
   with mu_next_command. Nesting of ids, clips, layouts and containers is tracked on separate
   stacks, so every push, begin or open column needs its matching pop or end. These sizes are the
   capacities of those arrays, and changing one changes the layout of UiContext for all code
   compiled against it. */
#define MU_COMMANDLIST_SIZE (256 * 1024)
#define MU_ROOTLIST_SIZE 32
#define MU_CONTAINERSTACK_SIZE 32
#define MU_CLIPSTACK_SIZE 32
#define MU_IDSTACK_SIZE 32
#define MU_LAYOUTSTACK_SIZE 16
#define MU_CONTAINERPOOL_SIZE 48
#define MU_TREENODEPOOL_SIZE 48
#define MU_MAX_WIDTHS 16
/* Sizes number_text including its terminator, so an edited number can have at most 126 characters. */
#define MU_MAX_FMT 127
/* Counts bytes, not characters: 31 bytes plus the terminator, so UTF-8 text beyond ASCII fills it
   sooner. */
#define MU_INPUT_TEXT_SIZE 32

enum { MU_FULLY_VISIBLE = 0, MU_PARTLY_CLIPPED = 1, MU_FULLY_CLIPPED = 2 };

/* Numbering starts at 1, so a zeroed record matches no command type. */
enum { MU_JUMP_CMD = 1, MU_CLIP_CMD, MU_RECT_CMD, MU_TEXT_CMD, MU_ICON_CMD };

/* These values index UiStyle::colours. Each hover and focus entry directly follows its base, for
   example 6, 7 and 8 for buttons, so keep the triples together when adding one. MU_COLOUR_COUNT
   must stay last because it sizes the array. */
enum {
    MU_TEXT_COLOUR,
    MU_BORDER_COLOUR,
    MU_WINDOW_COLOUR,
    MU_TITLE_COLOUR,
    MU_TITLE_TEXT_COLOUR,
    MU_PANEL_COLOUR,
    MU_BUTTON_COLOUR,
    MU_BUTTON_HOVER_COLOUR,
    MU_BUTTON_FOCUS_COLOUR,
    MU_BASE_COLOUR,
    MU_BASE_HOVER_COLOUR,
    MU_BASE_FOCUS_COLOUR,
    MU_SCROLL_TRACK_COLOUR,
    MU_SCROLL_THUMB_COLOUR,
    MU_COLOUR_COUNT
};

enum { MU_CLOSE_ICON = 1, MU_CHECK_ICON, MU_COLLAPSED_ICON, MU_EXPANDED_ICON };

/* Separate bits, since one widget call can report several at once: active and changed together
   give 5. Test with & rather than ==. */
enum { MU_IS_ACTIVE = 1 << 0, MU_SUBMITTED = 1 << 1, MU_CHANGED = 1 << 2 };

/* Options are combined with |, so each needs a bit of its own: MU_CENTRED with MU_FRAMELESS is
   0x0009. The next free bit is 0x2000. */
enum {
    MU_CENTRED = 0x0001,
    MU_RIGHT_ALIGNED = 0x0002,
    MU_PASSIVE = 0x0004,
    MU_FRAMELESS = 0x0008,
    MU_FIXED_SIZE = 0x0010,
    MU_UNSCROLLED = 0x0020,
    MU_NO_CLOSE_BOX = 0x0040,
    MU_NO_TITLE_BAR = 0x0080,
    MU_KEEP_FOCUS = 0x0100,
    MU_FIT_CONTENT = 0x0200,
    MU_POPUP_MODE = 0x0400,
    MU_CLOSED_BY_DEFAULT = 0x0800,
    MU_EXPANDED_BY_DEFAULT = 0x1000
};

/* Bit masks, not button numbers. SDL counts left, middle, right as 1, 2, 3, so its values have to
   be mapped before they reach mu_input_mousedown or mu_input_mouseup. */
enum { MU_LEFT_BUTTON = 1, MU_RIGHT_BUTTON = 2, MU_MIDDLE_BUTTON = 4 };

/* Also masks, so that one int can hold a combination: Ctrl with Return is 18. */
enum {
    MU_SHIFT_KEY = 1,
    MU_CTRL_KEY = 2,
    MU_ALT_KEY = 4,
    MU_BACKSPACE_KEY = 8,
    MU_RETURN_KEY = 16
};

/* Zero is left free, so next_rect_kind can also say that no rectangle is pending. */
enum { MU_NEXT_RELATIVE = 1, MU_NEXT_ABSOLUTE = 2 };

typedef uint32_t UiId;
typedef float UiReal;
/* Opaque to the toolkit; it is only given meaning by the caller's measuring callbacks and
   renderer. */
typedef void* UiFont;

typedef struct {
    int x, y;
} UiVec2;
typedef struct {
    int x, y, w, h;
} UiRect;
typedef struct {
    unsigned char r, g, b, a;
} UiColour;
/* Carries no payload. A slot is tied to its data by index alone, so the slot array and its store
   must have equal length. */
typedef struct {
    UiId id;
    int last_frame;
} UiPoolSlot;

/* Must be the first member of each command struct, because a record is identified through it
   before its real type is known. */
typedef struct {
    int type, size;
} UiBaseCommand;
typedef struct {
    UiBaseCommand base;
    /* A raw address rather than an offset, so a recorded list cannot be copied elsewhere and
       replayed from there. */
    void* dst;
} UiJumpCommand;
typedef struct {
    UiBaseCommand base;
    UiRect rect;
} UiClipCommand;
typedef struct {
    UiBaseCommand base;
    UiRect rect;
    UiColour colour;
} UiRectCommand;
typedef struct {
    UiBaseCommand base;
    UiFont font;
    UiVec2 pos;
    UiColour colour;
    /* Kept last so that the string can run on past the declared single byte. The size given to
       mu_push_command has to cover the whole text, and copying sizeof(UiTextCommand) bytes would
       cut it short. */
    char str[1];
} UiTextCommand;
typedef struct {
    UiBaseCommand base;
    UiRect rect;
    int id;
    UiColour colour;
} UiIconCommand;

/* All members begin with the int type, so type can be read before choosing a member. Records
   differ in length, so step through them by base.size or mu_next_command, not by incrementing a
   UiCommand pointer. */
typedef union {
    int type;
    UiBaseCommand base;
    UiJumpCommand jump;
    UiClipCommand clip;
    UiRectCommand rect;
    UiTextCommand text;
    UiIconCommand icon;
} UiCommand;

typedef struct {
    UiRect area;
    UiRect next_rect;
    UiVec2 cursor;
    UiVec2 cell_size;
    UiVec2 extent;
    /* Holds up to MU_MAX_WIDTHS entries, so a row passed to mu_layout_row can have at most 16
       items. */
    int column_widths[MU_MAX_WIDTHS];
    int column_count;
    int column_index;
    int row_bottom;
    int next_rect_kind;
    int indent_width;
} UiLayout;

typedef struct {
    UiCommand* first_jump;
    UiCommand* last_jump;
    UiRect frame_rect;
    UiRect body_rect;
    UiVec2 content_extent;
    UiVec2 scroll_offset;
    int depth;
    int is_open;
} UiContainer;

typedef struct {
    UiFont font;
    UiVec2 control_size;
    int padding;
    int spacing;
    int indent;
    int title_bar_height;
    int scrollbar_width;
    int thumb_min_size;
    UiColour colours[MU_COLOUR_COUNT];
} UiStyle;

#ifdef __cplusplus
/* C++ and C11 spell the alignment specifier differently, and the header has to compile as both. */
#define MU_ALIGN8 alignas(8)
#else
#define MU_ALIGN8 _Alignas(8)
#endif

/* Each use creates a distinct unnamed struct type, so two stacks cannot be assigned to each other
   or passed by a common type. The capacity is not stored; it has to come from the matching size
   macro or from sizeof items. */
#define MU_STACK(T, n)                                                                             \
    struct {                                                                                       \
        int idx;                                                                                   \
        T items[n];                                                                                \
    }

/* Declared ahead of the body because paint_frame takes a UiContext pointer inside the struct
   itself. */
typedef struct UiContext UiContext;
/* The command list alone takes 262144 bytes, so give the context static or heap storage rather
   than a small thread stack. It also holds pointers to containers and a style, which a plain
   struct copy would leave aimed at the original's targets. */
struct UiContext {
    /* The caller supplies both measuring functions, and they must be set before any text is laid
       out. They receive no context, so whatever they need has to be reachable through the font. */
    int (*text_width)(UiFont font, const char* str, int len);
    int (*text_height)(UiFont font);
    void (*paint_frame)(UiContext* ctx, UiRect rect, int colour_slot);
    UiStyle own_style;
    /* A pointer, so a caller can switch to another style without overwriting own_style; the style
       it points to must outlive its use. */
    UiStyle* active_style;
    UiId hovered_id;
    UiId focused_id;
    UiId latest_id;
    UiRect latest_rect;
    int top_zindex;
    int focus_seen;
    int frame_count;
    UiContainer* hovered_root;
    UiContainer* next_hovered_root;
    UiContainer* wheel_target;
    char number_text[MU_MAX_FMT];
    UiId number_edit_id;
    /* Commands are kept 8-byte aligned inside the list. */
    MU_STACK(MU_ALIGN8 char, MU_COMMANDLIST_SIZE) command_list;
    MU_STACK(UiContainer*, MU_ROOTLIST_SIZE) root_list;
    MU_STACK(UiContainer*, MU_CONTAINERSTACK_SIZE) container_stack;
    MU_STACK(UiRect, MU_CLIPSTACK_SIZE) clip_stack;
    MU_STACK(UiId, MU_IDSTACK_SIZE) id_stack;
    MU_STACK(UiLayout, MU_LAYOUTSTACK_SIZE) layout_stack;
    /* Entry i here describes container_store[i]. */
    UiPoolSlot container_slots[MU_CONTAINERPOOL_SIZE];
    UiContainer container_store[MU_CONTAINERPOOL_SIZE];
    /* Has no matching store, so the presence of an id in a slot is all that is remembered of a
       node. */
    UiPoolSlot treenode_slots[MU_TREENODEPOOL_SIZE];
    UiVec2 pointer;
    UiVec2 previous_pointer;
    UiVec2 pointer_motion;
    UiVec2 wheel_motion;
    int buttons_held;
    int buttons_clicked;
    int keys_held;
    int keys_struck;
    char input_text[MU_INPUT_TEXT_SIZE];
};

extern const UiRect unclipped_rect;

UiVec2 mu_vec2(int x, int y);
UiRect mu_rect(int x, int y, int w, int h);
UiColour mu_color(int r, int g, int b, int a);
UiRect expand_rect(UiRect rect, int n);
UiRect intersect_rects(UiRect r1, UiRect r2);
int rect_overlaps_vec2(UiRect r, UiVec2 p);

void mu_init(UiContext* ctx);
void mu_begin(UiContext* ctx);
void mu_end(UiContext* ctx);
void mu_set_focus(UiContext* ctx, UiId id);
UiId mu_get_id(UiContext* ctx, const void* data, int size);
void mu_push_id(UiContext* ctx, const void* data, int size);
void mu_pop_id(UiContext* ctx);
void mu_push_clip_rect(UiContext* ctx, UiRect rect);
void mu_pop_clip_rect(UiContext* ctx);
UiRect mu_get_clip_rect(UiContext* ctx);
int mu_check_clip(UiContext* ctx, UiRect r);
UiContainer* mu_get_current_container(UiContext* ctx);
UiContainer* mu_get_container(UiContext* ctx, const char* name);
void mu_bring_to_front(UiContext* ctx, UiContainer* cnt);

int mu_pool_init(UiContext* ctx, UiPoolSlot* items, int len, UiId id);
int mu_pool_get(UiContext* ctx, UiPoolSlot* items, int len, UiId id);
void mu_pool_update(UiContext* ctx, UiPoolSlot* items, int idx);

void mu_input_mousemove(UiContext* ctx, int x, int y);
void mu_input_mousedown(UiContext* ctx, int x, int y, int btn);
void mu_input_mouseup(UiContext* ctx, int x, int y, int btn);
void mu_input_scroll(UiContext* ctx, int x, int y);
void mu_input_keydown(UiContext* ctx, int key);
void mu_input_keyup(UiContext* ctx, int key);
void mu_input_text(UiContext* ctx, const char* text);

UiCommand* mu_push_command(UiContext* ctx, int type, int size);
int mu_next_command(UiContext* ctx, UiCommand** cmd);
void mu_set_clip(UiContext* ctx, UiRect rect);
void mu_draw_rect(UiContext* ctx, UiRect rect, UiColour colour);
void mu_draw_box(UiContext* ctx, UiRect rect, UiColour colour);
void mu_draw_text(UiContext* ctx, UiFont font, const char* str, int len, UiVec2 pos,
                  UiColour colour);
void mu_draw_icon(UiContext* ctx, int id, UiRect rect, UiColour colour);

void mu_layout_row(UiContext* ctx, int items, const int* widths, int height);
void mu_layout_width(UiContext* ctx, int width);
void mu_layout_height(UiContext* ctx, int height);
void mu_layout_begin_column(UiContext* ctx);
void mu_layout_end_column(UiContext* ctx);
void mu_layout_set_next(UiContext* ctx, UiRect r, int relative);
UiRect mu_layout_next(UiContext* ctx);

void mu_draw_control_frame(UiContext* ctx, UiId id, UiRect rect, int colour_slot, int opt);
void mu_draw_control_text(UiContext* ctx, const char* str, UiRect rect, int colour_slot, int opt);
int mu_mouse_over(UiContext* ctx, UiRect rect);
void mu_update_control(UiContext* ctx, UiId id, UiRect rect, int opt);

void mu_text(UiContext* ctx, const char* text);
void mu_label(UiContext* ctx, const char* text);
int mu_button_ex(UiContext* ctx, const char* label, int icon, int opt);
int mu_button_ex_id(UiContext* ctx, const char* label, intptr_t id_value, int icon, int opt);
int mu_checkbox(UiContext* ctx, const char* label, int* state);
int mu_textbox_raw(UiContext* ctx, char* buf, int bufsz, UiId id, UiRect r, int opt);
int mu_textbox_ex(UiContext* ctx, char* buf, int bufsz, int opt);
int mu_slider_ex(UiContext* ctx, UiReal* value, UiReal low, UiReal high, UiReal step,
                 const char* fmt, int opt);
int mu_number_ex(UiContext* ctx, UiReal* value, UiReal step, const char* fmt, int opt);
int mu_header_ex(UiContext* ctx, const char* label, int opt);
int mu_begin_treenode_ex(UiContext* ctx, const char* label, int opt);
void mu_end_treenode(UiContext* ctx);
int mu_begin_window_ex(UiContext* ctx, const char* title, UiRect rect, int opt);
void mu_end_window(UiContext* ctx);
void mu_open_popup(UiContext* ctx, const char* name);
int mu_begin_popup(UiContext* ctx, const char* name);
void mu_end_popup(UiContext* ctx);
void mu_begin_panel_ex(UiContext* ctx, const char* name, int opt);
void mu_end_panel(UiContext* ctx);

#ifdef __cplusplus
}
#endif

#endif
