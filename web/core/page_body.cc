// Body-template lines and attribute values.
#include "page_body.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "cgi_output.h"
#include "page.h"
#include "qn_dirs.h"
#include "qn_file.h"
#include "qn_fmt.h"
#include "qn_time.h"
#include "vk_state.h"

namespace {

// Turns body-template lines and attribute values into page output. put_body_line walks a line from
// the left, hands value tags to put_attr_value and label and widget tags to the caller's renderer,
// and sends what remains through undefined_attr_tags. put_attr_value finds the attribute by its
// label in Attr_descs and lets put_value write it by type, while the two text panes go through
// put_reflowed_file. Attribute_rules must be filled beforehand, because a tag whose name it lacks
// ends the substitution for that line.
const char Attr_tag[] = "<<QUARN_ATTR_";
// Leaves out the terminating NUL, so that adding it to a match lands on the first byte after the
// prefix.
const size_t Attr_tag_size = sizeof Attr_tag - 1;

enum tag_kind_t { TAG_NONE, TAG_LABEL, TAG_FIELD, TAG_VALUE };

// A line that ends too early simply fails to compare; at may equal the line's length but not
// exceed it. The three kind words are all six characters long, and put_body_line counts on that
// when it skips to the name.
tag_kind_t tag_kind(const std::string &line, size_t at)
{
  if (line.compare(at, 6, "LABEL_") == 0)
    return TAG_LABEL;
  if (line.compare(at, 6, "FIELD_") == 0)
    return TAG_FIELD;
  if (line.compare(at, 6, "VALUE_") == 0)
    return TAG_VALUE;
  return TAG_NONE;
}

// The pointer leads into Attribute_rules and holds only until that vector changes.
const attribute_rule_t *find_entry(const std::string &name)
{
  for (const attribute_rule_t &a : Attribute_rules)
    if (a.label == name)
      return &a;
  return nullptr;
}

// Every whole "<<QUARN_ATTR_...>>" of the text as an undefined META element.
std::string undefined_attr_tags(const std::string &text)
{
  std::string out;
  size_t at = 0;
  for (;;) {
    size_t open = text.find(Attr_tag, at);
    // When no tag is left, open is npos and is passed on, so the one test below covers both a
    // missing tag and a tag without its end.
    size_t close = open == std::string::npos ? open : text.find(">>", open + Attr_tag_size);
    if (close == std::string::npos) {
      out.append(text, at, std::string::npos);
      return out;
    }
    out.append(text, at, open - at);
    // Stepping over the two opening brackets keeps the QUARN_ATTR_ prefix in the name; the length
    // subtracts the same 2.
    out += "<META NAME=\"" + html_escape(text.substr(open + 2, close - open - 2)) + "\" CONTENT=\"Undefined\">";
    at = close + 2;
  }
}

void put_text(const std::string &text)
{
  page_write(text.data(), text.size());
}

void put_escaped(const char *text)
{
  if (text != nullptr)
    put_text(html_escape(text));
}

// Null for a missing list or an index outside it, which put_escaped then writes as nothing.
const char *choice(const list_attr_desc_t *l, int index)
{
  if (l == nullptr || l->choice_string == nullptr || index < 0 || index >= l->num_choices)
    return nullptr;
  return l->choice_string[index];
}

bool is_new_item(const file_summary_t *item)
{
  return item->filename == nullptr || item->filename[0] == '\0' || strcmp(item->filename, "NADA") == 0;
}

void put_time(const attr_desc_t *d, const file_summary_t *item, time_t t)
{
  const time_attr_desc_t *ti = d->time_info;
  if (ti == nullptr || ti->fmt == nullptr)
    return;
  // The preset replaces whatever time was passed in: with inc 7 it is now plus 7 * 86400 = 604800
  // seconds.
  if (is_new_item(item) && ti->preload)
    t = time(nullptr) + static_cast<time_t>(ti->inc) * 86400;
  // Zero and negative times count as unset and show nothing.
  if (t < 1)
    return;
  char *text = qn_fmt_time(t, ti->fmt);
  put_escaped(text);
  free(text);
}

void put_value(const attr_desc_t *d, const attr_val_t &v, const file_summary_t *item)
{
  switch (d->type) {
  case ONE_OF_MANY:
  case ONE_OF_MANY_STACK:
  case ONE_OF_MANY_LIST:
    put_escaped(choice(d->l_info, v.oom_index));
    break;
  case X_OF_MANY:
  case X_OF_MANY_LIST: {
    if (d->l_info == nullptr || v.xom_selected == nullptr)
      break;
    std::string chosen;
    // With the first and third of the choices A, B, C selected this gives "A,C"; a selected choice
    // without a string is skipped.
    for (int c = 0; c < d->l_info->num_choices; c++)
      if (v.xom_selected[c] && choice(d->l_info, c) != nullptr)
        chosen += (chosen.empty() ? "" : ",") + std::string(choice(d->l_info, c));
    put_escaped(chosen.c_str());
    break;
  }
  case TEXT_FIELD:
    put_escaped(v.text_string);
    break;
  case CHECK_BOX:
    page_puts(v.checked ? "YES" : "NO");
    break;
  case BINARY:
    page_puts(item->is_binary ? "YES" : "NO");
    break;
  case STATE:
    // The last state the issue reached; a new issue is in the first.
    put_escaped(choice(d->l_info, item->num_states > 0 ? item->num_states - 1 : 0));
    break;
  case LABEL:
    if (d->lbl_info != nullptr && d->lbl_info->value != nullptr)
      page_puts(d->lbl_info->value);
    break;
  case TIME_STAMP:
    put_time(d, item, v.time_stamp);
    break;
  default: // TEXT_PANE, STATE_TEXT, TEXT
    break;
  }
}

} // namespace

