/*
 * Turns a tab-separated text file into a linked list, then orders, formats and releases it.
 * Loading reads the whole file into memory and hands each line to parse_entry, which also raises
 * the column widths kept in the list. Sorting moves contents between the nodes, so the links and
 * positions stay as loaded. Row formatting depends on those widths, and the print file is made of
 * the same rows in the list's current order. The list owns its nodes, and FreeActivityEntries
 * releases both.
 */
#include "activity_data.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_version.h"

namespace {

// Widths count bytes and only grow; they start at -1, so the first entry sets each of them.
void raise_width(int *width, const std::string &text)
{
  *width = std::max(*width, static_cast<int>(text.size()));
}

// Versions compare as numbers; two texts of one number tie.
int compare_versions(const std::string &a, const std::string &b)
{
  if (ver_gt(a.c_str(), b.c_str()))
    return 1;
  if (ver_gt(b.c_str(), a.c_str()))
    return -1;
  return 0;
}

int compare_text(const std::string &a, const std::string &b)
{
  return a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
}

// <0, 0 or >0 as a sorts before, with or after b.
int compare_entries(const activity_item_t &a, const activity_item_t &b, int sort_type)
{
  int c = 0;
  switch (sort_type) {
  case ACTIVITY_SORT_BY_OP: c = compare_text(a.op, b.op); break;
  case ACTIVITY_SORT_BY_USR: c = compare_text(a.usr, b.usr); break;
  case ACTIVITY_SORT_BY_STATE: c = compare_text(a.state, b.state); break;
  case ACTIVITY_SORT_BY_VER: c = compare_versions(a.ver, b.ver); break;
  // c stays 0, so the date comparison after the switch becomes the first key.
  case ACTIVITY_SORT_BY_TIME: break;
  case ACTIVITY_SORT_BY_FILE:
    // The group and file sort has a chain of its own, with the date last, and must return before
    // the shared tie-breaks below.
    if ((c = compare_text(a.grp, b.grp)) == 0 && (c = compare_text(a.file, b.file)) == 0)
      c = compare_text(a.date, b.date);
    return c;
  default: return 0;
  }
  // The time text (year/month/day,hh:mm:ss) orders by time as text.
  if (c == 0 && (c = compare_text(a.date, b.date)) == 0 && (c = compare_text(a.grp, b.grp)) == 0)
    c = compare_text(a.file, b.file);
  return c;
}

} // namespace

namespace {

// The entry of an accepted line, its widths counted; not yet linked.
activity_item_t *parse_entry(activity_list_t *list, const char *line, int position)
{
  std::string copy(line);
  std::vector<std::string> fields;
  char *rest = copy.data();
  // Stopping at seven fields leaves rest at whatever follows the item name, where the optional id
  // is looked for.
  while (fields.size() < 7 && rest != nullptr) {
    const char *field = qn_strtok_r(rest, "\t", &rest);
    if (field == nullptr || *field == '\0')
      break;
    fields.emplace_back(field);
  }
  // A short line is turned down before the widths are touched, so it cannot widen a column.
  if (fields.size() < 7)
    return nullptr;

  auto *entry = new activity_item_t;
  entry->op = fields[0];
  entry->usr = fields[1];
  entry->ver = fields[2];
  entry->state = fields[3];
  entry->date = fields[4];
  entry->grp = fields[5];
  entry->file = fields[6];
  if (rest != nullptr) {
    // Skips further tabs; with nothing behind them the id keeps its -1, while text that is not a
    // number gives 0 from atoi.
    rest += strspn(rest, "\t");
    if (*rest != '\0')
      entry->id = atoi(rest);
  }
  entry->list_index = position;
  raise_width(&list->maxOpSize, entry->op);
  raise_width(&list->maxUsrSize, entry->usr);
  raise_width(&list->maxVerSize, entry->ver);
  raise_width(&list->maxStateSize, entry->state);
  raise_width(&list->maxDateSize, entry->date);
  raise_width(&list->maxGrpSize, entry->grp);
  return entry;
}

} // namespace

activity_item_t *AddActivityEntry(activity_list_t *list, const char *line, int position)
{
  if (list == nullptr || line == nullptr)
    return nullptr;
  activity_item_t *entry = parse_entry(list, line, position);
  if (entry == nullptr)
    return nullptr;
  // tail points at the link to fill, at first the list's own head, so an empty list needs no case
  // of its own.
  activity_item_t **tail = &list->data;
  while (*tail != nullptr)
    tail = &(*tail)->nextptr;
  *tail = entry;
  return entry;
}

