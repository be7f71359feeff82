/* Build-time generator of the configuration window's 128 x 128 alpha atlas: the icons, a white
   cell and one proportional 17-pixel-high font rendered from a TrueType file. Writes a C source
   fragment with the image and the 134 cell rectangles. */
#include <ft2build.h>
#include FT_FREETYPE_H

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define SIZE 128
#define CELLS 134
#define GLYPH_BASE 6
#define GLYPH_HEIGHT 17
#define BASELINE 13
#define PIXEL_SIZE 12

static unsigned char image[SIZE * SIZE];
static int cells[CELLS][4];

static void plot(int x, int y, int value) {
    if (x < 0 || y < 0 || x >= SIZE || y >= SIZE)
        return;
    if (value > image[y * SIZE + x])
        image[y * SIZE + x] = (unsigned char)value;
}

/* A thick anti-aliased segment: coverage falls off over the last pixel of the half width. */
static void segment(int ox, int oy, double x0, double y0, double x1, double y1, double half, int w,
                    int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double px = x + 0.5, py = y + 0.5;
            double dx = x1 - x0, dy = y1 - y0;
            double t = ((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy);
            t = t < 0 ? 0 : t > 1 ? 1 : t;
            double ex = x0 + t * dx - px, ey = y0 + t * dy - py;
            double d = sqrt(ex * ex + ey * ey);
            double c = half + 0.5 - d;
            if (c > 0)
                plot(ox + x, oy + y, c >= 1 ? 255 : (int)(c * 255));
        }
}

static void set_cell(int index, int x, int y, int w, int h) {
    cells[index][0] = x;
    cells[index][1] = y;
    cells[index][2] = w;
    cells[index][3] = h;
}

static void draw_icons(void) {
    /* Close box: a cross. */
    set_cell(1, 0, 0, 16, 16);
    segment(0, 0, 4, 4, 12, 12, 1.0, 16, 16);
    segment(0, 0, 12, 4, 4, 12, 1.0, 16, 16);
    /* Check mark. */
    set_cell(2, 16, 0, 18, 18);
    segment(16, 0, 4, 9.5, 7.5, 13, 1.2, 18, 18);
    segment(16, 0, 7.5, 13, 14, 5, 1.2, 18, 18);
    /* Collapsed: a triangle pointing right, 5 x 7. */
    set_cell(3, 34, 0, 5, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 5; ++x)
            if (abs(y - 3) * 4 <= (4 - x) * 3)
                plot(34 + x, y, 255);
    /* Expanded: a triangle pointing down, 7 x 5. */
    set_cell(4, 39, 0, 7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            if (abs(x - 3) * 4 <= (4 - y) * 3)
                plot(39 + x, y, 255);
    /* The white cell for solid rectangles. */
    set_cell(5, 46, 0, 3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            plot(46 + x, y, 255);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: atlas_gen FONT.ttf OUTPUT.inc\n");
        return 2;
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0) {
        fprintf(stderr, "atlas_gen: cannot open the font %s\n", argv[1]);
        return 1;
    }
    FT_Set_Pixel_Sizes(face, 0, PIXEL_SIZE);
    draw_icons();

    int pen_x = 0, row_y = 18;
    for (int code = 32; code < 128; ++code) {
        int width;
        int have_glyph = code != 127 && FT_Load_Char(face, (FT_ULong)code, FT_LOAD_RENDER) == 0;
        if (code == ' ')
            width = 2;
        else if (have_glyph)
            width = (int)lround(face->glyph->advance.x / 64.0);
        else
            width = 8;
        width = width < 2 ? 2 : width > 10 ? 10 : width;
        if (pen_x + width > SIZE) {
            pen_x = 0;
            row_y += GLYPH_HEIGHT;
        }
        if (row_y + GLYPH_HEIGHT > SIZE) {
            fprintf(stderr, "atlas_gen: the glyphs do not fit into the atlas\n");
            return 1;
        }
        set_cell(GLYPH_BASE + code, pen_x, row_y, width, GLYPH_HEIGHT);
        if (code == 127) {
            /* Stands for every character outside ASCII: a hollow box. */
            for (int y = 3; y <= 13; ++y)
                for (int x = 1; x <= 6; ++x)
                    if (y == 3 || y == 13 || x == 1 || x == 6)
                        plot(pen_x + x, row_y + y, 255);
        } else if (have_glyph && code != ' ') {
            FT_Bitmap* bitmap = &face->glyph->bitmap;
            /* Centre glyphs that are wider than their cell; the cell keeps its advance. */
            int left = face->glyph->bitmap_left;
            if (left + (int)bitmap->width > width)
                left = (width - (int)bitmap->width) / 2;
            for (unsigned int y = 0; y < bitmap->rows; ++y)
                for (unsigned int x = 0; x < bitmap->width; ++x) {
                    int cx = left + (int)x;
                    int cy = BASELINE - face->glyph->bitmap_top + (int)y;
                    if (cx < 0 || cx >= width || cy < 0 || cy >= GLYPH_HEIGHT)
                        continue;
                    plot(pen_x + cx, row_y + cy, bitmap->buffer[y * bitmap->pitch + x]);
                }
        }
        pen_x += width;
    }

    FILE* out = fopen(argv[2], "w");
    if (out == NULL) {
        fprintf(stderr, "atlas_gen: cannot write %s\n", argv[2]);
        return 1;
    }
    fprintf(out, "/* Generated by atlas_gen from %s; do not edit. */\n",
            strrchr(argv[1], '/') ? strrchr(argv[1], '/') + 1 : argv[1]);
    fprintf(out, "static const unsigned char atlas_texture[%d * %d] = {\n", SIZE, SIZE);
    for (int i = 0; i < SIZE * SIZE; ++i)
        fprintf(out, "%d,%s", image[i], (i % 32) == 31 ? "\n" : "");
    fprintf(out, "};\n\nstatic const UiRect atlas[%d] = {\n", CELLS);
    for (int i = 0; i < CELLS; ++i)
        fprintf(out, "    {%d, %d, %d, %d},\n", cells[i][0], cells[i][1], cells[i][2], cells[i][3]);
    fprintf(out, "};\n");
    if (fclose(out) != 0)
        return 1;
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}
