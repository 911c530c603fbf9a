// Loading a list's glyphs: the default set from the installation and the
// group's own pictures from its Bitmaps table.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "list_filter.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_list.h"
#include "qn_path_expand.h"
#include "row_glyphs.h"
#include "xbm_reader.h"

namespace {

// A null filename ends a table of these, and init_default_glyphs counts up to it.
typedef struct {
  const char *filename;
  int id;
} glyph_tbl_t;

// The default glyphs, id = position, in the installation's glyphs directory.
const glyph_tbl_t Glyph_table[] = {
    {"file.xbm", 0},         {"folder_closed.xbm", 1}, {"folder_closed.xbm", 2}, {"folder_open.xbm", 3},
    {"folder_up.xbm", 4},    {"file_unknown.xbm", 5},  {"empty.xbm", 6},         {"paperclip.xbm", 7},
    {nullptr, 0},
};

// Lines of the table are at most this long, their newline not counted.
constexpr int Line_max = 4095;

// Which pictures a failed read belongs to: the message names them.
enum picture_kind { GROUP_PICTURE = 1, DEFAULT_PICTURE = 2, FILETYPE_PICTURE = 3 };

// Only an open failure is worded by kind: the suffix is #2 for a default glyph, #3 for a file-type
// picture and #1 for a group picture. Any result without a case of its own gets the last text.
const char *reason(int result, picture_kind kind)
{
  switch (result) {
  case QN_BITMAP_OPEN_FAILED:
    return kind == DEFAULT_PICTURE    ? "Bitmap file cannot be opened#2."
           : kind == FILETYPE_PICTURE ? "Bitmap file cannot be opened#3."
                                      : "Bitmap file cannot be opened#1.";
  case QN_BITMAP_FILE_INVALID:
    return "Bitmap file contains invalid data.";
  case QN_BITMAP_NO_MEMORY:
    return "Insufficient working storage.";
  default:
    return "Reason unknown.";
  }
}

// Zeroing the entry makes a second call on it harmless, since a pixmap of 0 is not freed again.
// The array holding the entry stays with its owner.
void free_picture(Display *d, bitmap_info_t *b)
{
  if (b->pixmap != 0)
    XFreePixmap(d, b->pixmap);
  b->pixmap = 0;
  b->width = 0;
  b->height = 0;
}

// Reads the picture into b, replacing what it held; the reader's result.
int create_bitmap(Display *d, const char *path, bitmap_info_t *b)
{
  unsigned int w = 0, h = 0;
  Pixmap p = 0;
  int x_hot = -1, y_hot = -1;
  const int r = QN_XReadBitmapFile(d, DefaultRootWindow(d), path, &w, &h, &p, &x_hot, &y_hot);
  // The old picture is freed only after a successful read, so a failure leaves b as it was.
  if (r != QN_BITMAP_SUCCESS)
    return r;
  free_picture(d, b);
  b->pixmap = p;
  b->width = static_cast<int>(w);
  b->height = static_cast<int>(h);
  return r;
}

// The maxima only grow, and a picture that is later replaced still counts. init_glyphs sets them
// to 0 before it loads anything.
void raise_max(qn_list_widget *list, const bitmap_info_t &b)
{
  list->max_glyph_width = std::max(list->max_glyph_width, b.width);
  list->max_glyph_height = std::max(list->max_glyph_height, b.height);
}

// Pixmaps live in the X server, so each must be freed through its entry before the arrays that
// hold their ids go. The null pointer and zero count left behind let init_glyphs start a new set
// of columns.
void free_columns(Display *d, qn_list_widget *list)
{
  for (int c = 0; c < list->num_glyphs && list->glyph != nullptr; c++) {
    glyph_info_t &g = list->glyph[c];
    for (int i = 0; i < g.num && g.bitmap != nullptr; i++)
      free_picture(d, &g.bitmap[i]);
    free(g.bitmap);
  }
  free(list->glyph);
  list->glyph = nullptr;
  list->num_glyphs = 0;
}

// This set is shared by the whole process, so reloading the glyphs for one list discards the
// file-type pictures of all lists. Num_dflt_glyphs keeps its value until init_default_glyphs
// counts again.
void free_filetypes(Display *d)
{
  for (int i = 0; i < Filetype.num_glyphs && Filetype.bitmap != nullptr; i++)
    free_picture(d, &Filetype.bitmap[i]);
  free(Filetype.bitmap);
  Filetype.bitmap = nullptr;
  Filetype.num_glyphs = 0;
  Filetype.max_glyph_width = 0;
  Filetype.max_glyph_height = 0;
}

// The file-type set grown by more empty entries.
void grow_filetypes(int more)
{
  if (more <= 0)
    return;
  auto *grown = static_cast<bitmap_info_t *>(qn_calloc(Filetype.num_glyphs + more, sizeof(bitmap_info_t)));
  // The copied entries take over the pixmap ids, so only the old array is freed below, not the
  // pictures.
  if (Filetype.bitmap != nullptr)
    memcpy(grown, Filetype.bitmap, sizeof(bitmap_info_t) * static_cast<size_t>(Filetype.num_glyphs));
  free(Filetype.bitmap);
  Filetype.bitmap = grown;
  Filetype.num_glyphs += more;
}

// Expects the file-type set to be empty, because grow_filetypes appends while the loop fills from
// entry 0. The 8 named files in the table make Num_dflt_glyphs 8, and the group's file types start
// at that index.
void init_default_glyphs(Display *d, qn_list_widget *list)
{
  int count = 0;
  while (Glyph_table[count].filename != nullptr)
    count++;
  Num_dflt_glyphs = count;
  grow_filetypes(count);
  // Without QUARN_HOME the paths start at /glyphs/.
  const char *home = getenv("QUARN_HOME");
  for (int i = 0; i < count; i++) {
    const std::string path = std::string(home != nullptr ? home : "") + "/glyphs/" + Glyph_table[i].filename;
    bitmap_info_t &b = Filetype.bitmap[i];
    // A picture that cannot be read leaves its entry empty and the loop goes on, so the other
    // glyphs keep their positions.
    const int r = create_bitmap(d, path.c_str(), &b);
    if (r != QN_BITMAP_SUCCESS)
      eprintf("Bitmap error!  %s\nFile: '%s'\n", reason(r, DEFAULT_PICTURE), path.c_str());
    else
      raise_max(list, b);
  }
}

// The first attribute of a glyph kind whose label is the text, without
// regard to case; -1 when none.
int validate_attr(const char *label, attr_desc_t **attr, int num_attr)
{
  // A null array or a null entry ends the search, whatever num_attr says.
  for (int i = 0; attr != nullptr && i < num_attr && attr[i] != nullptr; i++) {
    const attr_desc_t *a = attr[i];
    if ((a->type == ONE_OF_MANY || a->type == ONE_OF_MANY_STACK || a->type == ONE_OF_MANY_LIST ||
         a->type == STATE) &&
        a->label != nullptr && strcasecmp(a->label, label) == 0)
      return i;
  }
  return -1;
}

// Gives 0 for a missing list of choices or a negative count, so callers can loop and allocate by
// it without checks of their own.
int num_choices(const attr_desc_t *a)
{
  return a->l_info != nullptr && a->l_info->choice_string != nullptr ? std::max(0, a->l_info->num_choices) : 0;
}

// The index of the choice that equals the value exactly; -1 when none.
int choice_index(const attr_desc_t *a, const char *value)
{
  for (int i = 0; i < num_choices(a); i++)
    if (a->l_info->choice_string[i] != nullptr && strcmp(a->l_info->choice_string[i], value) == 0)
      return i;
  return -1;
}

// The glyph column of the attribute, added after the others when missing.
glyph_info_t *add_glyph_info(qn_list_widget *list, int attr_index, const attr_desc_t *a)
{
  // Several table lines for one attribute fill the same column, one picture per choice.
  for (int c = 0; c < list->num_glyphs; c++)
    if (list->glyph[c].attr_index == attr_index)
      return &list->glyph[c];
  // No bound is checked here. init_glyphs allocates one column per attribute and the search above
  // keeps an attribute from getting two, so the array cannot overflow.
  glyph_info_t &g = list->glyph[list->num_glyphs++];
  g.attr_index = attr_index;
  g.num = num_choices(a);
  g.bitmap = static_cast<bitmap_info_t *>(qn_calloc(std::max(1, g.num), sizeof(bitmap_info_t)));
  return &g;
}

// Trims every character below '!' at both ends.
char *trim(char *line)
{
  // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and be
  // trimmed as if they were blanks. The newline, a carriage return, spaces and tabs all go.
  while (*line != '\0' && static_cast<unsigned char>(*line) < '!')
    line++;
  size_t n = strlen(line);
  while (n > 0 && static_cast<unsigned char>(line[n - 1]) < '!')
    line[--n] = '\0';
  return line;
}

// The next field of a tab-separated line (a run of tabs is one separator);
// null when none is left.
char *next_field(char **rest)
{
  char *at = *rest;
  // Because runs of tabs are skipped, a field can never be empty: "a", two tabs and "b" give "a",
  // then "b", then null. Spaces inside a field are kept.
  while (*at == '\t')
    at++;
  if (*at == '\0') {
    *rest = at;
    return nullptr;
  }
  char *end = strchr(at, '\t');
  if (end != nullptr) {
    *end = '\0';
    *rest = end + 1;
  } else {
    *rest = at + strlen(at);
  }
  return at;
}

// Handles the Bitmaps table one line at a time and keeps what must last between lines. The
// display, list and attributes are borrowed and must outlive the object; the path is a copy.
class BitmapsTable {
 public:
  BitmapsTable(Display *d, qn_list_widget *list, attr_desc_t **attr, int num_attr, const std::string &path)
      : d_(d), list_(list), attr_(attr), num_attr_(num_attr), path_(path)
  {
  }

