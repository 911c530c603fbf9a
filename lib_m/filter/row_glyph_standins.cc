// Stands in for the folder tree and the row glyphs of the toolkit's list
// until they exist (toolkit_later.h): folders keep the open state they came
// with, and rows show no glyphs. The list filter calls both; the groups it
// shows so far are issues groups, which hold no folders.
#include "toolkit_later.h"

#include "qn_diag.h"

void re_open_folder(int index, file_summary_t **, int)
{
  dprintf("re_open_folder() - no folder tree yet, item %d stays as it is\n", index);
}

void set_glyph(Widget, file_summary_t *, int row, attr_desc_t **)
{
  dprintf("set_glyph() - no glyphs yet for row %d\n", row);
}
