/* The configuration window's renderer: an SDL window with a GL context that draws the toolkit's
   rectangles, text and icons as batched quads from one alpha atlas. */
#ifndef SDL_INPUT_GUI_RENDERER_H
#define SDL_INPUT_GUI_RENDERER_H

#include "uikit.h"

#ifdef __cplusplus
extern "C" {
#endif

#define R_BUFFER_QUADS 16384

/* Opens the 600 x 600 window and its context and uploads the atlas; 0 (nothing left open, the
   reason logged) when SDL or GL cannot give them. */
int r_init(void);
void r_draw_rect(UiRect rect, UiColour colour);
void r_draw_text(const char* text, UiVec2 pos, UiColour colour);
void r_draw_icon(int id, UiRect rect, UiColour colour);
int r_get_text_width(const char* text, int len);
int r_get_text_height(void);
void r_set_clip_rect(UiRect rect);
void r_clear(UiColour colour);
void r_present(void);
void r_close(void);

/* Quads batched and not yet drawn. */
int r_batched_quads(void);
/* Called after everything of a frame is drawn and before it is shown; tests read pixels here. */
extern void (*r_before_present)(void);

#ifdef __cplusplus
}
#endif

#endif
