/* The configuration window's renderer over SDL and the fixed-function GL pipeline. */
#include "gui_renderer.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <string.h>

#include "gui_atlas.inc"
#include "sdl_input.h"

/* Draws the toolkit's rectangles, glyphs and icons by collecting each as one textured quad in
   static arrays and sending them to GL in a single call. r_init must succeed first, since drawing
   uses the window, context and bound atlas it sets up. Each drawing call goes through push_quad,
   which advances buf_idx; flush draws the batch and resets it. A full batch, a clip change, a
   clear or a present forces a flush, so quads reach the screen in call order. */
#define ATLAS_SIZE 128
#define MU_WHITE_CELL 5
#define MU_GLYPH_BASE 6

static SDL_Window* window;
static SDL_GLContext gl_context;
static int video_started;
static const int width = 600;
static const int height = 600;

static GLfloat tex_buf[R_BUFFER_QUADS * 8];
static GLfloat vert_buf[R_BUFFER_QUADS * 8];
static GLubyte color_buf[R_BUFFER_QUADS * 16];
static GLuint index_buf[R_BUFFER_QUADS * 6];
static int buf_idx;

void (*r_before_present)(void);

/* Undoes whatever part of r_init has succeeded, in reverse order: the context goes before its
   window, and the video subsystem last. Each handle is reset, so a second call releases nothing
   twice. */
static void close_video(void) {
    if (gl_context != NULL)
        SDL_GL_DeleteContext(gl_context);
    gl_context = NULL;
    if (window != NULL)
        SDL_DestroyWindow(window);
    window = NULL;
    if (video_started)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_started = 0;
    buf_idx = 0;
}

int r_init(void) {
    GLuint id;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        dlog("The configuration window needs SDL's video: %s", SDL_GetError());
        return 0;
    }
    video_started = 1;
    window = SDL_CreateWindow(PLUGIN_NAME, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                              height, SDL_WINDOW_OPENGL);
    if (window == NULL) {
        dlog("Cannot open the configuration window: %s", SDL_GetError());
        close_video();
        return 0;
    }
    gl_context = SDL_GL_CreateContext(window);
    if (gl_context == NULL) {
        dlog("Cannot create the configuration window's GL context: %s", SDL_GetError());
        close_video();
        return 0;
    }

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);

    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, ATLAS_SIZE, ATLAS_SIZE, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                 atlas_texture);
    /* The default minifying filter expects mipmaps; with only level 0 uploaded, the texture would
       be incomplete and would not be applied. */
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    /* A context that cannot take this state is not used; the host goes on. */
    GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        dlog("The configuration window's GL set-up failed (GL error 0x%04X)", error);
        close_video();
        return 0;
    }
    return 1;
}

static void flush(void) {
    if (buf_idx == 0)
        return;

    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    /* Top is 0 and bottom is the height, so y grows downwards as in the toolkit's rectangles. */
    glOrtho(0.0, width, height, 0.0, -1.0, +1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glTexCoordPointer(2, GL_FLOAT, 0, tex_buf);
    glVertexPointer(2, GL_FLOAT, 0, vert_buf);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, color_buf);
    glDrawElements(GL_TRIANGLES, buf_idx * 6, GL_UNSIGNED_INT, index_buf);

    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();

    buf_idx = 0;
}