int put_body_line(const char *line, file_summary_t *item, int *table_open, int inline_flag,
                  render_attribute_t render)
{
  std::string text = line != nullptr ? line : "";
  replace_page_tags(text);
  size_t at = 0;
  // Each break leaves at in front of the tag that stopped the loop, so the tail below still covers
  // that tag and everything after it, later well-formed tags included.
  for (;;) {
    const size_t tag = text.find(Attr_tag, at);
    if (tag == std::string::npos)
      break;
    const size_t kind_at = tag + Attr_tag_size;
    const tag_kind_t kind = tag_kind(text, kind_at);
    if (kind == TAG_NONE)
      break;
    const size_t name_at = kind_at + 6;
    const size_t close = text.find(">>", name_at);
    if (close == std::string::npos)
      break;
    const attribute_rule_t *entry = find_entry(text.substr(name_at, close - name_at));
    if (entry == nullptr)
      break;
    // The text before the tag goes out only once the tag has passed every test; earlier, a break
    // would make the tail write it a second time.
    page_write(text.data() + at, tag - at);
    if (kind == TAG_VALUE)
      put_attr_value(*entry, item);
    else if (render != nullptr)
      render(*entry, item, table_open, inline_flag, kind == TAG_LABEL ? 1 : 0);
    at = close + 2;
  }
  put_text(undefined_attr_tags(text.substr(at)));
  return 0;
}

int put_attr_value(const attribute_rule_t &entry, file_summary_t *item)
{
  const std::string &name = entry.label;
  // The reserved names are tested before the attribute list, so an attribute that carried one of
  // them as its label would not be reached.
  if (name == "~ALL~")
    return 1;
  if (name == "~TEXT1~" || name == "~TEXT2~") {
    if (item != nullptr && item->filename != nullptr) {
      const std::string pane =
          std::string(qn_latest_dir()) + "/" + item->filename + "." + (name == "~TEXT1~" ? "1" : "2");
      put_reflowed_file(pane.c_str(), 80);
    }
    return 1;
  }
  for (int i = 0; i < Attr_count; i++) {
    const attr_desc_t *d = Attr_descs[i];
    if (d == nullptr || d->label == nullptr || name != d->label)
      continue;
    // attr_val runs parallel to Attr_descs, so the same index serves both. Without an item or
    // values nothing is written, yet the name counts as found.
    if (item != nullptr && item->attr_val != nullptr)
      put_value(d, item->attr_val[i], item);
    return 1;
  }
  page_printf("%s Not found", html_escape(name).c_str());
  return 1;
}

int put_reflowed_file(const char *path, int width)
{
  FILE *fp = qn_fopen(path, "r", QN_MODE_LOCAL);
  if (fp == nullptr)
    return -1;
  struct stat st;
  // Testing the open stream rather than the path makes sure that the file examined is the one
  // read. Directories, pipes and devices are refused.
  if (fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) {
    qn_fclose(fp, QN_MODE_LOCAL);
    return -1;
  }
  std::string text;
  char block[4096];
  size_t n;
  while ((n = qn_fread(block, 1, sizeof block, fp, QN_MODE_LOCAL)) > 0)
    text.append(block, n);
  qn_fclose(fp, QN_MODE_LOCAL);
  // The reflow works on a C string.
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  // An empty file, or one of NUL bytes alone, is a success that writes nothing.
  if (text.empty())
    return 0;
  char *flowed = qn_fmt(text.c_str(), width, 8, 0, QN_FMT_MEMORY);
  if (flowed == nullptr)
    return -1;
  put_escaped(flowed);
  free(flowed);
  return 0;
}