int InitActivityStructure(activity_list_t **out, const char *path)
{
  if (out == nullptr)
    return 1;
  *out = nullptr;
  if (path == nullptr)
    return 1;
  const int mode = get_client_mode();
  FILE *fp = qn_fopen(path, "r", mode);
  if (fp == nullptr) {
    qn_dprintf("Unable to open activity file %s aborting.....", path);
    return 1;
  }
  struct qn_stat st {};
  // A failed stat counts as size 0, which skips the read and ends in the failure return below.
  const int size = qn_stat(path, &st, mode) == 0 ? st.st_size : 0;
  std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  const size_t got = size > 0 ? qn_fread(text.data(), 1, text.size(), fp, mode) : 0;
  qn_fclose(fp, mode);
  if (got == 0) {
    qn_dprintf("Attempted to read %d bytes but only read %d bytes.\n", size, static_cast<int>(got));
    return 1;
  }
  // After a short read only the bytes that arrived are parsed.
  text.resize(got);

  auto *list = new activity_list_t;
  // The tail is kept here: appending by walking the list would make a long
  // file quadratic.
  activity_item_t *last = nullptr;
  int accepted = 0;
  char *rest = text.data();
  while (rest != nullptr) {
    const char *line = qn_strtok_r(rest, "\n", &rest);
    if (line == nullptr || *line == '\0')
      continue;
    // accepted rises only for a kept line: if the second of three lines is malformed, the others
    // get positions 0 and 1.
    activity_item_t *entry = parse_entry(list, line, accepted);
    if (entry == nullptr)
      continue;
    if (last == nullptr)
      list->data = entry;
    else
      last->nextptr = entry;
    last = entry;
    ++accepted;
  }
  *out = list;
  return 0;
}

void SortActivity(activity_list_t *list, int sort_type)
{
  if (sort_type < 0 || sort_type >= ACTIVITY_SORT_MAX_SORT) {
    eprintf("Invalid sorting opton specified\n");
    return;
  }
  if (list == nullptr || list->data == nullptr)
    return;
  std::vector<activity_item_t *> slots;
  for (activity_item_t *e = list->data; e != nullptr; e = e->nextptr)
    slots.push_back(e);
  std::vector<activity_item_t> contents;
  contents.reserve(slots.size());
  for (activity_item_t *e : slots)
    contents.push_back(std::move(*e));
  std::stable_sort(contents.begin(), contents.end(), [sort_type](const activity_item_t &a, const activity_item_t &b) {
    return compare_entries(a, b, sort_type) < 0;
  });
  // The contents move; each position keeps its link and its list_index.
  for (size_t i = 0; i < slots.size(); ++i) {
    // Moving the contents in overwrites the link and the index too, so both are saved first. If
    // the entry from position 2 sorts first, it lands in the node at position 0, which still has
    // index 0 and links to position 1.
    activity_item_t *next = slots[i]->nextptr;
    const int index = slots[i]->list_index;
    *slots[i] = std::move(contents[i]);
    slots[i]->nextptr = next;
    slots[i]->list_index = index;
  }
}

std::string activity_row_text(const activity_list_t *list, const activity_item_t *entry)
{
  std::string row;
  auto column = [&row](const std::string &text, int width) {
    row += text;
    // A width of 6 and the text "open" give two blanks of padding, then the two that part the
    // columns.
    if (static_cast<int>(text.size()) < width)
      row.append(static_cast<size_t>(width) - text.size(), ' ');
    row += "  ";
  };
  column(entry->op, list->maxOpSize);
  column(entry->usr, list->maxUsrSize);
  column(entry->ver, list->maxVerSize);
  column(entry->state, list->maxStateSize);
  column(entry->date, list->maxDateSize);
  column(entry->grp, list->maxGrpSize);
  row += entry->file;
  return row;
}

int WriteTempActivityFile(const activity_list_t *list, char **out_name, const char *title)
{
  if (out_name == nullptr)
    return 1;
  *out_name = nullptr;
  char *name = qn_tempnam(nullptr, "QNPRT", QN_MODE_LOCAL);
  if (name == nullptr) {
    eprintf("WriteTempActivityFile(): Unable to create temp print file.\n");
    return 1;
  }
  FILE *fp = fopen(name, "w");
  if (fp == nullptr) {
    eprintf("PrintActivity(): Unable to open temp print file.\n");
    free(name);
    return 1;
  }
  const std::string dashes(57, '-');
  fprintf(fp, "\n\n\n%-100s\n%s\n%-100s\n", dashes.c_str(), title != nullptr ? title : "Activity Report",
          dashes.c_str());
  // A null list gives a print file with the header alone.
  for (const activity_item_t *e = list != nullptr ? list->data : nullptr; e != nullptr; e = e->nextptr) {
    const std::string row = activity_row_text(list, e);
    fwrite(row.data(), 1, row.size(), fp);
    fputc('\n', fp);
  }
  // Buffered output may fail only when it is flushed here, so a failed close discards both the
  // file and its name.
  if (fclose(fp) != 0) {
    eprintf("PrintActivity(): Unable to open temp print file.\n");
    remove(name);
    free(name);
    return 1;
  }
  *out_name = name;
  return 0;
}

void FreeActivityEntries(activity_list_t **list)
{
  if (list == nullptr || *list == nullptr)
    return;
  activity_item_t *e = (*list)->data;
  while (e != nullptr) {
    // The link is read before its node is deleted.
    activity_item_t *next = e->nextptr;
    delete e;
    e = next;
  }
  delete *list;
  *list = nullptr;
}