static void push_quad(UiRect dst, UiRect src, UiColour colour) {
    if (buf_idx == R_BUFFER_QUADS)
        flush();

    /* Each quad has 4 vertices of 2 floats, 4 colours of 4 bytes and 6 indices. Quad 1 therefore
       starts at float 8, colour byte 16 and index 6, and its vertices are numbered from 4. */
    int texvert_idx = buf_idx * 8;
    int color_idx = buf_idx * 16;
    int element_idx = buf_idx * 4;
    int index_idx = buf_idx * 6;
    buf_idx++;

    float x = src.x / (float)ATLAS_SIZE;
    float y = src.y / (float)ATLAS_SIZE;
    float w = src.w / (float)ATLAS_SIZE;
    float h = src.h / (float)ATLAS_SIZE;
    tex_buf[texvert_idx + 0] = x;
    tex_buf[texvert_idx + 1] = y;
    tex_buf[texvert_idx + 2] = x + w;
    tex_buf[texvert_idx + 3] = y;
    tex_buf[texvert_idx + 4] = x;
    tex_buf[texvert_idx + 5] = y + h;
    tex_buf[texvert_idx + 6] = x + w;
    tex_buf[texvert_idx + 7] = y + h;

    vert_buf[texvert_idx + 0] = (float)dst.x;
    vert_buf[texvert_idx + 1] = (float)dst.y;
    vert_buf[texvert_idx + 2] = (float)(dst.x + dst.w);
    vert_buf[texvert_idx + 3] = (float)dst.y;
    vert_buf[texvert_idx + 4] = (float)dst.x;
    vert_buf[texvert_idx + 5] = (float)(dst.y + dst.h);
    vert_buf[texvert_idx + 6] = (float)(dst.x + dst.w);
    vert_buf[texvert_idx + 7] = (float)(dst.y + dst.h);

    for (int i = 0; i < 4; ++i)
        memcpy(color_buf + color_idx + i * 4, &colour, 4);

    /* Corners run top left, top right, bottom left, bottom right. The triangles 0-1-2 and 2-3-1
       wind in opposite directions, so face culling must stay off or half of each quad would
       vanish. */
    index_buf[index_idx + 0] = (GLuint)element_idx + 0;
    index_buf[index_idx + 1] = (GLuint)element_idx + 1;
    index_buf[index_idx + 2] = (GLuint)element_idx + 2;
    index_buf[index_idx + 3] = (GLuint)element_idx + 2;
    index_buf[index_idx + 4] = (GLuint)element_idx + 3;
    index_buf[index_idx + 5] = (GLuint)element_idx + 1;
}

/* Samples an atlas cell as well, so plain rectangles share a batch with text and need no texture
   change. */
void r_draw_rect(UiRect rect, UiColour colour) {
    push_quad(rect, atlas[MU_WHITE_CELL], colour);
}

static int is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

/* 'A' (65) maps to cell 71; 127 and all bytes above it share cell 133. */
static int glyph_for(unsigned char byte) {
    return MU_GLYPH_BASE + (byte < 127 ? byte : 127);
}

void r_draw_text(const char* text, UiVec2 pos, UiColour colour) {
    UiRect dst = {pos.x, pos.y, 0, 0};
    for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
        /* A UTF-8 character draws one cell, for its lead byte: the two bytes of U+00E9 give cell
           133 once. */
        if (is_continuation(*p))
            continue;
        UiRect src = atlas[glyph_for(*p)];
        dst.w = src.w;
        dst.h = src.h;
        push_quad(dst, src, colour);
        dst.x += dst.w;
    }
}

void r_draw_icon(int id, UiRect rect, UiColour colour) {
    if (id < 0 || id >= MU_GLYPH_BASE)
        return;
    UiRect src = atlas[id];
    int x = rect.x + (rect.w - src.w) / 2;
    int y = rect.y + (rect.h - src.h) / 2;
    push_quad((UiRect){x, y, src.w, src.h}, src, colour);
}

/* len counts bytes, not characters; a negative len does not stop the loop, so the text is measured
   up to its NUL. */
int r_get_text_width(const char* text, int len) {
    int res = 0;
    for (const unsigned char* p = (const unsigned char*)text; *p && len--; p++) {
        if (is_continuation(*p))
            continue;
        res += atlas[glyph_for(*p)].w;
    }
    return res;
}

int r_get_text_height(void) {
    return 18;
}

/* Quads already batched belong to the old clip, so they are drawn first. GL measures from the
   bottom edge: y 10 with height 20 becomes 600 - 30 = 570. */
void r_set_clip_rect(UiRect rect) {
    flush();
    glScissor(rect.x, height - (rect.y + rect.h), rect.w, rect.h);
}

void r_clear(UiColour clr) {
    flush();
    glClearColor(clr.r / 255.f, clr.g / 255.f, clr.b / 255.f, clr.a / 255.f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void r_present(void) {
    flush();
    if (r_before_present != NULL)
        r_before_present();
    SDL_GL_SwapWindow(window);
}

void r_close(void) {
    close_video();
}

int r_batched_quads(void) {
    return buf_idx;
}