  // A line holds an attribute label, a choice value and a picture path, separated by tabs. No
  // glyph is touched until all three are found and the first two are valid; a bad line is reported
  // and the next one is still read.
  void line(char *text, int number)
  {
    char *rest = trim(text);
    if (*rest == '\0' || *rest == '#')
      return;
    // Never null here: the trimmed text is not empty and cannot start with a tab.
    char *label = next_field(&rest);
    const int index = validate_attr(label, attr_, num_attr_);
    if (index < 0) {
      eprintf("Invalid attribute label '%s' specified at line %d in %s\n", label, number, path_.c_str());
      return;
    }
    char *value = next_field(&rest);
    if (value == nullptr) {
      eprintf("No attr value specified at line %d in %s\n", number, path_.c_str());
      return;
    }
    const attr_desc_t *a = attr_[index];
    const int choice = choice_index(a, value);
    if (choice < 0) {
      eprintf("Attr value '%s' at line %d in %s is not a valid setting.\n", value, number, path_.c_str());
      return;
    }
    char *picture = next_field(&rest);
    if (picture == nullptr) {
      eprintf("No bitmap path specified at line %d in %s\n", number, path_.c_str());
      return;
    }
    char expanded[QN_EXPAND_BUF_SIZE];
    expanded[0] = '\0';
    expand_path(picture, expanded, get_client_mode());
    // File-type pictures go to the process-wide set, the others to a column of this list. The
    // label is compared without regard to case, as in validate_attr.
    if (strcasecmp(label, "Filetype") == 0)
      add_filetype_glyph(a, choice, expanded, number);
    else
      add_glyph(index, a, choice, expanded, number);
  }

