// The glyph records the toolkit list draws from: the file-type set, the
// picture of a choice in one of a list's glyph columns, and the glyphs of a
// row set from the item it shows.
#include "row_glyphs.h"

#include <cstdlib>

#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_list.h"

// Decides which picture each glyph column of a list row shows, and looks that picture up for
// drawing. set_glyph goes through the list's columns, picks an index from the attribute's type and
// the item, and stores it with qn_list_add_glyph. get_glyph takes a column and such an index and
// gives back the pixmap and its size. For state columns the index also depends on the flag kept by
// init_state_glyph, so a change of the flag shows only in rows set afterwards.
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
  // An index of -1, which set_glyph passes for a column without a picture, ends here with pixmap
  // 0.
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

namespace {

int Display_highest_state_ever = 0;

bool is_glyph_kind(const attr_desc_t *a)
{
  return a != nullptr && (a->type == ONE_OF_MANY || a->type == ONE_OF_MANY_STACK || a->type == ONE_OF_MANY_LIST ||
                          a->type == STATE);
}

// The descriptor at index of a NULL-terminated array, or null.
const attr_desc_t *attr_at(attr_desc_t **attr, int index)
{
  if (attr == nullptr || index < 0)
    return nullptr;
  // The array carries no count, so the walk stops at its terminator. With two descriptors, index 5
  // stops at i = 2, and index 2 returns the terminator itself, which is null too.
  for (int i = 0; i < index; i++)
    if (attr[i] == nullptr)
      return nullptr;
  return attr[index];
}

int state_glyph(file_summary_t *item)
{
  // The last state is the starting choice: 3 states give index 2, unless highest_state_index finds
  // another. With no states and none reached, the index stays -1 and is reported.
  int index = item->num_states - 1;
  if (!is_issues_group(qn_group_name()) && !Display_highest_state_ever) {
    const int reached = highest_state_index(item);
    if (reached >= 0)
      index = reached;
  }
  if (index < 0) {
    eprintf("WARNING - set_glyph() - Bad value for num_states - %d (%s)\n", item->num_states,
            item->filename != nullptr ? item->filename : "");
    return -1;
  }
  return index;
}

} // namespace

void init_state_glyph(int flag)
{
  Display_highest_state_ever = flag;
}

void set_glyph(Widget w, file_summary_t *item, int row, attr_desc_t **attr)
{
  qn_list_widget *list = qn_list_record(w);
  if (list == nullptr) {
    eprintf("Bad qn_list widget.\n");
    exit(255);
  }
  if (item == nullptr)
    return;
  for (int c = 0; c < list->num_glyphs && list->glyph != nullptr; c++) {
    const int index = list->glyph[c].attr_index;
    const attr_desc_t *a = attr_at(attr, index);
    int glyph = -1;
    if (item->is_dir || !is_glyph_kind(a))
      glyph = -1;
    else if (a->type == STATE)
      glyph = state_glyph(item);
    else if (item->attr_val != nullptr)
      glyph = item->attr_val[index].oom_index;
    qn_list_add_glyph(w, row, glyph, c);
  }
  if (is_issues_group(qn_group_name()))
    qn_list_specify_attach_glyph(w, row, item->numFileAttach > 0 ? QN_GLYPH_ATTACHMENT : QN_GLYPH_NO_ATTACHMENT);
}
