// The issue form page.
#include "issue_form.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "access_lists.h"
#include "attribute_list.h"
#include "cgi_output.h"
#include "issue_data.h"
#include "issue_number.h"
#include "issue_sections.h"
#include "options_table.h"
#include "page.h"
#include "page_body.h"
#include "page_links.h"
#include "qn_dirs.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_owned.h"
#include "qn_time.h"
#include "vk_state.h"

// Writes the HTML form of one issue, new or existing. html_new_form and html_form obtain the item
// and pass it to html_issue_form, which sets this shared state before it writes, because the
// state, time and pane code reads it. The page body comes from the BODY template or, without one,
// from the attribute rules. Both routes lead to render_attribute, called once for an entry's label
// and once for its widget. A table_open flag passed down by pointer tracks whether the HTML table
// is open between those calls. The attribute list and the options must be loaded before rendering
// starts.
issue_form_state_t Form_issue;

namespace {

const char Table_open[] = "<TABLE CELLSPACING=0 CELLPADDING=0>";
const char Table_close[] = "</TABLE>";
// Column widths given to the reflow: 80 for the text panes, 100 for the activity log.
const int Pane_width = 80;
const int Activity_width = 100;
// Seconds in a day, to turn a time attribute's inc, counted in days, into time_t.
const time_t Day = 86400;

bool enhanced()
{
  return Page_mode == 'E';
}

// Takes null as "", so the widgets can pass optional fields such as a missing choice or approval
// text without testing them first.
std::string esc(const char *text)
{
  return html_escape(text != nullptr ? text : "");
}

std::string esc(const std::string &text)
{
  return html_escape(text);
}

// Tests only the first letter, in either case: for 'R' the second comparison is with 'R' - 'A' +
// 'a', which is 'r'. Null and "" do not match.
bool begins_with_either(const char *text, char upper)
{
  return text != nullptr && (text[0] == upper || text[0] == upper - 'A' + 'a');
}

// The first value of one of the group's options ("" when it has none).
std::string option_value(const std::string &name)
{
  char **vals = nullptr;
  if (get_option(name.c_str(), &vals) != 0)
    return "";
  // The value is copied out before free_option_vals releases the array it points into.
  std::string value = vals[0] != nullptr ? vals[0] : "";
  free_option_vals(&vals);
  return value;
}

// Null for an index outside 0 to num_choices - 1, which includes the -1 that current_choice gives
// for no value; esc then turns it into empty text.
const char *choice(const attr_desc_t *d, int index)
{
  const list_attr_desc_t *l = d->l_info;
  if (l == nullptr || l->choice_string == nullptr || index < 0 || index >= l->num_choices)
    return nullptr;
  return l->choice_string[index];
}

int num_choices(const attr_desc_t *d)
{
  return d->l_info != nullptr ? d->l_info->num_choices : 0;
}

// Null when the item has no values, which the widgets show as nothing selected. Only a negative
// index is caught here, so the index has to be the one find_attribute reported for the attribute.
const attr_val_t *value_of(const file_summary_t *item, int index)
{
  return item != nullptr && item->attr_val != nullptr && index >= 0 ? &item->attr_val[index] : nullptr;
}

// A missing selection array counts as nothing selected. The index c is not checked, so callers
// stay within the attribute's number of choices.
bool selected(const attr_val_t *v, int c)
{
  return v != nullptr && v->xom_selected != nullptr && v->xom_selected[c];
}

// -1 stands for no value; the loops over the choices start at 0, so it marks none of them.
int current_choice(const attr_val_t *v)
{
  return v != nullptr ? v->oom_index : -1;
}

// The help page's file name of an entry, when the help directory holds it;
// a name with a '/' names no page of that directory.
bool help_page_exists(const std::string &file)
{
  if (file.find('/') != std::string::npos || R_help_dir == nullptr)
    return false;
  const std::string dir = std::string(vk_docs_dir()) + "/" + R_help_dir;
  return qn_file_exists(dir.c_str(), file.c_str(), QN_MODE_LOCAL) != 0;
}

// ---- the widgets, by kind

void one_of_many(const attr_desc_t *d, const attr_val_t *v, bool read_only)
{
  // The read-only form lists every choice with the current one underlined and writes no input, so
  // the attribute is not submitted. A comma follows each choice but the last: with three choices,
  // after 0 and 1.
  const int n = num_choices(d);
  const std::string name = esc(d->label);
  for (int c = 0; c < n; c++) {
    const std::string text = esc(choice(d, c));
    const bool current = c == current_choice(v);
    if (read_only)
      page_printf("  %s%s%s%s\n", current ? "<U>" : "", text.c_str(), current ? "</U>" : "", c + 1 < n ? ", " : "");
    else
      page_printf("  <INPUT TYPE=radio NAME=\"%s\" VALUE=\"%s\"%s>%s\n", name.c_str(), text.c_str(),
                  current ? " CHECKED" : "", text.c_str());
  }
}

// Read-only, this shows the current choice alone, unlike the other choice widgets, which list them
// all. With no current choice the underlined text is empty.
void one_of_many_stack(const attr_desc_t *d, const attr_val_t *v, bool read_only)
{
  if (read_only) {
    page_printf("    %s%s%s\n", "<U>", esc(choice(d, current_choice(v))).c_str(), "</U>");
    return;
  }
  page_printf("  <SELECT NAME=\"%s\" SIZE=\"1\">\n", esc(d->label).c_str());
  for (int c = 0; c < num_choices(d); c++) {
    const std::string text = esc(choice(d, c));
    page_printf("    <OPTION %sVALUE=\"%s\" >%s\n", c == current_choice(v) ? "SELECTED " : "", text.c_str(),
                text.c_str());
  }
  page_puts("  </SELECT>\n");
}

// All boxes share the attribute's label as their NAME, so the browser sends one pair of name and
// value for each ticked choice and nothing when none is ticked.
void x_of_many(const attr_desc_t *d, const attr_val_t *v, bool read_only)
{
  const int n = num_choices(d);
  const std::string name = esc(d->label);
  for (int c = 0; c < n; c++) {
    const std::string text = esc(choice(d, c));
    const bool on = selected(v, c);
    if (read_only)
      page_printf("  %s%s%s%s\n", on ? "<U>" : "", text.c_str(), on ? "</U>" : "", c + 1 < n ? ", " : "");
    else
      page_printf("  <INPUT TYPE=checkbox NAME=\"%s\" VALUE=\"%s\" %s>%s\n", name.c_str(), text.c_str(),
                  on ? "CHECKED" : "", text.c_str());
  }
}

// The rows of a list: num_rows when set (at most the number of choices),
// else the number of choices up to 10; a one-of-many list shows at least
// two, so that it never turns into a drop-down.
int list_size(const attr_desc_t *d)
{
  const int n = num_choices(d);
  const int rows = d->l_info != nullptr ? d->l_info->num_rows : 0;
  // With num_rows 0, 25 choices give 10 rows; with num_rows 5, 3 choices give 3. A one-of-many
  // list with a single choice is then raised from 1 to 2.
  int size = rows > 0 ? std::min(rows, n) : std::min(n, 10);
  if (d->type == ONE_OF_MANY_LIST)
    size = std::max(size, 2);
  return size;
}

void choice_list(const attr_desc_t *d, const attr_val_t *v, bool read_only)
{
  const int n = num_choices(d);
  const bool multiple = d->type == X_OF_MANY_LIST;
  // One test serves both list kinds: several choices may be on for X_OF_MANY_LIST, at most one for
  // ONE_OF_MANY_LIST.
  const auto chosen = [&](int c) { return multiple ? selected(v, c) : c == current_choice(v); };
  if (read_only) {
    for (int c = 0; c < n; c++)
      page_printf("    %s%s%s%s\n", chosen(c) ? "<U>" : "", esc(choice(d, c)).c_str(), chosen(c) ? "</U>" : "",
                  c + 1 < n ? ", " : "");
    return;
  }
  page_printf("  <SELECT NAME=\"%s\" SIZE=\"%d\" %s>\n", esc(d->label).c_str(), list_size(d),
              multiple ? "MULTIPLE" : "");
  for (int c = 0; c < n; c++) {
    const std::string text = esc(choice(d, c));
    page_printf("    <OPTION %s VALUE=\"%s\">%s\n", chosen(c) ? "SELECTED" : "", text.c_str(), text.c_str());
  }
  page_puts("  </SELECT>\n");
}

void text_field(const attr_desc_t *d, const attr_val_t *v, bool read_only)
{
  const std::string text = esc(v != nullptr ? v->text_string : "");
  if (read_only) {
    page_printf(" %s <BR>\n", text.c_str());
    return;
  }
  const int max_len = d->t_info != nullptr ? d->t_info->max_len : 0;
  // The visible width stops at 50 while MAXLENGTH keeps the attribute's limit: a limit of 200
  // gives SIZE 50 and MAXLENGTH 200, a limit of 20 gives 20 for both.
  page_printf("  <INPUT TYPE=text NAME=\"%s\" VALUE=\"%s\" MAXLENGTH=%d SIZE=%d>\n", esc(d->label).c_str(),
              text.c_str(), max_len, std::min(max_len, 50));
}

// Serves both CHECK_BOX and BINARY, whose flags come from different places in the item. The label
// is the name and also the value, so a ticked box submits the label; browsers send nothing for an
// unticked one.
void check_box(const attr_desc_t *d, bool on, bool read_only)
{
  if (read_only) {
    page_printf(" %s\n", on ? "YES" : "NO");
    return;
  }
  const std::string name = esc(d->label);
  page_printf("  <INPUT TYPE=checkbox NAME=\"%s\" VALUE=\"%s\" %s> \n", name.c_str(), name.c_str(),
              on ? "CHECKED" : "");
}

// Every state of the group for an existing issue, only the first for a new
// one; the current one (the last the issue reached) marked, each with its
// approval text.
void states(const attr_desc_t *d, const file_summary_t *item, bool read_only)
{
  // The minimum with 1 keeps a group without states at zero rounds, even for a new issue.
  const int n = Form_issue.new_issue ? std::min(1, num_choices(d)) : num_choices(d);
  const int reached = item != nullptr ? item->num_states : 0;
  const std::string name = esc(d->label);
  for (int s = 0; s < n; s++) {
    const std::string text = esc(choice(d, s));
    // num_states counts the states reached, so the current one is at num_states - 1: with 3
    // reached, index 2 is marked. With 0 reached the comparison is with -1 and none is marked.
    const bool current = s == reached - 1;
    if (read_only)
      page_printf("  %s%s%s\n", current ? "<U>" : "", text.c_str(), current ? "</U>" : "");
    else
      page_printf("  <INPUT TYPE=radio NAME=\"%s\" VALUE=\"%s\" %s>%s", name.c_str(), text.c_str(),
                  current ? " CHECKED" : "", text.c_str());
    // Approval texts are read only for states already reached; a later state gets an empty text.
    const char *approval = item != nullptr && item->blessed_version != nullptr && s < reached
                               ? item->blessed_version[s]
                               : nullptr;
    page_printf("  %s<BR>\n", esc(approval).c_str());
  }
}

void time_stamp(const attr_desc_t *d, const attr_val_t *v, bool read_only)
{
  const time_attr_desc_t *t = d->time_info;
  const char *fmt = t != nullptr && t->fmt != nullptr ? t->fmt : "%m/%d/%Y %T";
  const time_t now = time(nullptr);
  // A new issue whose attribute has preload set gets the present time plus inc days, in place of
  // the item's value: an inc of 7 adds 604800 seconds.
  time_t when = v != nullptr ? v->time_stamp : 0;
  if (Form_issue.new_issue && t != nullptr && t->preload)
    when = now + static_cast<time_t>(t->inc) * Day;
  const auto shown = [&](time_t at) {
    // The formatted text is owned by this holder and released at the end of the lambda, so a copy
    // is returned. A null result becomes "".
    qn_owned_text text(qn_fmt_time(at, fmt));
    return std::string(text != nullptr ? text.get() : "");
  };
  // A time below 1 means none is set: the field stays empty and the example shows the present
  // time, so the user still sees the expected format.
  const std::string value = when < 1 ? "" : shown(when);
  const std::string example = when < 1 ? shown(now) : value;
  const std::string name = esc(d->label);
  // Unlike the other read-only widgets, this one also writes a hidden field, so the shown time is
  // submitted with the form. An attribute without time_info is treated as not writable.
  if (read_only || t == nullptr || !t->writable) {
    page_printf("  %s\n", esc(value).c_str());
    page_printf("  <INPUT TYPE=hidden NAME=\"%s\" VALUE=\"%s\"><BR>\n", name.c_str(), esc(value).c_str());
    return;
  }
  // The field is sized from the formatted example, since the length depends on fmt: a 19-character
  // example gives SIZE 19 and MAXLENGTH 38.
  const int length = static_cast<int>(example.size());
  page_printf("  <INPUT TYPE=text NAME=\"%s\" VALUE=\"%s\" MAXLENGTH=%d SIZE=%d>\n", name.c_str(), esc(value).c_str(),
              2 * length, length);
  page_printf("(example, %s)\n", esc(example).c_str());
}

// Picks the widget by kind. STATE and BINARY take their data from the item itself; the other
// widgets use the value at index, which may be null.
void widget(const attr_desc_t *d, int index, const file_summary_t *item, bool read_only, int inline_flag)
{
  const attr_val_t *v = value_of(item, index);
  switch (d->type) {
  case ONE_OF_MANY:
    one_of_many(d, v, read_only);
    break;
  case ONE_OF_MANY_STACK:
    one_of_many_stack(d, v, read_only);
    break;
  case X_OF_MANY:
    x_of_many(d, v, read_only);
    break;
  case TEXT_FIELD:
    text_field(d, v, read_only);
    break;
  case CHECK_BOX:
    check_box(d, v != nullptr && v->checked, read_only);
    break;
  case BINARY:
    check_box(d, item != nullptr && item->is_binary, read_only);
    break;
  case STATE:
    states(d, item, read_only);
    break;
  case LABEL:
    // A LABEL's text is written here only for a body template. In the table layout
    // write_attribute_label has already put it in the label cell, and that function writes nothing
    // for an inline LABEL, so the text appears once in either layout.
    if (inline_flag && d->lbl_info != nullptr)
      page_printf("  <EM> %s </EM> \n", d->lbl_info->value != nullptr ? d->lbl_info->value : "");
    break;
  case TIME_STAMP:
    time_stamp(d, v, read_only);
    break;
  case X_OF_MANY_LIST:
  case ONE_OF_MANY_LIST:
    choice_list(d, v, read_only);
    break;
  default: // STATE_TEXT, TEXT
    break;
  }
}

// Decides by the item's file name, not by Form_issue: a missing or empty name, or "NADA", means
// there is no stored pane file and the template is used.
bool is_new_item(const file_summary_t *item)
{
  return item == nullptr || item->filename == nullptr || item->filename[0] == '\0' ||
         strcmp(item->filename, "NADA") == 0;
}

// The label pass of "~TEXT1~" or "~TEXT2~": the pane's caption and the pane.
void render_pane(const attribute_rule_t &entry, int pane, bool read_only, const file_summary_t *item,
                 int *table_open, int inline_flag)
{
  // The pane stands outside the attribute table, so an open table is closed first. Clearing the
  // flag lets render_attribute open a new one for the next ordinary attribute.
  if (*table_open) {
    page_printf("%s\n", Table_close);
    *table_open = 0;
  }
  page_printf("\n\n<!--- Working to display TEXT_PANE %d--->\n", pane);
  // The caption comes from a separate attribute named "TEXT1" or "TEXT2"; without one of kind
  // TEXT_PANE the pane is written with no caption.
  const attr_desc_t *caption = find_attribute("TEXT" + std::to_string(pane));
  if (caption != nullptr && caption->type == TEXT_PANE) {
    if (!inline_flag)
      page_printf("%s\n", Table_open);
    write_attribute_label(entry.label.c_str(), caption->lbl_info != nullptr ? caption->lbl_info->value : "",
                          TEXT_PANE, inline_flag, 1);
    if (!inline_flag)
      page_printf("%s\n", Table_close);
  }
  // A read-only entry or form overrides the pane's own option, so even an append-only pane then
  // gets no text area.
  const int kind = read_only ? TEXT_KIND_READ_ONLY : pane_text_kind(pane);
  std::string path;
  if (!is_new_item(item)) {
    // The pane number is the file's suffix: for an issue file named "x", pane 2 is read from "x.2"
    // in the latest directory.
    path = std::string(qn_latest_dir()) + "/" + item->filename + "." + std::to_string(pane);
    if (!qn_file_exists(nullptr, path.c_str(), QN_MODE_LOCAL)) {
      const std::string message = std::string("The 'Latest' file for ") + item->filename + " is missing." +
                                  "Please contact your Quarn database administrator.";
      page_error(message.c_str());
      exit(VK_EXIT_FAILURE);
    }
  } else {
    path = std::string(qn_table_dir()) + (pane == 1 ? "/Problem_template" : "/Solution_template");
  }
  create_text_area(entry.label.c_str(), path.c_str(), kind);
}

// Lets unique_ptr close the template through qn_fclose on every return. unique_ptr does not call
// its deleter for a null pointer, so a failed open needs no separate case.
struct file_closer {
  void operator()(FILE *fp) const { qn_fclose(fp, QN_MODE_LOCAL); }
};

// The BODY template, when the documents directory holds it: each whole line
// (of any length; NUL bytes left out) with its tags resolved. Whether there
// was one.
bool put_body_template(file_summary_t *item, int *table_open)
{
  if (R_body == nullptr || *R_body == '\0')
    return false;
  const std::string path = std::string(vk_docs_dir()) + "/" + R_body;
  std::unique_ptr<FILE, file_closer> fp(qn_fopen(path.c_str(), "r", QN_MODE_LOCAL));
  struct stat st;
  // The check is made on the opened file, so a directory or device is turned down as well.
  // Returning false makes html_issue_form walk the attribute rules instead.
  if (!fp || fstat(fileno(fp.get()), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  std::string line;
  char block[1024];
  size_t n;
  const auto put = [&] {
    // render_attribute is handed over as the callback for attribute tags. The line is cleared
    // afterwards so that the next one starts empty.
    put_body_line(line.c_str(), item, table_open, 1, render_attribute);
    line.clear();
  };
  // Lines are gathered across blocks: one of 3000 characters spans at least three reads of 1024
  // but reaches put_body_line once, so a tag cut by a block boundary is still whole.
  while ((n = qn_fread(block, 1, sizeof block, fp.get(), QN_MODE_LOCAL)) > 0)
    for (size_t i = 0; i < n; i++) {
      // The line is passed on as a C string, so a NUL kept in it would hide everything after it.
      if (block[i] == '\0')
        continue;
      line += block[i];
      if (block[i] == '\n')
        put();
    }
  // Covers a last line that has no newline.
  if (!line.empty())
    put();
  // An empty template also counts as present: the form then has no attributes, and the attribute
  // rules are not walked.
  return true;
}

// Only the value is escaped, so the name must be a plain literal, as it is in both calls.
void put_hidden(const char *name, const std::string &value)
{
  page_printf("<INPUT TYPE=hidden NAME=\"%s\" VALUE=\"%s\">\n", name, esc(value).c_str());
}

} // namespace

// Only the first letter of the rule counts, in either case; an unset rule leaves the form
// editable.
bool form_read_only()
{
  return begins_with_either(R_form_readonly, 'Y');
}

int pane_text_kind(int pane)
{
  // The option values are compared exactly, case included, so "readonly" or an unset option gives
  // an editable pane.
  const std::string mode = option_value("IssueText" + std::to_string(pane));
  if (mode == "AppendOnly")
    return TEXT_KIND_APPEND_ONLY;
  if (mode == "Readonly")
    return TEXT_KIND_READ_ONLY;
  return TEXT_KIND_EDITABLE;
}

void write_text_file(const char *path, int width)
{
  struct qn_stat st;
  // The status is only a test that the file can be examined; nothing in st is used afterwards.
  if (path == nullptr || qn_stat(path, &st, QN_MODE_LOCAL) != 0) {
    page_puts("\n");
    return;
  }
  put_reflowed_file(path, width);
}

void create_text_area(const char *entry_name, const char *path, int text_kind)
{
  // An entry that is not a text pane gives 0, and then no annotation option is looked up.
  const int pane = text_pane_entry(entry_name != nullptr ? entry_name : "");
  const std::string note =
      pane != 0 && option_value("IssueText" + std::to_string(pane) + "AnnotateMods") == "TRUE" ? annotation_line() : "";
  // Built once because it has two uses: around the file's text for an editable pane, and after the
  // PRE block for an append-only one.
  const std::string area = std::string("<TEXTAREA NAME=\"") + esc(entry_name) + "\" ROWS=\"" + esc(R_text_height) +
                           "\" COLS=\"" + esc(R_text_width) + "\" " + (enhanced() ? "WRAP" : "") + ">";
  const bool shown_only = text_kind == TEXT_KIND_READ_ONLY || text_kind == TEXT_KIND_APPEND_ONLY;
  page_puts(shown_only ? "<HR><PRE>\n" : area.c_str());
  write_text_file(path, Pane_width);
  // The annotation goes where the user types: after the existing text in an editable pane, or
  // alone in the new area of an append-only one. A read-only pane gets none.
  if (!shown_only)
    page_puts(esc(note).c_str());
  page_printf("%s\n", shown_only ? "</PRE><HR>" : "</TEXTAREA>");
  if (text_kind == TEXT_KIND_APPEND_ONLY) {
    // New text for the pane is typed here.
    page_puts(area.c_str());
    page_puts(esc(note).c_str());
    page_puts("</TEXTAREA>\n");
  }
}

// Writes the first half of a table row, which render_attribute completes in its widget pass. An
// inline LABEL produces no output here; its text is left to the widget.
void write_attribute_label(const char *entry_name, const char *label_text, int kind, int inline_flag, int pane_flag)
{
  const std::string text = kind == LABEL ? (label_text != nullptr ? label_text : "") : esc(label_text);
  if (!inline_flag)
    page_printf("%s%s", enhanced() ? "<TR>\n" : "", (kind == LABEL ? Wide_label_cell : Label_cell).c_str());
  if (pane_flag || (kind != LABEL && kind != TEXT_PANE)) {
    // The help page is looked up by the entry's name, not by the label text shown, so changing a
    // caption does not break its link.
    const std::string file = std::string(entry_name != nullptr ? entry_name : "") + ".html";
    if (help_page_exists(file))
      page_printf("  <A HREF=\"%s/%s\">%s</A>", esc(std::string("/Quarn_vk_lib/") + R_help_dir).c_str(),
                  esc(url_encode(file.c_str())).c_str(), text.c_str());
    else
      page_printf("  %s", text.c_str());
    if (!inline_flag)
      page_puts(": ");
  }
  // Inline text has no cell to close, and for a pane render_pane writes the closing table tag
  // itself.
  if (inline_flag || pane_flag)
    return;
  if (kind == LABEL)
    page_printf("%s%s\n", text.c_str(), Label_cell_end.c_str());
  else
    page_printf("%s\n", Label_cell_end.c_str());
}

// Call it with label_flag 1 and then 0 for the same entry: outside templates the label pass starts
// the table row and the widget pass ends it. Entries that cannot be shown still return 1, so the
// walk goes on.
int render_attribute(const attribute_rule_t &entry, file_summary_t *item, int *table_open, int inline_flag,
                     int label_flag)
{
  const std::string &name = entry.label;
  if (name == ATTR_ENTRY_ALL)
    return 1;
  // A setting beginning with R or r locks this entry alone; the form-wide rule locks all of them.
  const bool read_only = begins_with_either(entry.setting.c_str(), 'R') || form_read_only();
  // A pane is written whole in the label pass, so the widget pass must write nothing or the pane
  // would appear twice.
  if (const int pane = text_pane_entry(name)) {
    if (label_flag)
      render_pane(entry, pane, read_only, item, table_open, inline_flag);
    return 1;
  }
  // find_attribute fills in the position, which widget later uses to pick the item's value.
  int index = -1;
  const attr_desc_t *d = find_attribute(name, &index);
  if (d == nullptr) {
    page_puts("<!--- Not found? --->\n");
    return 1;
  }
  // An attribute of this kind only supplies a pane's caption, which render_pane fetches by itself.
  if (d->type == TEXT_PANE)
    return 1;
  page_printf(label_flag ? "\n\n<!--- Working to display %s label --->\n"
                         : "\n\n<!--- Working to display %s attribute --->\n",
              esc(name).c_str());
  // The table is opened only when an ordinary attribute needs it, and the flag keeps following
  // entries in the same one until a pane closes it.
  if (!inline_flag && enhanced() && !*table_open) {
    page_printf("%s\n", Table_open);
    *table_open = 1;
  }
  if (label_flag) {
    const char *text = d->type == LABEL ? (d->lbl_info != nullptr ? d->lbl_info->value : "") : d->label;
    write_attribute_label(name.c_str(), text, d->type, inline_flag, 0);
    return 1;
  }
  if (!inline_flag)
    page_printf("%s\n", Value_cell.c_str());
  widget(d, index, item, read_only, inline_flag);
  if (!inline_flag)
    page_printf("%s%s\n", Value_cell_end.c_str(), enhanced() ? "</TR>\n" : "<BR>");
  return 1;
}

// A null or empty issue_name alone decides that the issue is new. The item stays the caller's to
// free, and it may be null, in which case the widgets show no values.
int html_issue_form(int argc, char **argv, file_summary_t *item, const char *issue_name)
{
  (void)argc;
  (void)argv;
  // Both loads come before any rendering: the entries are looked up in the attribute list, and
  // pane_text_kind and create_text_area read the options.
  expand_attribute_list();
  LoadOptionsDB();
  const bool is_new = issue_name == nullptr || *issue_name == '\0';
  Form_issue.new_issue = is_new;
  Form_issue.name = is_new ? "New Issue" : issue_name;
  Form_issue.latest_version =
      is_new ? "1.1" : (item != nullptr && item->latest_version != nullptr ? item->latest_version : "");
  Page_tags.issue_number = Form_issue.name;
  Page_tags.issue_version = Form_issue.latest_version;

  page_header(PAGE_FORM);
  page_printf("<H1 ALIGN=left>%s<HR></H1>\n", esc(Form_issue.name).c_str());
  const std::string activity = is_new ? "" : std::string(qn_activity_dir(R_group)) + "/" + Form_issue.name;
  const bool has_activity = !is_new && qn_file_exists(nullptr, activity.c_str(), QN_MODE_LOCAL);
  if (has_activity)
    page_puts("<H2 ALIGN=right><A HREF=#Activities>Activities</A>\n<HR></H2>\n");

  page_puts("<NOSCRIPT>&nbsp;<A HREF=\"#bottom\">Jump to the bottom</A><BR><BR></NOSCRIPT>\n");
  page_printf("<FORM METHOD=\"POST\" ACTION=\"%s\">\n", esc(Settings.url).c_str());
  if (!is_new) {
    put_hidden("latest_version", Form_issue.latest_version);
    put_hidden("issue_name", Form_issue.name);
  }
  // Zcmd is overwritten here, ahead of put_hidden_fields, so a caller whose issue name lies inside
  // Zcmd has to copy it out first, as html_form does.
  snprintf(Zcmd, sizeof Zcmd, "%s", is_new ? "newissue" : "modissue");
  put_hidden_fields();

  int table_open = 0;
  if (!put_body_template(item, &table_open)) {
    // The loop runs over a copy, so a change to the global list during rendering cannot invalidate
    // the iteration.
    const std::vector<attribute_rule_t> entries = Attribute_rules;
    for (const attribute_rule_t &entry : entries) {
      render_attribute(entry, item, &table_open, 0, 1);
      render_attribute(entry, item, &table_open, 0, 0);
    }
  }
  // The table is still open here when the last entry was an ordinary attribute; after a pane the
  // flag is already 0.
  if (enhanced() && table_open)
    page_printf("%s\n", Table_close);

  if (has_activity) {
    page_puts("<HR><H4><A NAME=\"Activities\">Activities</A></H4>\n<PRE>\n");
    write_text_file(activity.c_str(), Activity_width);
    page_puts("</PRE>\n");
  }

  page_puts("<A NAME=\"bottom\"></A>");
  page_puts("<HR>\n");
  page_puts("<CENTER><p>\n");
  // Submit needs an editable form and the access right that fits the case, creating or modifying.
  // Apply is added only for an existing issue, while Reset is always written.
  if (!form_read_only() && user_on_access_list(is_new ? "Issue_create" : "Issue_modify")) {
    page_puts("<INPUT TYPE=\"submit\" VALUE=\"Submit\">\n");
    if (!is_new)
      page_puts("<INPUT TYPE=\"submit\" VALUE=\"Apply\" NAME=\"apply\">\n");
  }
  page_puts("<INPUT TYPE=\"reset\" VALUE=\"Reset\">\n");
  page_puts("</p></CENTER>\n");
  page_puts("</FORM>\n\n");
  put_cancel_form();
  page_footer(PAGE_FORM);
  return VK_EXIT_OK;
}

// Passes a null name, which selects the new-issue branch, and frees the made item once the page is
// written.
int html_new_form(int argc, char **argv)
{
  expand_attribute_list();
  file_summary_t *item = nullptr;
  make_new_item(&item);
  const int r = html_issue_form(argc, argv, item, nullptr);
  qn_free_summary_item(Attr_descs, item);
  return r;
}

int html_form(int argc, char **argv)
{
  // The name is what follows "form_"; Zcmd is the next command once the
  // page is written.
  const std::string name = strlen(Zcmd) > 5 ? Zcmd + 5 : "";
  // The right to view is checked before the name is examined or the issue fetched, so a refused
  // user learns nothing about which issues exist.
  if (!user_on_access_list("Issue_view")) {
    error_page("Sorry, based on the Access_list you are not allowed to view issues.");
    return VK_EXIT_FAILURE;
  }
  // Neither call to info_error_page is followed by a return, so this relies on it ending the run;
  // otherwise a malformed name would go on to get_info.
  if (!is_issue_display_name(name.c_str(), R_group))
    info_error_page(name.c_str());
  file_summary_t *item = nullptr;
  if (get_info(name.c_str(), &item) != 1 || item == nullptr)
    info_error_page(name.c_str());
  const int r = html_issue_form(argc, argv, item, name.c_str());
  qn_free_summary_item(Attr_descs, item);
  return r;
}