 private:
  void add_filetype_glyph(const attr_desc_t *a, int choice, const char *picture, int number)
  {
    // The first file-type line makes room for all choices at once; growing again on later lines
    // would only add unused entries.
    if (!filetypes_grown_) {
      grow_filetypes(num_choices(a));
      filetypes_grown_ = true;
    }
    // The choices follow the default glyphs: with 8 defaults, choice 2 lands in entry 10.
    const int id = Num_dflt_glyphs + choice;
    if (id >= Filetype.num_glyphs)
      return;
    bitmap_info_t &b = Filetype.bitmap[id];
    const int r = create_bitmap(d_, picture, &b);
    if (r != QN_BITMAP_SUCCESS)
      eprintf("Bitmap error!  %s\nLine %d of file: '%s'\n", reason(r, FILETYPE_PICTURE), number, picture);
    else
      raise_max(list_, b);
  }

  void add_glyph(int index, const attr_desc_t *a, int choice, const char *picture, int number)
  {
    // The column is created before the picture is read, so it exists even when the read fails,
    // with that choice's entry left empty.
    glyph_info_t *g = add_glyph_info(list_, index, a);
    if (choice >= g->num)
      return;
    bitmap_info_t &b = g->bitmap[choice];
    const int r = create_bitmap(d_, picture, &b);
    if (r != QN_BITMAP_SUCCESS)
      eprintf("Bitmap error!  %s\nLine %d of file: '%s'\n", reason(r, GROUP_PICTURE), number, path_.c_str());
    else
      raise_max(list_, b);
  }

