/* The immediate-mode GUI toolkit: context, ids, stacks, input, commands, layout, controls and
   containers. */
#include "uikit.h"

#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* clang-format off */
/* Broken invariants stop the process with the condition's text; the file name is fixed so that the
   message does not depend on where the tree was built. */
#define expect(x)                                                                          \
    do {                                                                                   \
        if (!(x)) {                                                                        \
            fprintf(stderr, "Fatal error: %s:%d: assertion '%s' failed\n", "src/uikit.c", \
                    __LINE__, #x);                                                         \
            abort();                                                                       \
        }                                                                                  \
    } while (0)

/* The bound comes from the array itself, so a full stack aborts instead of writing past its end.
   The value is evaluated once, before idx moves. */
#define push(stk, val)                                                              \
    do {                                                                            \
        expect((stk).idx < (int) (sizeof((stk).items) / sizeof(*(stk).items))); \
        (stk).items[(stk).idx] = (val);                                             \
        (stk).idx++;                                                                \
    } while (0)

/* Only the index moves back; the item's contents stay in the array until the next push overwrites
   them. */
#define pop(stk)                \
    do {                        \
        expect((stk).idx > 0); \
        (stk).idx--;            \
    } while (0)

/* clang-format on */

#define mu_min(a, b) ((a) < (b) ? (a) : (b))
/* Like mu_min, this evaluates an argument more than once, so pass no expression with side effects. */
#define mu_max(a, b) ((a) > (b) ? (a) : (b))
/* The upper bound is applied last, so it wins if the limits are crossed: clamping 3 to 5..2 gives
   2. */
#define mu_clamp(x, a, b) mu_min(b, mu_max(a, x))

/* Stands for "no clipping" both at the bottom of a root's clip stack and in the clip command that
   undoes a narrower one. It starts at 0,0, so anything at negative coordinates is still cut off. */
const UiRect unclipped_rect = {0, 0, 0x1000000, 0x1000000};

/* The initialisers are positional, so they must keep the order in which UiStyle declares its
   fields, and the colours the order of the MU_*_COLOUR indices. */
static const UiStyle default_style = {
    NULL,
    {68, 10},
    5,
    4,
    24,
    24,
    12,
    8,
    {
        {230, 230, 230, 255},
        {25, 25, 25, 255},
        {50, 50, 50, 255},
        {25, 25, 25, 255},
        {240, 240, 240, 255},
        {0, 0, 0, 0},
        {75, 75, 75, 255},
        {95, 95, 95, 255},
        {115, 115, 115, 255},
        {30, 30, 30, 255},
        {35, 35, 35, 255},
        {40, 40, 40, 255},
        {43, 43, 43, 255},
        {30, 30, 30, 255},
    },
};

/* Numbers are shown and read with ".", whatever locale the host set. */
static locale_t c_locale(void) {
    /* Created on the first call and kept for the life of the process. If newlocale fails, the
       value stays 0 and the next call tries again. */
    static locale_t locale;
    if (locale == (locale_t)0)
        locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return locale;
}

/* uselocale switches only the calling thread, so other threads keep their number format during the
   print. When no C locale could be made, the current one is used. fmt must take exactly one
   double. */
static void format_number(char* buf, size_t size, const char* fmt, double value) {
    locale_t c = c_locale();
    locale_t previous = c != (locale_t)0 ? uselocale(c) : (locale_t)0;
    snprintf(buf, size, fmt, value);
    if (previous != (locale_t)0)
        uselocale(previous);
}

/* Reads the longest leading number and ignores the rest: "1.5x" gives 1.5, and text without a
   number gives 0. */
static double parse_number(const char* text) {
    locale_t c = c_locale();
    return c != (locale_t)0 ? strtod_l(text, NULL, c) : strtod(text, NULL);
}

/* A float as a pixel offset; NaN and values outside int give 0 or the nearest end. */
static int real_to_int(double value) {
    /* NaN must be caught first: both comparisons below are false for it, and converting it to int
       is undefined. */
    if (isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    /* The value now lies strictly between the two ends, so the conversion is defined; it truncates
       towards zero. */
    return (int)value;
}

UiVec2 mu_vec2(int x, int y) {
    UiVec2 res;
    res.x = x;
    res.y = y;
    return res;
}

UiRect mu_rect(int x, int y, int w, int h) {
    UiRect res;
    res.x = x;
    res.y = y;
    res.w = w;
    res.h = h;
    return res;
}

/* The casts keep the low eight bits and do not clamp: 256 becomes 0 and -1 becomes 255. */
UiColour mu_color(int r, int g, int b, int a) {
    UiColour res;
    res.r = (unsigned char)r;
    res.g = (unsigned char)g;
    res.b = (unsigned char)b;
    res.a = (unsigned char)a;
    return res;
}

/* A negative n shrinks the rectangle on all four sides: {10, 10, 100, 50} with n = -5 becomes {15,
   15, 90, 40}. */
UiRect expand_rect(UiRect rect, int n) {
    return mu_rect(rect.x - n, rect.y - n, rect.w + n * 2, rect.h + n * 2);
}

/* Rectangles that do not meet give a size of 0, never a negative one: x ranges 0..10 and 20..30
   give x1 = 20 and x2 = 10, which is raised to 20, so the width is 0. */
UiRect intersect_rects(UiRect r1, UiRect r2) {
    int x1 = mu_max(r1.x, r2.x);
    int y1 = mu_max(r1.y, r2.y);
    int x2 = mu_min(r1.x + r1.w, r2.x + r2.w);
    int y2 = mu_min(r1.y + r1.h, r2.y + r2.h);
    if (x2 < x1)
        x2 = x1;
    if (y2 < y1)
        y2 = y1;
    return mu_rect(x1, y1, x2 - x1, y2 - y1);
}

/* The right and bottom edges are outside, so a point on the border of two adjoining rectangles
   belongs to just one of them, and an empty rectangle contains no point. */
int rect_overlaps_vec2(UiRect r, UiVec2 p) {
    return p.x >= r.x && p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h;
}

/* The default paint_frame. The border is drawn one pixel outside rect, so it takes no room from
   the control; a border colour with alpha 0 turns it off. */
static void draw_frame(UiContext* ctx, UiRect rect, int colour_slot) {
    mu_draw_rect(ctx, rect, ctx->active_style->colours[colour_slot]);
    if (colour_slot == MU_SCROLL_TRACK_COLOUR || colour_slot == MU_SCROLL_THUMB_COLOUR ||
        colour_slot == MU_TITLE_COLOUR)
        return;
    if (ctx->active_style->colours[MU_BORDER_COLOUR].a)
        mu_draw_box(ctx, expand_rect(rect, 1), ctx->active_style->colours[MU_BORDER_COLOUR]);
}

/* Clears the whole context, so the text_width and text_height callbacks must be set after this
   call and before mu_begin. active_style points into the context itself, so a context copied by
   value would still refer to the first one's style. */
void mu_init(UiContext* ctx) {
    memset(ctx, 0, sizeof(*ctx));
    ctx->paint_frame = draw_frame;
    ctx->own_style = default_style;
    ctx->active_style = &ctx->own_style;
}

/* Starts a frame. Input has to be fed before this call, because the pointer motion is fixed here
   and mu_end clears the clicks, struck keys, typed text and wheel motion. */
void mu_begin(UiContext* ctx) {
    expect(ctx->text_width && ctx->text_height);
    ctx->command_list.idx = 0;
    ctx->root_list.idx = 0;
    ctx->wheel_target = NULL;
    /* Which root is topmost under the pointer is known only once all of them have begun, so hit
       tests use the result of the previous frame. */
    ctx->hovered_root = ctx->next_hovered_root;
    ctx->next_hovered_root = NULL;
    ctx->pointer_motion.x = ctx->pointer.x - ctx->previous_pointer.x;
    ctx->pointer_motion.y = ctx->pointer.y - ctx->previous_pointer.y;
    /* Counting starts at 1 for the first frame, so the zeroed pool slots look older than the
       current frame and can be taken. */
    ctx->frame_count++;
}

/* The array holds pointers to containers, so qsort hands over pointers to those pointers. Lower
   depth sorts first. */
static int compare_zindex(const void* a, const void* b) {
    return (*(UiContainer* const*)a)->depth - (*(UiContainer* const*)b)->depth;
}

/* Closes the frame: applies what was gathered, clears one-frame input and links the roots in depth
   order. The four checks abort if a begin call was left without its end call. */
void mu_end(UiContext* ctx) {
    int i, n;
    expect(ctx->container_stack.idx == 0);
    expect(ctx->clip_stack.idx == 0);
    expect(ctx->id_stack.idx == 0);
    expect(ctx->layout_stack.idx == 0);

    /* Applied after all containers have run, when the last scrollable one under the pointer has
       claimed the wheel. The offset is clamped the next time its scrollbars are handled. */
    if (ctx->wheel_target) {
        ctx->wheel_target->scroll_offset.x += ctx->wheel_motion.x;
        ctx->wheel_target->scroll_offset.y += ctx->wheel_motion.y;
    }

    /* Focus lasts only while its control is still being updated; a control that was not submitted
       in this frame loses it here. */
    if (!ctx->focus_seen)
        ctx->focused_id = 0;
    ctx->focus_seen = 0;

    /* A press raises the root under the pointer. The one already on top is skipped, and one with a
       negative depth is never raised this way. */
    if (ctx->buttons_clicked && ctx->next_hovered_root &&
        ctx->next_hovered_root->depth < ctx->top_zindex && ctx->next_hovered_root->depth >= 0)
        mu_bring_to_front(ctx, ctx->next_hovered_root);

    /* These are events of a single frame. buttons_held and keys_held are left alone, as they last
       until the matching release. */
    ctx->keys_struck = 0;
    ctx->input_text[0] = '\0';
    ctx->buttons_clicked = 0;
    ctx->wheel_motion = mu_vec2(0, 0);
    ctx->previous_pointer = ctx->pointer;

    n = ctx->root_list.idx;
    qsort(ctx->root_list.items, (size_t)n, sizeof(UiContainer*), compare_zindex);

    /* Thread the roots back to front by re-pointing their jumps; nothing is copied. */
    for (i = 0; i < n; i++) {
        /* Say A and then B were recorded, with B the deeper one. The buffer's first jump, A's, is
           pointed at B's contents, B's last jump back at A's contents, and A's last jump at the
           end of the buffer. */
        UiContainer* cnt = ctx->root_list.items[i];
        char* after_open = (char*)cnt->first_jump + cnt->first_jump->base.size;
        if (i == 0) {
            UiCommand* cmd = (UiCommand*)(void*)ctx->command_list.items;
            cmd->jump.dst = after_open;
        } else {
            UiContainer* prev = ctx->root_list.items[i - 1];
            prev->last_jump->jump.dst = after_open;
        }
        if (i == n - 1)
            cnt->last_jump->jump.dst = ctx->command_list.items + ctx->command_list.idx;
    }
}

/* An id of 0 removes the focus. Setting focus_seen keeps the new focus through this frame's
   mu_end, even if that control was already updated before the call. */
void mu_set_focus(UiContext* ctx, UiId id) {
    ctx->focused_id = id;
    ctx->focus_seen = 1;
}

/* 32-bit FNV-1a. */
#define HASH_INITIAL 2166136261u

/* Continues from the value passed in, so a parent id can serve as the seed of its children's ids. */
static void hash(UiId* hash_value, const void* data, int size) {
    const unsigned char* p = (const unsigned char*)data;
    while (size--)
        *hash_value = (*hash_value ^ *p++) * 16777619u;
}

/* The top of the id stack is the seed: the same label under two parents gives two ids, but used
   twice under one parent it gives the same id and so shares hover and focus. */
UiId mu_get_id(UiContext* ctx, const void* data, int size) {
    int idx = ctx->id_stack.idx;
    UiId res = (idx > 0) ? ctx->id_stack.items[idx - 1] : HASH_INITIAL;
    hash(&res, data, size);
    ctx->latest_id = res;
    return res;
}

/* The id is computed before the stack grows, so it is still seeded by the parent. */
void mu_push_id(UiContext* ctx, const void* data, int size) {
    push(ctx->id_stack, mu_get_id(ctx, data, size));
}

void mu_pop_id(UiContext* ctx) {
    pop(ctx->id_stack);
}

/* Nested clips can only get smaller. A clip must already be on the stack, since mu_get_clip_rect
   aborts on an empty one. */
void mu_push_clip_rect(UiContext* ctx, UiRect rect) {
    UiRect last = mu_get_clip_rect(ctx);
    push(ctx->clip_stack, intersect_rects(rect, last));
}

void mu_pop_clip_rect(UiContext* ctx) {
    pop(ctx->clip_stack);
}

UiRect mu_get_clip_rect(UiContext* ctx) {
    expect(ctx->clip_stack.idx > 0);
    return ctx->clip_stack.items[ctx->clip_stack.idx - 1];
}

/* Merely touching an edge does not count as fully clipped: with a clip of x 0..100, a rectangle
   starting at 100 is partly clipped and one starting at 101 is fully clipped. */
int mu_check_clip(UiContext* ctx, UiRect r) {
    UiRect cr = mu_get_clip_rect(ctx);
    if (r.x > cr.x + cr.w || r.x + r.w < cr.x || r.y > cr.y + cr.h || r.y + r.h < cr.y)
        return MU_FULLY_CLIPPED;
    if (r.x >= cr.x && r.x + r.w <= cr.x + cr.w && r.y >= cr.y && r.y + r.h <= cr.y + cr.h)
        return MU_FULLY_VISIBLE;
    return MU_PARTLY_CLIPPED;
}

/* Scrolling is done by shifting the origin of the area, so the cells move the opposite way. extent
   starts far below zero so that the first cell sets it, even at a negative position. The first row
   has one cell of default size. */
static void push_layout(UiContext* ctx, UiRect body, UiVec2 scroll) {
    UiLayout layout;
    int width = 0;
    memset(&layout, 0, sizeof(layout));
    layout.area = mu_rect(body.x - scroll.x, body.y - scroll.y, body.w, body.h);
    layout.extent = mu_vec2(-0x1000000, -0x1000000);
    push(ctx->layout_stack, layout);
    mu_layout_row(ctx, 1, &width, 0);
}

/* Needs an open window or panel, which pushes the layout. The pointer refers to the current top,
   so fetch it again after a push or pop. */
static UiLayout* get_layout(UiContext* ctx) {
    return &ctx->layout_stack.items[ctx->layout_stack.idx - 1];
}

/* The content size measured here is what the scrollbars and MU_FIT_CONTENT use in the next frame.
   It must be read before the layout is popped. */
static void pop_container(UiContext* ctx) {
    UiContainer* cnt = mu_get_current_container(ctx);
    UiLayout* layout = get_layout(ctx);
    cnt->content_extent.x = layout->extent.x - layout->area.x;
    cnt->content_extent.y = layout->extent.y - layout->area.y;
    pop(ctx->container_stack);
    pop(ctx->layout_stack);
    mu_pop_id(ctx);
}

UiContainer* mu_get_current_container(UiContext* ctx) {
    expect(ctx->container_stack.idx > 0);
    return ctx->container_stack.items[ctx->container_stack.idx - 1];
}

/* Gives NULL only for a closed-by-default container that has no slot yet. The slot index is also
   the index into container_store, so the two arrays must stay the same length and order. */
static UiContainer* get_container(UiContext* ctx, UiId id, int opt) {
    UiContainer* cnt;
    int idx = mu_pool_get(ctx, ctx->container_slots, MU_CONTAINERPOOL_SIZE, id);
    if (idx >= 0) {
        /* A closed popup is not stamped, so its slot ages and can be given to another container. */
        if (ctx->container_store[idx].is_open || ~opt & MU_CLOSED_BY_DEFAULT)
            mu_pool_update(ctx, ctx->container_slots, idx);
        return &ctx->container_store[idx];
    }
    if (opt & MU_CLOSED_BY_DEFAULT)
        return NULL;
    /* This may take over the slot of a container not used for some time; the memset below drops
       that one's position, scroll offset and jumps. */
    idx = mu_pool_init(ctx, ctx->container_slots, MU_CONTAINERPOOL_SIZE, id);
    cnt = &ctx->container_store[idx];
    memset(cnt, 0, sizeof(*cnt));
    cnt->is_open = 1;
    mu_bring_to_front(ctx, cnt);
    return cnt;
}

/* The id depends on the id stack at the moment of the call, so a window is found only from the
   same id scope in which it was begun. */
UiContainer* mu_get_container(UiContext* ctx, const char* name) {
    UiId id = mu_get_id(ctx, name, (int)strlen(name));
    return get_container(ctx, id, 0);
}

/* The counter only goes up, so the container raised last has the highest depth. */
void mu_bring_to_front(UiContext* ctx, UiContainer* cnt) {
    cnt->depth = ++ctx->top_zindex;
}

/* Takes the slot stamped longest ago. Slots stamped in this frame are not eligible, and if that
   rules out all of them the process aborts. In frame 10, stamps 9, 4 and 10 select the second
   slot. */
int mu_pool_init(UiContext* ctx, UiPoolSlot* items, int len, UiId id) {
    int i, n = -1, f = ctx->frame_count;
    for (i = 0; i < len; i++) {
        if (items[i].last_frame < f) {
            f = items[i].last_frame;
            n = i;
        }
    }
    expect(n > -1);
    items[n].id = id;
    mu_pool_update(ctx, items, n);
    return n;
}

int mu_pool_get(UiContext* ctx, UiPoolSlot* items, int len, UiId id) {
    int i;
    (void)ctx;
    for (i = 0; i < len; i++)
        if (items[i].id == id)
            return i;
    return -1;
}

/* Has to be repeated in every frame in which the entry is used, or mu_pool_init may hand the slot
   to another id. */
void mu_pool_update(UiContext* ctx, UiPoolSlot* items, int idx) {
    items[idx].last_frame = ctx->frame_count;
}

void mu_input_mousemove(UiContext* ctx, int x, int y) {
    ctx->pointer = mu_vec2(x, y);
}

/* The press is kept twice: held until the release, and clicked until mu_end. A press and release
   between two frames therefore still count as a click. */
void mu_input_mousedown(UiContext* ctx, int x, int y, int btn) {
    mu_input_mousemove(ctx, x, y);
    ctx->buttons_held |= btn;
    ctx->buttons_clicked |= btn;
}

void mu_input_mouseup(UiContext* ctx, int x, int y, int btn) {
    mu_input_mousemove(ctx, x, y);
    ctx->buttons_held &= ~btn;
}

/* Several wheel events before a frame add up; mu_end sets the sum back to zero. */
void mu_input_scroll(UiContext* ctx, int x, int y) {
    ctx->wheel_motion.x += x;
    ctx->wheel_motion.y += y;
}

void mu_input_keydown(UiContext* ctx, int key) {
    ctx->keys_struck |= key;
    ctx->keys_held |= key;
}

void mu_input_keyup(UiContext* ctx, int key) {
    ctx->keys_held &= ~key;
}

/* What does not fit into this frame's 32 bytes is dropped, cut where a character starts. */
void mu_input_text(UiContext* ctx, const char* text) {
    size_t len = strlen(ctx->input_text);
    size_t size = strlen(text);
    size_t room = sizeof(ctx->input_text) - 1 - len;
    if (size > room) {
        /* text[size] is the first byte dropped. If it continues a character, that character was
           cut, so step back to its lead byte: with room for 2, "a" followed by a three-byte
           character keeps only "a". */
        size = room;
        while (size > 0 && ((unsigned char)text[size] & 0xC0) == 0x80)
            size--;
    }
    memcpy(ctx->input_text + len, text, size);
    ctx->input_text[len + size] = '\0';
}

/* Command sizes are kept multiples of 8, so that every command's fields are aligned. */
UiCommand* mu_push_command(UiContext* ctx, int type, int size) {
    UiCommand* cmd;
    /* Rounds up to the next multiple of 8: 21 becomes 24, and 24 stays 24. */
    size = (size + 7) & ~7;
    cmd = (UiCommand*)(void*)(ctx->command_list.items + ctx->command_list.idx);
    /* A full buffer aborts before anything is written. The other fields may hold remains of an
       earlier frame, so the caller has to fill in its whole command. */
    expect(ctx->command_list.idx + size < MU_COMMANDLIST_SIZE);
    cmd->base.type = type;
    cmd->base.size = size;
    ctx->command_list.idx += size;
    return cmd;
}

/* Start with *cmd set to NULL and call until 0 comes back. Use it after mu_end, which sets the
   jump targets that put the roots in depth order. */
int mu_next_command(UiContext* ctx, UiCommand** cmd) {
    if (*cmd)
        *cmd = (UiCommand*)(void*)((char*)*cmd + (*cmd)->base.size);
    else
        *cmd = (UiCommand*)(void*)ctx->command_list.items;
    /* Jumps are followed here and not returned, so the renderer sees only commands to draw or to
       set a clip. */
    while ((char*)*cmd != ctx->command_list.items + ctx->command_list.idx) {
        if ((*cmd)->type != MU_JUMP_CMD)
            return 1;
        *cmd = (UiCommand*)(*cmd)->jump.dst;
    }
    return 0;
}

/* Roots pass NULL as a placeholder, because the targets are known only when the container or the
   frame ends. */
static UiCommand* push_jump(UiContext* ctx, UiCommand* dst) {
    UiCommand* cmd = mu_push_command(ctx, MU_JUMP_CMD, sizeof(UiJumpCommand));
    cmd->jump.dst = dst;
    return cmd;
}

/* Emits a command for the renderer; the clip stack used for hit tests and cutting is not changed. */
void mu_set_clip(UiContext* ctx, UiRect rect) {
    UiCommand* cmd = mu_push_command(ctx, MU_CLIP_CMD, sizeof(UiClipCommand));
    cmd->clip.rect = rect;
}

/* A rectangle is cut to the clip here, so it needs no clip command, and one with nothing left adds
   no command. */
void mu_draw_rect(UiContext* ctx, UiRect rect, UiColour colour) {
    UiCommand* cmd;
    rect = intersect_rects(rect, mu_get_clip_rect(ctx));
    if (rect.w > 0 && rect.h > 0) {
        cmd = mu_push_command(ctx, MU_RECT_CMD, sizeof(UiRectCommand));
        cmd->rect.rect = rect;
        cmd->rect.colour = colour;
    }
}

/* The horizontal lines leave out the corners, which the vertical ones draw, so a translucent
   colour is not laid over a corner twice. */
void mu_draw_box(UiContext* ctx, UiRect rect, UiColour colour) {
    mu_draw_rect(ctx, mu_rect(rect.x + 1, rect.y, rect.w - 2, 1), colour);
    mu_draw_rect(ctx, mu_rect(rect.x + 1, rect.y + rect.h - 1, rect.w - 2, 1), colour);
    mu_draw_rect(ctx, mu_rect(rect.x, rect.y, 1, rect.h), colour);
    mu_draw_rect(ctx, mu_rect(rect.x + rect.w - 1, rect.y, 1, rect.h), colour);
}

/* A negative len means the whole string and is passed to text_width as it is. Text cannot be cut
   here as rectangles are, so partly visible text is placed between a clip command and one that
   lifts it. */
void mu_draw_text(UiContext* ctx, UiFont font, const char* str, int len, UiVec2 pos,
                  UiColour colour) {
    UiCommand* cmd;
    UiRect rect = mu_rect(pos.x, pos.y, ctx->text_width(font, str, len), ctx->text_height(font));
    int clipped = mu_check_clip(ctx, rect);
    if (clipped == MU_FULLY_CLIPPED)
        return;
    if (clipped == MU_PARTLY_CLIPPED)
        mu_set_clip(ctx, mu_get_clip_rect(ctx));
    if (len < 0)
        len = (int)strlen(str);
    cmd = mu_push_command(ctx, MU_TEXT_CMD, (int)sizeof(UiTextCommand) + len);
    /* The characters go into the command itself, so the caller may change or release str after the
       call. */
    memcpy(cmd->text.str, str, (size_t)len);
    cmd->text.str[len] = '\0';
    cmd->text.pos = pos;
    cmd->text.colour = colour;
    cmd->text.font = font;
    if (clipped)
        mu_set_clip(ctx, unclipped_rect);
}

void mu_draw_icon(UiContext* ctx, int id, UiRect rect, UiColour colour) {
    UiCommand* cmd;
    int clipped = mu_check_clip(ctx, rect);
    if (clipped == MU_FULLY_CLIPPED)
        return;
    if (clipped == MU_PARTLY_CLIPPED)
        mu_set_clip(ctx, mu_get_clip_rect(ctx));
    cmd = mu_push_command(ctx, MU_ICON_CMD, sizeof(UiIconCommand));
    cmd->icon.id = id;
    cmd->icon.rect = rect;
    cmd->icon.colour = colour;
    if (clipped)
        mu_set_clip(ctx, unclipped_rect);
}

/* ---- layout ---- */

void mu_layout_begin_column(UiContext* ctx) {
    /* The next cell of the current layout becomes the area of a nested one, which can then have
       rows of its own. */
    push_layout(ctx, mu_layout_next(ctx), mu_vec2(0, 0));
}

/* Folds the nested layout into its parent, so that the parent's next row starts below the whole
   column. */
void mu_layout_end_column(UiContext* ctx) {
    UiLayout *a, *b;
    b = get_layout(ctx);
    pop(ctx->layout_stack);
    a = get_layout(ctx);
    /* Cursor and row_bottom are relative to their own area and must be converted: a column at y
       100 in a parent at y 20, with row_bottom 60, ends at 140 for the parent. The extents are
       screen positions and are compared directly. */
    a->cursor.x = mu_max(a->cursor.x, b->cursor.x + b->area.x - a->area.x);
    a->row_bottom = mu_max(a->row_bottom, b->row_bottom + b->area.y - a->area.y);
    a->extent.x = mu_max(a->extent.x, b->extent.x);
    a->extent.y = mu_max(a->extent.y, b->extent.y);
}

/* Starts a row at the indent, below the tallest cell so far. With widths NULL the previous widths
   stay, which is how mu_layout_next repeats a full row. */
void mu_layout_row(UiContext* ctx, int items, const int* widths, int height) {
    UiLayout* layout = get_layout(ctx);
    if (widths) {
        expect(items <= MU_MAX_WIDTHS);
        memcpy(layout->column_widths, widths, (size_t)items * sizeof(widths[0]));
    }
    layout->column_count = items;
    layout->cursor = mu_vec2(layout->indent_width, layout->row_bottom);
    layout->cell_size.y = height;
    layout->column_index = 0;
}

/* Takes effect only for rows declared with 0 items; otherwise the column widths decide. */
void mu_layout_width(UiContext* ctx, int width) {
    get_layout(ctx)->cell_size.x = width;
}

void mu_layout_height(UiContext* ctx, int height) {
    get_layout(ctx)->cell_size.y = height;
}

/* Applies to the next cell alone. A relative rectangle is offset by the area and counts towards
   the content; an absolute one is returned unchanged. */
void mu_layout_set_next(UiContext* ctx, UiRect r, int relative) {
    UiLayout* layout = get_layout(ctx);
    layout->next_rect = r;
    layout->next_rect_kind = relative ? MU_NEXT_RELATIVE : MU_NEXT_ABSOLUTE;
}

/* Hands out the next cell in screen coordinates and moves the cursor past it, so each call uses up
   a cell even if nothing is drawn there. */
UiRect mu_layout_next(UiContext* ctx) {
    UiLayout* layout = get_layout(ctx);
    UiStyle* style = ctx->active_style;
    UiRect res;

    if (layout->next_rect_kind) {
        int kind = layout->next_rect_kind;
        layout->next_rect_kind = 0;
        res = layout->next_rect;
        /* Returning here leaves cursor, row_bottom and extent alone, so an absolute cell takes no
           space and does not lengthen the scrollable content. */
        if (kind == MU_NEXT_ABSOLUTE) {
            ctx->latest_rect = res;
            return res;
        }
    } else {
        /* A full row is followed by another of the same widths and height. With 0 items this
           matches only for the first cell, so later cells stay on one line until the next
           mu_layout_row. */
        if (layout->column_index == layout->column_count)
            mu_layout_row(ctx, layout->column_count, NULL, layout->cell_size.y);

        res.x = layout->cursor.x;
        res.y = layout->cursor.y;
        if (layout->column_count > 0) {
            /* A row declared with more cells than widths reuses the last width. */
            int column = mu_min(layout->column_index, MU_MAX_WIDTHS - 1);
            res.w = layout->column_widths[column];
        } else {
            res.w = layout->cell_size.x;
        }
        res.h = layout->cell_size.y;
        /* A size of 0 stands for the style's default size plus padding on both sides. */
        if (res.w == 0)
            res.w = style->control_size.x + style->padding * 2;
        if (res.h == 0)
            res.h = style->control_size.y + style->padding * 2;
        /* A negative width is measured from the right edge. In an area 200 wide with the cursor at
           80, -1 gives 120 and reaches the edge, while -31 gives 90 and leaves 30 free. */
        if (res.w < 0)
            res.w += layout->area.w - res.x + 1;
        if (res.h < 0)
            res.h += layout->area.h - res.y + 1;
        layout->column_index++;
    }

    layout->cursor.x += res.w + style->spacing;
    layout->row_bottom = mu_max(layout->row_bottom, res.y + res.h + style->spacing);

    /* Only now to screen coordinates: the cursor and row_bottom above are relative to the area and
       must be updated first. */
    res.x += layout->area.x;
    res.y += layout->area.y;

    layout->extent.x = mu_max(layout->extent.x, res.x + res.w);
    layout->extent.y = mu_max(layout->extent.y, res.y + res.h);

    ctx->latest_rect = res;
    return res;
}

/* ---- controls ---- */

static int in_hover_root(UiContext* ctx) {
    /* Walks outwards from the innermost container. Panels have no first_jump and are passed over,
       but the walk stops at the nearest root, so a popup begun inside a hovered window does not
       count as hovered itself. */
    int i = ctx->container_stack.idx;
    while (i--) {
        if (ctx->container_stack.items[i] == ctx->hovered_root)
            return 1;
        if (ctx->container_stack.items[i]->first_jump)
            break;
    }
    return 0;
}

void mu_draw_control_frame(UiContext* ctx, UiId id, UiRect rect, int colour_slot, int opt) {
    if (opt & MU_FRAMELESS)
        return;
    /* The hover and focus colours must directly follow their base colour in the table, as they are
       reached by adding 1 and 2. Focus takes precedence over hover. */
    colour_slot += (ctx->focused_id == id) ? 2 : (ctx->hovered_id == id) ? 1 : 0;
    ctx->paint_frame(ctx, rect, colour_slot);
}

/* Centres the text vertically and cuts it to rect. If both alignment options are given, MU_CENTRED
   wins. */
void mu_draw_control_text(UiContext* ctx, const char* str, UiRect rect, int colour_slot, int opt) {
    UiVec2 pos;
    UiFont font = ctx->active_style->font;
    int tw = ctx->text_width(font, str, -1);
    mu_push_clip_rect(ctx, rect);
    pos.y = rect.y + (rect.h - ctx->text_height(font)) / 2;
    if (opt & MU_CENTRED)
        pos.x = rect.x + (rect.w - tw) / 2;
    else if (opt & MU_RIGHT_ALIGNED)
        pos.x = rect.x + rect.w - tw - ctx->active_style->padding;
    else
        pos.x = rect.x + ctx->active_style->padding;
    mu_draw_text(ctx, font, str, -1, pos, ctx->active_style->colours[colour_slot]);
    mu_pop_clip_rect(ctx);
}

/* The clip test keeps parts that are scrolled out of view from reacting, and the root test does
   the same for parts covered by another window. */
int mu_mouse_over(UiContext* ctx, UiRect rect) {
    return rect_overlaps_vec2(rect, ctx->pointer) &&
           rect_overlaps_vec2(mu_get_clip_rect(ctx), ctx->pointer) && in_hover_root(ctx);
}

/* Moves hover and focus for one control. Call it once per frame before testing clicked() or
   drawing the frame, since both read the ids set here. */
void mu_update_control(UiContext* ctx, UiId id, UiRect rect, int opt) {
    int mouseover = mu_mouse_over(ctx, rect);

    if (ctx->focused_id == id)
        ctx->focus_seen = 1;
    if (opt & MU_PASSIVE)
        return;
    /* Hover is not taken while a button is held, so dragging across a control neither highlights
       nor activates it. */
    if (mouseover && !ctx->buttons_held)
        ctx->hovered_id = id;

    /* Focus ends with a press elsewhere or with the release of the button; MU_KEEP_FOCUS, used by
       text boxes, leaves out the second case. */
    if (ctx->focused_id == id) {
        if (ctx->buttons_clicked && !mouseover)
            mu_set_focus(ctx, 0);
        if (!ctx->buttons_held && ~opt & MU_KEEP_FOCUS)
            mu_set_focus(ctx, 0);
    }

    /* Gaining focus comes after losing it: a press and release within one frame drops the focus
       above and sets it again here, so clicked() still sees it. */
    if (ctx->hovered_id == id) {
        if (ctx->buttons_clicked)
            mu_set_focus(ctx, id);
        else if (!mouseover)
            ctx->hovered_id = 0;
    }
}

/* True in the frame of the press, not of the release. The comparison is exact, so a left press
   together with another button in the same frame does not count. */
static int clicked(UiContext* ctx, UiId id) {
    return ctx->buttons_clicked == MU_LEFT_BUTTON && ctx->focused_id == id;
}

void mu_text(UiContext* ctx, const char* text) {
    const char *start, *end, *p = text;
    int width = -1;
    UiFont font = ctx->active_style->font;
    UiColour colour = ctx->active_style->colours[MU_TEXT_COLOUR];
    /* The nested column makes the whole text one cell of the caller's row, however many lines it
       wraps into. */
    mu_layout_begin_column(ctx);
    mu_layout_row(ctx, 1, &width, ctx->text_height(font));
    do {
        UiRect r = mu_layout_next(ctx);
        int w = 0;
        start = end = p;
        /* Adds whole words while they fit. The test against start lets a single word wider than
           the cell through, as otherwise the line would stay empty and the loop would not advance. */
        do {
            const char* word = p;
            while (*p && *p != ' ' && *p != '\n')
                p++;
            w += ctx->text_width(font, word, (int)(p - word));
            if (w > r.w && end != start)
                break;
            w += ctx->text_width(font, p, 1);
            end = p++;
        } while (*end && *end != '\n');
        mu_draw_text(ctx, font, start, (int)(end - start), mu_vec2(r.x, r.y), colour);
        /* Continues after the separator at the end of the line. After a break, p is already past
           the word that did not fit, so this also goes back to its start. */
        p = end + 1;
    } while (*end);
    mu_layout_end_column(ctx);
}

void mu_label(UiContext* ctx, const char* text) {
    mu_draw_control_text(ctx, text, mu_layout_next(ctx), MU_TEXT_COLOUR, 0);
}

/* The result is known before drawing, so the focus colour already shows in the frame of the press.
   An icon of 0 means none. */
static int button(UiContext* ctx, UiId id, const char* label, int icon, int opt) {
    int res = 0;
    UiRect r = mu_layout_next(ctx);
    mu_update_control(ctx, id, r, opt);
    if (clicked(ctx, id))
        res |= MU_SUBMITTED;
    mu_draw_control_frame(ctx, id, r, MU_BUTTON_COLOUR, opt);
    if (label)
        mu_draw_control_text(ctx, label, r, MU_TEXT_COLOUR, opt);
    if (icon)
        mu_draw_icon(ctx, icon, r, ctx->active_style->colours[MU_TEXT_COLOUR]);
    return res;
}

/* The label doubles as the identity, so a button whose label changes becomes a different control;
   without a label the icon number is hashed. */
int mu_button_ex(UiContext* ctx, const char* label, int icon, int opt) {
    UiId id =
        label ? mu_get_id(ctx, label, (int)strlen(label)) : mu_get_id(ctx, &icon, sizeof(icon));
    return button(ctx, id, label, icon, opt);
}

/* For buttons whose labels repeat or change: id_value identifies them, and 0 falls back to the
   icon number. */
int mu_button_ex_id(UiContext* ctx, const char* label, intptr_t id_value, int icon, int opt) {
    UiId id = id_value ? mu_get_id(ctx, &id_value, sizeof(id_value))
                       : mu_get_id(ctx, &icon, sizeof(icon));
    return button(ctx, id, label, icon, opt);
}

/* The address of state is the identity, so it must stay the same from frame to frame, while the
   label may change. The whole cell reacts, not just the box. */
int mu_checkbox(UiContext* ctx, const char* label, int* state) {
    int res = 0;
    UiId id = mu_get_id(ctx, &state, sizeof(state));
    UiRect r = mu_layout_next(ctx);
    UiRect box = mu_rect(r.x, r.y, r.h, r.h);
    mu_update_control(ctx, id, r, 0);
    if (clicked(ctx, id)) {
        res |= MU_CHANGED;
        *state = *state == 0 ? 1 : 0;
    }
    mu_draw_control_frame(ctx, id, box, MU_BASE_COLOUR, 0);
    if (*state)
        mu_draw_icon(ctx, MU_CHECK_ICON, box, ctx->active_style->colours[MU_TEXT_COLOUR]);
    r = mu_rect(r.x + box.w, r.y, r.w - box.w, r.h);
    mu_draw_control_text(ctx, label, r, MU_TEXT_COLOUR, 0);
    return res;
}

/* Edits happen at the end of the text only; there is no movable caret. buf must hold a terminated
   string, and bufsz includes the terminator. */
int mu_textbox_raw(UiContext* ctx, char* buf, int bufsz, UiId id, UiRect r, int opt) {
    int res = 0;
    mu_update_control(ctx, id, r, opt | MU_KEEP_FOCUS);

    if (ctx->focused_id == id) {
        int len = (int)strlen(buf);
        /* One byte is reserved for the terminator: a buffer of 8 holding "hello" accepts 2 more
           bytes. The result can be 0 or less, which the test below turns away. */
        int n = mu_min(bufsz - len - 1, (int)strlen(ctx->input_text));
        /* Never cut a typed character in two. */
        while (n > 0 && ((unsigned char)ctx->input_text[n] & 0xC0) == 0x80)
            n--;
        if (n > 0) {
            memcpy(buf + len, ctx->input_text, (size_t)n);
            len += n;
            buf[len] = '\0';
            res |= MU_CHANGED;
        }
        /* Comes after the typed text, so with both in one frame the last typed character is
           removed. Continuation bytes are stepped over, so a two-byte character goes in one
           keystroke. */
        if (ctx->keys_struck & MU_BACKSPACE_KEY && len > 0) {
            while (--len > 0 && ((unsigned char)buf[len] & 0xC0) == 0x80) {
            }
            buf[len] = '\0';
            res |= MU_CHANGED;
        }
        if (ctx->keys_struck & MU_RETURN_KEY) {
            mu_set_focus(ctx, 0);
            res |= MU_SUBMITTED;
        }
    }

    mu_draw_control_frame(ctx, id, r, MU_BASE_COLOUR, opt);
    if (ctx->focused_id == id) {
        UiColour colour = ctx->active_style->colours[MU_TEXT_COLOUR];
        UiFont font = ctx->active_style->font;
        int textw = ctx->text_width(font, buf, -1);
        int texth = ctx->text_height(font);
        /* Keeps the caret in view. With a width of 100 and padding 5, text 40 wide starts at 5;
           text 200 wide gives ofx = -106, so it starts at -106 and the caret stands at 94. */
        int ofx = r.w - ctx->active_style->padding - textw - 1;
        int textx = r.x + mu_min(ofx, ctx->active_style->padding);
        int texty = r.y + (r.h - texth) / 2;
        mu_push_clip_rect(ctx, r);
        mu_draw_text(ctx, font, buf, -1, mu_vec2(textx, texty), colour);
        mu_draw_rect(ctx, mu_rect(textx + textw, texty, 1, texth), colour);
        mu_pop_clip_rect(ctx);
    } else {
        mu_draw_control_text(ctx, buf, r, MU_TEXT_COLOUR, opt);
    }
    return res;
}

int mu_textbox_ex(UiContext* ctx, char* buf, int bufsz, int opt) {
    UiId id = mu_get_id(ctx, &buf, sizeof(buf));
    UiRect r = mu_layout_next(ctx);
    return mu_textbox_raw(ctx, buf, bufsz, id, r, opt);
}

static int number_textbox(UiContext* ctx, UiReal* value, UiRect r, UiId id) {
    /* Runs before the control is updated in this frame, so it relies on the hover from the frame
       before. The text box below then receives the focus from the same press. */
    if (ctx->buttons_clicked == MU_LEFT_BUTTON && ctx->keys_held & MU_SHIFT_KEY &&
        ctx->hovered_id == id) {
        ctx->number_edit_id = id;
        /* number_text is shared by all number controls, so one can be edited at a time. Editing
           starts from three significant digits: 0.123456 appears as 0.123. */
        format_number(ctx->number_text, sizeof(ctx->number_text), "%.3g", *value);
    }
    if (ctx->number_edit_id == id) {
        int res = mu_textbox_raw(ctx, ctx->number_text, sizeof(ctx->number_text), id, r, 0);
        /* Both Return and loss of focus commit the text. The function then returns 0, so the
           caller draws its normal control in that same frame. */
        if (res & MU_SUBMITTED || ctx->focused_id != id) {
            *value = (UiReal)parse_number(ctx->number_text);
            ctx->number_edit_id = 0;
        } else {
            return 1;
        }
    }
    return 0;
}

int mu_slider_ex(UiContext* ctx, UiReal* value, UiReal low, UiReal high, UiReal step,
                 const char* fmt, int opt) {
    char buf[MU_MAX_FMT + 1];
    UiRect thumb;
    int x, w, res = 0;
    /* The typed or dragged value is built in v and compared with last only after clamping, so a
       drag beyond an end that is already reached reports no change. */
    UiReal last = *value, v = last;
    UiId id = mu_get_id(ctx, &value, sizeof(value));
    UiRect base = mu_layout_next(ctx);

    /* While the text is being edited, neither the slider nor a change is reported; value keeps its
       old number. */
    if (number_textbox(ctx, &v, base, id))
        return res;

    mu_update_control(ctx, id, base, opt);

    /* A cell of no width has no position to take a value from. */
    if (ctx->focused_id == id && (ctx->buttons_clicked | ctx->buttons_held) == MU_LEFT_BUTTON &&
        base.w > 0) {
        /* The pointer's share of the cell width is mapped onto low..high: 50 pixels into a cell of
           200 with a range of 0..10 gives 2.5. */
        v = low + (UiReal)(ctx->pointer.x - base.x) * (high - low) / (UiReal)base.w;
        /* Steps are counted from zero, not from low: with step 1, 2.5 becomes (2.5 + 0.5) / 1 = 3.
           A step of 0 leaves the value continuous. */
        if (step)
            v = (UiReal)((long long)((v + step / 2) / step)) * step;
    }
    *value = v = mu_clamp(v, low, high);
    if (last != v)
        res |= MU_CHANGED;

    mu_draw_control_frame(ctx, id, base, MU_BASE_COLOUR, opt);
    w = ctx->active_style->thumb_min_size;
    /* The thumb travels the cell width less its own: value 5 of 0..10 in a cell of 200 with a
       thumb of 8 puts it at 96. Equal limits would divide by zero, so they place it at 0. */
    x = high != low ? real_to_int((double)(v - low) * (base.w - w) / (double)(high - low)) : 0;
    thumb = mu_rect(base.x + x, base.y, w, base.h);
    mu_draw_control_frame(ctx, id, thumb, MU_BUTTON_COLOUR, opt);
    format_number(buf, sizeof(buf), fmt, v);
    mu_draw_control_text(ctx, buf, base, MU_TEXT_COLOUR, opt);

    return res;
}

int mu_number_ex(UiContext* ctx, UiReal* value, UiReal step, const char* fmt, int opt) {
    char buf[MU_MAX_FMT + 1];
    int res = 0;
    UiId id = mu_get_id(ctx, &value, sizeof(value));
    UiRect base = mu_layout_next(ctx);
    /* Read before number_textbox can store a typed value, so that a committed edit is also
       reported as MU_CHANGED. */
    UiReal last = *value;

    if (number_textbox(ctx, value, base, id))
        return res;

    mu_update_control(ctx, id, base, opt);

    /* Dragging adds the motion of this frame: 7 pixels to the right with step 0.1 adds 0.7. No
       limits are applied here. */
    if (ctx->focused_id == id && ctx->buttons_held == MU_LEFT_BUTTON)
        *value += (UiReal)ctx->pointer_motion.x * step;
    if (*value != last)
        res |= MU_CHANGED;

    mu_draw_control_frame(ctx, id, base, MU_BASE_COLOUR, opt);
    format_number(buf, sizeof(buf), fmt, *value);
    mu_draw_control_text(ctx, buf, base, MU_TEXT_COLOUR, opt);

    return res;
}

static int header(UiContext* ctx, const char* label, int istreenode, int opt) {
    UiRect r;
    int active, expanded;
    UiId id = mu_get_id(ctx, label, (int)strlen(label));
    int idx = mu_pool_get(ctx, ctx->treenode_slots, MU_TREENODEPOOL_SIZE, id);
    int width = -1;
    /* Replaces the row the caller had declared, so a caller that wants other columns after a
       header must declare them again. */
    mu_layout_row(ctx, 1, &width, 0);

    /* Having a slot in the pool means "toggled away from the default", so with
       MU_EXPANDED_BY_DEFAULT it stands for collapsed. expanded is taken before the click is
       handled, so a toggle shows in the next frame. */
    active = (idx >= 0);
    expanded = (opt & MU_EXPANDED_BY_DEFAULT) ? !active : active;
    r = mu_layout_next(ctx);
    mu_update_control(ctx, id, r, 0);

    if (clicked(ctx, id))
        active = !active;
    /* A toggled node must be stamped each frame or its slot may be reused, which would return it
       to its default. Toggling back zeroes the slot and so frees it. */
    if (idx >= 0) {
        if (active)
            mu_pool_update(ctx, ctx->treenode_slots, idx);
        else
            memset(&ctx->treenode_slots[idx], 0, sizeof(UiPoolSlot));
    } else if (active) {
        mu_pool_init(ctx, ctx->treenode_slots, MU_TREENODEPOOL_SIZE, id);
    }

    if (istreenode) {
        if (ctx->hovered_id == id)
            ctx->paint_frame(ctx, r, MU_BUTTON_HOVER_COLOUR);
    } else {
        mu_draw_control_frame(ctx, id, r, MU_BUTTON_COLOUR, 0);
    }
    mu_draw_icon(ctx, expanded ? MU_EXPANDED_ICON : MU_COLLAPSED_ICON, mu_rect(r.x, r.y, r.h, r.h),
                 ctx->active_style->colours[MU_TEXT_COLOUR]);
    /* Leaves out the icon's square, less the padding that mu_draw_control_text adds again: with
       height 20 and padding 5 the rectangle moves by 15 and the text starts at 20. */
    r.x += r.h - ctx->active_style->padding;
    r.w -= r.h - ctx->active_style->padding;
    mu_draw_control_text(ctx, label, r, MU_TEXT_COLOUR, 0);

    return expanded ? MU_IS_ACTIVE : 0;
}

int mu_header_ex(UiContext* ctx, const char* label, int opt) {
    return header(ctx, label, 0, opt);
}

/* Call mu_end_treenode only if MU_IS_ACTIVE came back; a collapsed node pushes no id and adds no
   indent. */
int mu_begin_treenode_ex(UiContext* ctx, const char* label, int opt) {
    int res = header(ctx, label, 1, opt);
    if (res & MU_IS_ACTIVE) {
        /* Rows read the indent when they start, so it applies from the row after the header. The
           header's id then becomes the parent of the ids inside the node. */
        get_layout(ctx)->indent_width += ctx->active_style->indent;
        push(ctx->id_stack, ctx->latest_id);
    }
    return res;
}

void mu_end_treenode(UiContext* ctx) {
    get_layout(ctx)->indent_width -= ctx->active_style->indent;
    mu_pop_id(ctx);
}

/* ---- containers ---- */

static void scrollbars(UiContext* ctx, UiContainer* cnt, UiRect* body) {
    int sz = ctx->active_style->scrollbar_width;
    /* The size measured at the end of the previous frame, since this frame's contents have not
       been laid out yet. */
    UiVec2 cs = cnt->content_extent;
    cs.x += ctx->active_style->padding * 2;
    cs.y += ctx->active_style->padding * 2;
    /* Clips to the body before it is narrowed, because the bars lie in the strip taken off it
       below. */
    mu_push_clip_rect(ctx, *body);
    if (cs.y > cnt->body_rect.h)
        body->w -= sz;
    if (cs.x > cnt->body_rect.w)
        body->h -= sz;

    {
        int maxscroll = cs.y - body->h;
        if (maxscroll > 0 && body->h > 0) {
            UiRect base, thumb;
            UiId id = mu_get_id(ctx, "!scrollbary", 11);
            base = *body;
            base.x = body->x + body->w;
            base.w = sz;
            mu_update_control(ctx, id, base, 0);
            /* Pointer motion is scaled from track to content: with 300 of content and a track of
               200, dragging by 10 scrolls by 15. The product is formed in long long so that it
               cannot overflow int. */
            if (ctx->focused_id == id && ctx->buttons_held == MU_LEFT_BUTTON)
                cnt->scroll_offset.y += (int)((long long)ctx->pointer_motion.y * cs.y / base.h);
            /* Also catches the wheel motion added by mu_end and an offset left too large by
               content that has shrunk. */
            cnt->scroll_offset.y = mu_clamp(cnt->scroll_offset.y, 0, maxscroll);
            ctx->paint_frame(ctx, base, MU_SCROLL_TRACK_COLOUR);
            thumb = base;
            /* With 300 of content and 200 visible, the thumb is 200 * 200 / 300 = 133 high. At
               offset 50 of 100 it sits 33 down, and at 100 it reaches the end of the track. */
            thumb.h = mu_max(ctx->active_style->thumb_min_size,
                             (int)((long long)base.h * body->h / cs.y));
            thumb.y += (int)((long long)cnt->scroll_offset.y * (base.h - thumb.h) / maxscroll);
            ctx->paint_frame(ctx, thumb, MU_SCROLL_THUMB_COLOUR);
            /* Inner containers run after the ones around them and overwrite this, so the innermost
               scrollable one gets the wheel. */
            if (mu_mouse_over(ctx, *body))
                ctx->wheel_target = cnt;
        } else {
            /* Content that fits again goes back to the start, so nothing stays scrolled out of
               reach. */
            cnt->scroll_offset.y = 0;
        }
    }
    {
        /* The same steps for the horizontal bar. If both axes overflow, body has already lost the
           strip for each bar, so the two do not overlap. */
        int maxscroll = cs.x - body->w;
        if (maxscroll > 0 && body->w > 0) {
            UiRect base, thumb;
            UiId id = mu_get_id(ctx, "!scrollbarx", 11);
            base = *body;
            base.y = body->y + body->h;
            base.h = sz;
            mu_update_control(ctx, id, base, 0);
            if (ctx->focused_id == id && ctx->buttons_held == MU_LEFT_BUTTON)
                cnt->scroll_offset.x += (int)((long long)ctx->pointer_motion.x * cs.x / base.w);
            cnt->scroll_offset.x = mu_clamp(cnt->scroll_offset.x, 0, maxscroll);
            ctx->paint_frame(ctx, base, MU_SCROLL_TRACK_COLOUR);
            thumb = base;
            thumb.w = mu_max(ctx->active_style->thumb_min_size,
                             (int)((long long)base.w * body->w / cs.x));
            thumb.x += (int)((long long)cnt->scroll_offset.x * (base.w - thumb.w) / maxscroll);
            ctx->paint_frame(ctx, thumb, MU_SCROLL_THUMB_COLOUR);
            if (mu_mouse_over(ctx, *body))
                ctx->wheel_target = cnt;
        } else {
            cnt->scroll_offset.x = 0;
        }
    }
    mu_pop_clip_rect(ctx);
}

static void push_container_body(UiContext* ctx, UiContainer* cnt, UiRect body, int opt) {
    if (~opt & MU_UNSCROLLED)
        scrollbars(ctx, cnt, &body);
    push_layout(ctx, expand_rect(body, -ctx->active_style->padding), cnt->scroll_offset);
    /* Stored after scrollbars() has run, which compares against the body of the previous frame.
       The callers clip to this narrowed rectangle. */
    cnt->body_rect = body;
}

static void begin_root_container(UiContext* ctx, UiContainer* cnt) {
    push(ctx->container_stack, cnt);
    push(ctx->root_list, cnt);
    cnt->first_jump = push_jump(ctx, NULL);
    /* Of the roots under the pointer the one with the greatest depth is kept, whatever order they
       are begun in. */
    if (rect_overlaps_vec2(cnt->frame_rect, ctx->pointer) &&
        (!ctx->next_hovered_root || cnt->depth > ctx->next_hovered_root->depth))
        ctx->next_hovered_root = cnt;
    /* Pushed directly, not through mu_push_clip_rect: the stack may still be empty, and a popup
       begun inside a window must not be cut to that window. */
    push(ctx->clip_stack, unclipped_rect);
}

static void end_root_container(UiContext* ctx) {
    UiContainer* cnt = mu_get_current_container(ctx);
    cnt->last_jump = push_jump(ctx, NULL);
    /* Makes the commands around a nested root skip it, as mu_end links it in separately. The
       closing jump has to be pushed first, so that the target lies behind it. */
    cnt->first_jump->jump.dst = ctx->command_list.items + ctx->command_list.idx;
    mu_pop_clip_rect(ctx);
    pop_container(ctx);
}

/* When this returns 0 nothing has been pushed, so mu_end_window must not be called. The ids of the
   title bar, close box and resize corner are hashed under the window's own id. */
int mu_begin_window_ex(UiContext* ctx, const char* title, UiRect rect, int opt) {
    UiRect body;
    UiId id = mu_get_id(ctx, title, (int)strlen(title));
    UiContainer* cnt = get_container(ctx, id, opt);
    if (!cnt || !cnt->is_open)
        return 0;
    push(ctx->id_stack, id);

    /* rect serves only until the window has a width; after that the stored position and size,
       including the user's changes, take precedence. */
    if (cnt->frame_rect.w == 0)
        cnt->frame_rect = rect;
    begin_root_container(ctx, cnt);
    rect = body = cnt->frame_rect;

    if (~opt & MU_FRAMELESS)
        ctx->paint_frame(ctx, rect, MU_WINDOW_COLOUR);

    if (~opt & MU_NO_TITLE_BAR) {
        UiRect tr = rect;
        tr.h = ctx->active_style->title_bar_height;
        ctx->paint_frame(ctx, tr, MU_TITLE_COLOUR);

        {
            UiId title_id = mu_get_id(ctx, "!title", 6);
            mu_update_control(ctx, title_id, tr, opt);
            mu_draw_control_text(ctx, title, tr, MU_TITLE_TEXT_COLOUR, opt);
            /* The frame was copied above, so a drag moves the window from the next frame on. */
            if (title_id == ctx->focused_id && ctx->buttons_held == MU_LEFT_BUTTON) {
                cnt->frame_rect.x += ctx->pointer_motion.x;
                cnt->frame_rect.y += ctx->pointer_motion.y;
            }
            body.y += tr.h;
            body.h -= tr.h;
        }

        if (~opt & MU_NO_CLOSE_BOX) {
            UiId close_id = mu_get_id(ctx, "!close", 6);
            UiRect r = mu_rect(tr.x + tr.w - tr.h, tr.y, tr.h, tr.h);
            tr.w -= r.w;
            mu_draw_icon(ctx, MU_CLOSE_ICON, r, ctx->active_style->colours[MU_TITLE_TEXT_COLOUR]);
            /* Updated after the title bar it lies on, so that hover, and with it the press, goes
               to the close box. */
            mu_update_control(ctx, close_id, r, opt);
            /* Only the next frame sees the window as closed; this one is still completed and
               returns MU_IS_ACTIVE. */
            if (clicked(ctx, close_id))
                cnt->is_open = 0;
        }
    }

    push_container_body(ctx, cnt, body, opt);

    if (~opt & MU_FIXED_SIZE) {
        int sz = ctx->active_style->title_bar_height;
        UiId resize_id = mu_get_id(ctx, "!resize", 7);
        UiRect r = mu_rect(rect.x + rect.w - sz, rect.y + rect.h - sz, sz, sz);
        mu_update_control(ctx, resize_id, r, opt);
        if (resize_id == ctx->focused_id && ctx->buttons_held == MU_LEFT_BUTTON) {
            /* The lower limits keep the window large enough to be grasped and resized again. */
            cnt->frame_rect.w = mu_max(96, cnt->frame_rect.w + ctx->pointer_motion.x);
            cnt->frame_rect.h = mu_max(64, cnt->frame_rect.h + ctx->pointer_motion.y);
        }
    }

    if (opt & MU_FIT_CONTENT) {
        /* Adjusts the frame by the difference between the content of the previous frame and the
           present area: content 120 wide in an area of 100 widens it by 20 for the next frame. */
        UiRect r = get_layout(ctx)->area;
        cnt->frame_rect.w += cnt->content_extent.x - r.w;
        cnt->frame_rect.h += cnt->content_extent.y - r.h;
    }

    /* A press anywhere outside the popup closes it from the next frame on. */
    if (opt & MU_POPUP_MODE && ctx->buttons_clicked && ctx->hovered_root != cnt)
        cnt->is_open = 0;

    mu_push_clip_rect(ctx, cnt->body_rect);
    return MU_IS_ACTIVE;
}

/* Undoes mu_begin_window_ex in reverse: first the body clip, then the root's own clip, container,
   layout and id. */
void mu_end_window(UiContext* ctx) {
    mu_pop_clip_rect(ctx);
    end_root_container(ctx);
}

void mu_open_popup(UiContext* ctx, const char* name) {
    UiContainer* cnt = mu_get_container(ctx, name);
    /* Marks the popup as hovered at once, so that the press which opened it is not taken for a
       press outside it. */
    ctx->hovered_root = ctx->next_hovered_root = cnt;
    /* A size of 1 by 1 is not zero, so the empty rectangle from mu_begin_popup is not used;
       MU_FIT_CONTENT then grows the popup to its contents. */
    cnt->frame_rect = mu_rect(ctx->pointer.x, ctx->pointer.y, 1, 1);
    cnt->is_open = 1;
    mu_bring_to_front(ctx, cnt);
}

/* Returns 0 until mu_open_popup has created the container. Both calls must be made in the same id
   scope, or the name gives different ids. */
int mu_begin_popup(UiContext* ctx, const char* name) {
    int opt = MU_POPUP_MODE | MU_FIT_CONTENT | MU_FIXED_SIZE | MU_UNSCROLLED | MU_NO_TITLE_BAR |
              MU_CLOSED_BY_DEFAULT;
    return mu_begin_window_ex(ctx, name, mu_rect(0, 0, 0, 0), opt);
}

void mu_end_popup(UiContext* ctx) {
    mu_end_window(ctx);
}

void mu_begin_panel_ex(UiContext* ctx, const char* name, int opt) {
    UiContainer* cnt;
    mu_push_id(ctx, name, (int)strlen(name));
    /* A panel is always there: closed-by-default does not apply to it. */
    cnt = get_container(ctx, ctx->latest_id, opt & ~MU_CLOSED_BY_DEFAULT);
    cnt->frame_rect = mu_layout_next(ctx);
    if (~opt & MU_FRAMELESS)
        ctx->paint_frame(ctx, cnt->frame_rect, MU_PANEL_COLOUR);
    /* A panel joins the container stack but not root_list and gets no jumps, so it is drawn in
       place among its parent's commands. */
    push(ctx->container_stack, cnt);
    push_container_body(ctx, cnt, cnt->frame_rect, opt);
    mu_push_clip_rect(ctx, cnt->body_rect);
}

/* The body clip goes first, then pop_container records the content size and removes the panel's
   container, layout and id. */
void mu_end_panel(UiContext* ctx) {
    mu_pop_clip_rect(ctx);
    pop_container(ctx);
}
