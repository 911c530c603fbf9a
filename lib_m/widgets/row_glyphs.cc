// The glyph records the toolkit list draws from: the file-type set and the
// picture of a choice in one of a list's glyph columns.
#include "row_glyphs.h"

#include "qn_diag.h"
#include "qn_list.h"

filetype_glyph_t Filetype = {0, 0, 0, 0, nullptr, nullptr};
int Num_dflt_glyphs = 0;

void get_glyph(qn_list_widget *list, int column, int choice, Pixmap *pixmap, int *width, int *height)
{
  *pixmap = 0;
  *width = 0;
  *height = 0;
  if (list == nullptr)
    return;
  if (column >= list->num_glyphs) {
    eprintf("Bad glyph id. \n");
    return;
  }
  if (column < 0 || list->glyph == nullptr)
    return;
  const glyph_info_t &g = list->glyph[column];
  if (choice < 0 || choice >= g.num || g.bitmap == nullptr)
    return;
  *pixmap = g.bitmap[choice].pixmap;
  *width = g.bitmap[choice].width;
  *height = g.bitmap[choice].height;
}

int num_default_glyphs()
{
  return Num_dflt_glyphs;
}