  Display *d_;
  qn_list_widget *list_;
  attr_desc_t **attr_;
  int num_attr_;
  // Used only in messages.
  std::string path_;
  bool filetypes_grown_ = false;
};

} // namespace

// Rebuilds the glyphs from scratch, so it can be called again for the same list: old pictures are
// freed, the defaults loaded, then the table's lines applied. A widget without a list record ends
// the program with status 255.
void init_glyphs(Display *display, Widget w, attr_desc_t **attr, int num_attr)
{
  qn_list_widget *list = qn_list_record(w);
  if (list == nullptr) {
    eprintf("Bad qn_list widget.\n");
    exit(255);
  }
  if (display == nullptr)
    display = list->display;
  list->max_glyph_width = 0;
  list->max_glyph_height = 0;
  free_columns(display, list);
  list->glyph = static_cast<glyph_info_t *>(qn_calloc(std::max(1, num_attr), sizeof(glyph_info_t)));
  free_filetypes(display);
  glyphs_off();

  init_default_glyphs(display, list);

  const int mode = get_client_mode();
  const std::string path = std::string(qn_table_dir()) + "/Bitmaps";
  FILE *fp = qn_fopen(path.c_str(), "r", mode);
  // Without a Bitmaps table the defaults stay loaded, but use_glyphs is not reached.
  if (fp == nullptr)
    return;
  BitmapsTable table(display, list, attr, num_attr, path);
  // One byte more than a line may hold tells a longer line apart.
  char line[Line_max + 2];
  int number = 0;
  bool continued = false;
  while (qn_fgets(line, sizeof line, fp, mode) != nullptr) {
    const size_t n = strlen(line);
    const bool whole = n > 0 && line[n - 1] == '\n';
    // Later pieces of an overlong line are dropped up to and including the one that ends in a
    // newline. They are not counted, so the numbers in messages still match the file.
    if (continued) {
      // The rest of a line too long to read.
      continued = !whole;
      continue;
    }
    number++;
    // The length test lets a last line without a newline through. The buffer of 4097 bytes holds
    // 4095 characters, the newline and the terminator, so 4096 characters without a newline mean
    // the line is too long.
    if (!whole && n > Line_max) {
      eprintf("Line %d of %s is longer than %d characters: it is skipped.\n", number, path.c_str(), Line_max);
      continued = true;
      continue;
    }
    table.line(line, number);
  }
  use_glyphs();
  qn_fclose(fp, mode);
}
