#ifndef GLYPH_TABLES_H
#define GLYPH_TABLES_H

// The tables of the glyphs a toolkit list draws (row_glyphs.h says what they
// hold): a picture, a glyph column, and the process-wide file-type set.

#include <X11/Intrinsic.h>

typedef struct {
  int width;
  int height;
  Pixmap pixmap; // a depth-1 bitmap, or 0
} bitmap_info_t;

// One glyph column: the attribute it shows (its index in the group's
// attribute descriptors) and one picture per choice, by choice index.
typedef struct {
  int attr_index;
  int num;
  bitmap_info_t *bitmap;
} glyph_info_t;

// The file-type set. Only num_glyphs and bitmap carry content: the lists'
// own largest glyph sizes are the ones that count.
typedef struct {
  int max_glyph_width;
  int max_glyph_height;
  int num_glyphs;
  int id;
  char *type;
  bitmap_info_t *bitmap;
} filetype_glyph_t;

extern filetype_glyph_t Filetype;
// Counted when the default glyphs are loaded; 0 until then.
extern int Num_dflt_glyphs;

// File-type number of no file-type glyph.
enum { QN_NO_FILETYPE = 99 };
// The attachment marks among the default glyphs.
enum { QN_GLYPH_NO_ATTACHMENT = 6, QN_GLYPH_ATTACHMENT = 7 };

#endif
