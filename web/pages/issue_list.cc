// The issue list page.
#include "issue_list.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "access_lists.h"
#include "attr_kinds.h"
#include "attribute_list.h"
#include "cgi_output.h"
#include "filter_engine.h"
#include "issue_data.h"
#include "issue_form.h"
#include "issue_list_line.h"
#include "page.h"
#include "page_body.h"
#include "page_links.h"
#include "rules.h"
#include "vk_state.h"
#include "web_session.h"

namespace {

// More lines than this get the scroller once more below them.
constexpr int Second_scroller_after = 40;

// The compare is exact, so "yes" and an empty field both count as off.
bool switched_on(const char *field)
{
  return strcmp(field, "YES") == 0;
}

std::string esc(const std::string &text)
{
  return html_escape(text);
}

void set_field(char *field, size_t size, const std::string &value)
{
  // snprintf cuts a long value to size - 1 characters and ends it with a NUL, so a fixed-size Z
  // field cannot overflow.
  snprintf(field, size, "%s", value.c_str());
}

// The "in_" image of a button value: in the same directory, or the value
// itself when it names no directory.
std::string inactive_variant(const std::string &value)
{
  // The last slash decides: "icons/nav/next.gif" becomes "icons/nav/in_next.gif", while "next.gif"
  // comes back unchanged.
  const size_t slash = value.rfind('/');
  if (slash == std::string::npos)
    return value;
  return value.substr(0, slash) + "/in_" + value.substr(slash + 1);
}

bool in_docs(const std::string &name)
{
  struct stat st;
  const std::string path = std::string(vk_docs_dir()) + "/" + name;
  // An empty name is refused first because its path would be the directory itself. stat follows
  // links, so a link to a regular file counts.
  return !name.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An inactive button through its "in_" image, when there is one.
void add_inactive(const std::string &value, const char *alt, const char *status, const char *command)
{
  const std::string variant = inactive_variant(value);
  if (in_docs(variant))
    add_button(variant.c_str(), alt, nullptr, status, command, 1);
}

// A button that is active or else shown through its "in_" image.
void add_either(const std::string &value, const char *alt, const char *status, const char *command, bool active,
                const char *inactive_status)
{
  if (active)
    add_button(value.c_str(), alt, nullptr, status, command, 0);
  else
    add_inactive(value, alt, inactive_status, command);
}

// The text of a choice of a list descriptor; NULL when out of range.
const char *choice_text(const attr_desc_t *d, int index)
{
  // The index comes straight from issue data, so it is tested before the array is read; put_glyphs
  // passes -1 for an issue with no states.
  if (index < 0 || index >= attr_num_choices(d) || d->l_info->choice_string == nullptr)
    return nullptr;
  return d->l_info->choice_string[index];
}

// The lines go out in large writes.
constexpr size_t Write_size = 64 * 1024;

// A line's fixed pieces, appended without measuring them again.
template <size_t N>
void put(std::string &out, const char (&text)[N])
{
  // N counts the literal's closing NUL, which is left off. A char buffer passed here would be
  // appended whole, past the end of its text.
  out.append(text, N - 1);
}

void flush(std::string &out)
{
  // Text still held in out would land after anything written straight to the page, so out must be
  // flushed before such a write.
  page_write(out.data(), out.size());
  out.clear();
}

// The glyph images of one issue.
void put_glyphs(std::string &out, const file_summary_t *issue, const std::vector<int> &glyphs)
{
  for (size_t k = 0; k < glyphs.size(); k++) {
    const int gi = glyphs[k];
    vk_debug("Glyph_array[%d] [%d]", static_cast<int>(k), gi);
    const attr_desc_t *d = Attr_descs[gi];
    const char *value = nullptr;
    // A one-of-many attribute gives its chosen value and a STATE attribute the state at num_states
    // - 1, so three states give index 2; other types are passed over.
    if (attr_is_one_of_many(d->type))
      value = issue->attr_val != nullptr ? choice_text(d, issue->attr_val[gi].oom_index) : nullptr;
    else if (d->type == STATE)
      value = choice_text(d, issue->num_states - 1);
    else
      continue;
    const char *image = lookup(d->label, value != nullptr ? value : "");
    if (image == nullptr)
      continue;
    // A value holding "<IMG" is ready markup and goes out as it stands; anything else is taken as
    // a file name and escaped for the quoted attribute.
    if (strstr(image, "<IMG") != nullptr) {
      out += image;
    } else {
      out += "<IMG SRC=\"/Quarn_vk_lib/";
      html_escape_append(out, image);
      out += "\"  ALT=\"glyph\" border=0>\n";
    }
  }
}

// The issue's first attribute value as a text, escaped.
void put_title(std::string &out, file_summary_t *issue)
{
  if (Attr_count < 1 || Attr_descs[0] == nullptr || Attr_descs[0]->label == nullptr)
    return;
  if (Attr_descs[0]->type == TEXT_FIELD) {
    if (issue->attr_val != nullptr && issue->attr_val[0].text_string != nullptr)
      html_escape_append(out, issue->attr_val[0].text_string);
    return;
  }
  // put_attr_value is not given the buffer and writes to the page itself, so the pieces gathered
  // so far go out first; otherwise the title would come before its own line.
  flush(out);
  put_attr_value(attribute_rule_t{Attr_descs[0]->label, ""}, issue);
}

// What the lines of a page share: the link to an issue's form is the
// program's URL, "?Zcmd=form_<name>" and the other Z fields.
struct line_setting_t {
  std::vector<int> glyphs;
  bool may_view = false, date = false, days = false;
  std::string url;  // escaped
  std::string rest; // the query after Zcmd, escaped
  // The Enhanced mode's cell marks around the columns, joined once.
  std::string row_start, next_cell, next_cell_spaced, row_end;
};

void put_href(std::string &out, const line_setting_t &s, const char *name)
{
  // Zcmd holds what its field holds.
  std::string command = std::string("form_") + name;
  // The cut is made before the encoding, so it counts the characters the field can hold, less its
  // NUL, and cannot split an escape sequence.
  if (command.size() >= sizeof Zcmd)
    command.resize(sizeof Zcmd - 1);
  out += s.url;
  put(out, "?Zcmd=");
  url_encode_append(out, command.c_str());
  out += s.rest;
}

// Appends one row in a fixed order: glyphs and name, date, days, title. In Enhanced mode the cell
// marks go out even for a column that is switched off, which keeps the cells of the rows lined up.
void put_line(std::string &out, file_summary_t *issue, const line_setting_t &s)
{
  const char *name = issue->filename != nullptr ? issue->filename : "";
  const time_t when = issue->last_modified_sec;
  const bool date = s.date, days = s.days;
  const bool enhanced = Page_mode == 'E';
  if (enhanced)
    out += s.row_start;
  put_glyphs(out, issue, s.glyphs);
  if (s.may_view) {
    put(out, "<A HREF=\"");
    put_href(out, s, name);
    out += '"';
    if (enhanced) {
      append_status_text(out, name);
      put(out, "> ");
      html_escape_append(out, name);
      put(out, "\n</A>");
    } else {
      out += '>';
      html_escape_append(out, name);
      put(out, " </A>\n");
    }
  } else {
    html_escape_append(out, name);
    out += '\n';
  }
  if (enhanced)
    out += s.next_cell;
  if (date) {
    out += ' ';
    out += issue_timestring(when);
    put(out, "  ");
  }
  if (enhanced)
    out += s.next_cell;
  if (days) {
    // The date piece ends in two blanks, so a leading blank is needed here only without a date.
    if (!date)
      out += ' ';
    out += issue_daystring(when);
    put(out, " days  ");
  }
  if (enhanced)
    out += s.next_cell_spaced;
  put_title(out, issue);
  if (enhanced)
    out += s.row_end;
  else
    put(out, "<BR>\n");
  if (out.size() >= Write_size)
    flush(out);
}

// The control row: the scroller and the button bar.
void put_control_row(int in_list)
{
  page_puts("<TABLE WIDTH=\"100%\">\n");
  page_puts("<TR>\n");
  add_scrollers_buttons(in_list);
  add_list_buttons();
  page_puts("</TR>\n");
  page_puts("</TABLE>\n");
}

int toggle_and_list(char *field, size_t size, int argc, char **argv)
{
  // The field is switched before html_list runs, because html_list reads it at its start and the
  // page's links carry the new value on.
  set_field(field, size, switched_on(field) ? "NO" : "YES");
  return html_list(argc, argv);
}

} // namespace

void add_button(const char *image, const char *alt, const char *extra, const char *status, const char *command,
                int inactive)
{
  vk_debug("add_button: %s", status != nullptr ? status : "");
  if (image == nullptr || image[0] == '\0')
    return;
  const size_t n = strlen(image);
  // The length test keeps image + n - 4 inside the string. The compare minds case, so "next.GIF"
  // becomes a text label.
  const bool is_image = n >= 5 && strcmp(image + n - 4, ".gif") == 0;
  page_puts("<TD ALIGN=CENTER>");
  // An inactive button leaves extra and command unused. Its image name or label is escaped here
  // because it goes straight into the page.
  if (inactive) {
    if (is_image)
      page_printf("<IMG SRC=\"/Quarn_vk_lib/%s\" ALT=\"%s\" border=0>\n", esc(image).c_str(),
                  esc(alt != nullptr ? alt : "").c_str());
    else
      page_printf("%s\n", esc(image).c_str());
  } else if (is_image) {
    put_image_link(image, alt, extra, status, command);
  } else {
    put_text_link(image, status, command);
  }
  page_puts("</TD>\n\n");
}

void add_scrollers_buttons(int n)
{
  // 64-bit sums: a position or size near the int range cannot wrap.
  const long long p = Settings.cluster_pos;
  const long long c = Settings.cluster_size;
  vk_debug("Scroller for %lld of %d entries @ %lld", p, n, c);
  // The links carry Zcn as the position to open, so it is overwritten for each button in turn and
  // put back at the end for the links that follow.
  char saved[sizeof Zcn];
  memcpy(saved, Zcn, sizeof Zcn);

  page_puts("<TD ALIGN=LEFT>\n");
  page_printf("<TABLE %s>\n", Settings.left_button_params.c_str());
  // A row for the cells, which a table needs.
  page_puts("<TR>\n");
  // With 95 issues, 20 to a page and position 40, last is 75, the prior page starts at 20 and the
  // next at 60. From 60 the next target is held to 75, which keeps the last page full. At 75 both
  // forward buttons are inactive, because 75 + 20 reaches 95.
  const long long last = n - c > 0 ? n - c : 0;
  struct scroller_t {
    const std::string &value;
    const char *alt;
    std::string status;
    long long target;
    bool active;
    const char *inactive_status;
    const char *tag;
  };
  const scroller_t buttons[] = {
      {Settings.begin_scroller, "First page", "Beginning of list", 0, p != 0 && c > 0, "At beginning of list",
       "begin"},
      {Settings.prior_scroller, "Prev page", "Prior " + std::to_string(c) + " issues", p - c > 0 ? p - c : 0,
       p > 0 && c > 0, "At beginning of list", "prev"},
      {Settings.next_scroller, "Next page", "Next " + std::to_string(c) + " issues", p + c < last ? p + c : last,
       p + c < n && c > 0, "At end of list", "next"},
      {Settings.end_scroller, "Last page", "End of list", last, p + c < n && c > 0, "At end of list", "end"},
  };
  for (const scroller_t &b : buttons) {
    set_field(Zcn, sizeof Zcn, std::to_string(b.target));
    vk_debug("add_scrollers_buttons[%s]: %s, #%s", b.tag, b.value.c_str(), Zcn);
    add_either(b.value, b.alt, b.status.c_str(), "list", b.active, b.inactive_status);
  }
  page_puts("</TR>\n");
  page_puts("</TABLE>\n");
  page_puts("</TD>\n\n");
  memcpy(Zcn, saved, sizeof Zcn);
}

void add_list_buttons()
{
  const bool may_view = user_on_access_list("Issue_view") != 0;
  // form_read_only overrules the create right. A viewer then gets at most the inactive button, and
  // a user without the view right gets none.
  const bool may_create = !form_read_only() && user_on_access_list("Issue_create") != 0;
  const page_settings_t &s = Settings;
  if (may_view) {
    page_puts("<TD ALIGN=CENTER>\n");
    page_printf("<TABLE %s>\n", s.middle_button_params.c_str());
    page_puts("<TR>\n");
    add_either(s.new_button, "Create new issue", "Create new issue", "new_form", may_create, "Create new issue");
    add_button(s.fs_button.c_str(), "Filter & Sort", nullptr, "Filter & Sort", "fs_form", 0);
    add_button(s.select_button.c_str(), "Select issue number", nullptr, "Select issue number", "num_form", 0);
    add_button(s.tmatch_button.c_str(), "Text match", nullptr, "Text match", "match_form", 0);
    char saved[sizeof Zcn];
    memcpy(saved, Zcn, sizeof Zcn);
    // The date and days buttons draw the list again, so for these two Zcn is set to the present
    // position and the user stays on the same page. The saved text is put back before the other
    // buttons.
    set_field(Zcn, sizeof Zcn, std::to_string(s.cluster_pos));
    add_button(s.date_mod_button.c_str(), "Modification date/time", nullptr, "Modification date/time",
               "date_mod_form", 0);
    add_button(s.days_button.c_str(), "Days since last change", nullptr, "Days since last change", "days_form", 0);
    memcpy(Zcn, saved, sizeof Zcn);
    page_puts("</TR>\n");
    page_puts("</TABLE>\n");
    page_puts("</TD>\n\n");
    page_puts("<TD ALIGN=RIGHT>\n");
    page_printf("<TABLE %s>\n", s.right_button_params.c_str());
    page_puts("<TR>\n");
    add_button(s.report_button.c_str(), "Report selection", nullptr, "Report selection", "rpt_form", 0);
  } else {
    if (may_create)
      add_button(s.new_button.c_str(), "Create new issue", nullptr, "Create new issue", "new_form", 0);
    page_puts("<TD ALIGN=RIGHT>\n");
    page_printf("<TABLE %s>\n", s.right_button_params.c_str());
    page_puts("<TR>\n");
  }
  // Both branches leave a right-hand table and its row open for these two buttons and the closing
  // tags, so a change to one branch must keep the other in step.
  add_button(s.options_button.c_str(), "User options", nullptr, "User options", "opt_form", 0);
  add_button(s.disconnect_button.c_str(), "Disconnect", nullptr, "Disconnect", "disconnect", 0);
  page_puts("</TR>\n");
  page_puts("</TABLE>\n");
  page_puts("</TD>\n\n");
}

int html_list(int argc, char **argv)
{
  (void)argc;
  (void)argv;
  const bool date = switched_on(Zdate_mod);
  const bool days = switched_on(Zdays);
  // The table is brought up to date first, so the marks are cleared on the summaries that will be
  // listed, and they are cleared before either filter runs, so an old rejection cannot count.
  update_issue_table();
  clear_filter_marks(Issue_table, Issue_count);
  expand_attribute_list();

  page_header(PAGE_MAIN);

  std::string system_file;
  if (R_group != nullptr && R_group[0] != '\0')
    system_file = sys_filter_file(R_group, Session_user.c_str());
  vk_debug("html_list: leUseSystemFilterFile: %d", system_file.empty() ? 0 : 1);
  const std::string user_file = Session_fs_file.empty() ? "" : filter_working_file(Session_fs_file);
  vk_debug("html_list:  laUserFilterSortFile: [%s]\n", user_file.c_str());

  // Both filter passes work on this local pair. The session's filter therefore starts from what
  // the system pass left, while Issue_table and Issue_count are not changed through it.
  file_summary_t **table = Issue_table;
  int count = Issue_count;
  if (!system_file.empty()) {
    vk_debug("html_list: Using system filter:  group: %s filter: %s\n", R_group, system_file.c_str());
    set_selections_from_file(system_file.c_str(), Attr_descs, Attr_count);
    filter_sort_issues(&table, &count, Attr_descs, Attr_count);
    vk_debug("html_list: Start application of SYSTEM filter...\n");
    int valid = 0;
    // The sum serves the debug line alone; the calls matter for the mark that validate_filter
    // leaves on an issue it rejects.
    for (int i = 0; i < count; i++)
      valid += validate_filter(table[i], Attr_descs, Attr_count);
    vk_debug("html_list: Post sys filter app: Sum_num: %d valid_entries: %d\n", count, valid);
  }
  vk_debug("Start application of USER filter...\n");
  set_selections_from_file(user_file.c_str(), Attr_descs, Attr_count);
  filter_sort_issues(&table, &count, Attr_descs, Attr_count);

  std::vector<file_summary_t *> passing;
  int known = 0;
  for (int i = 0; i < count; i++) {
    file_summary_t *issue = table[i];
    if (issue == nullptr)
      continue;
    if (!issue->is_terminated)
      known++;
    if (validate_filter(issue, Attr_descs, Attr_count))
      passing.push_back(issue);
  }
  const int in_list = static_cast<int>(passing.size());
  page_printf("<H3 ALIGN=left>%d known, %d in list</H3>\n", known, in_list);

  put_control_row(in_list);

  line_setting_t lines;
  for (const glyph_rule_t &g : Glyph_rules) {
    int index = -1;
    // A rule whose label names no attribute is dropped here, so put_glyphs can use the stored
    // indexes without testing them again.
    if (find_attribute(g.label, &index) != nullptr && index >= 0) {
      lines.glyphs.push_back(index);
      vk_debug("Glyph_count [%d] label [%s]", static_cast<int>(lines.glyphs.size()), g.label.c_str());
    }
  }
  lines.may_view = user_on_access_list("Issue_view") != 0;
  lines.date = date;
  lines.days = days;
  char saved[sizeof Zcmd];
  memcpy(saved, Zcmd, sizeof Zcmd);
  // The other fields' part of every issue link, made once.
  Zcmd[0] = '\0';
  std::string rest = z_query_string();
  // Zcmd was emptied so that this query holds no command of its own, as put_href writes one per
  // issue. The first character becomes '&' because the link already has its '?' in front of Zcmd.
  if (!rest.empty())
    rest[0] = '&';
  lines.url = esc(Settings.url);
  lines.rest = esc(rest);
  lines.row_start = "<TR>\n" + Value_cell + "\n";
  lines.next_cell = Value_cell_end + Value_cell;
  lines.next_cell_spaced = Value_cell_end + " " + Value_cell;
  lines.row_end = Value_cell_end + " </TR>\n\n";

  const bool enhanced = Page_mode == 'E';
  if (enhanced)
    page_puts("\n<TABLE CELLPADDING=0 CELLSPACING=0>\n");
  int shown = 0;
  std::string out;
  out.reserve(Write_size * 2);
  // The loop ends at the end of the list or at a full page, whichever comes first: position 40,
  // size 20 and 50 passing issues show ten lines. A position past the end shows none.
  for (long long k = Settings.cluster_pos; k < in_list && shown < Settings.cluster_size; k++, shown++)
    put_line(out, passing[static_cast<size_t>(k)], lines);
  flush(out);
  if (enhanced)
    page_puts("</TABLE>\n\n");
  memcpy(Zcmd, saved, sizeof Zcmd);
  lines.glyphs.clear();
  vk_debug("Freed Glyph_array");
  // The lines really shown decide, not the page size: 40 lines get no second scroller, 41 do.
  if (shown > Second_scroller_after) {
    // The cell in a row of its own, as the control row holds it.
    page_puts("<TABLE WIDTH=\"100%\">\n<TR>\n");
    add_scrollers_buttons(in_list);
    page_puts("</TR>\n</TABLE>\n");
  }
  page_footer(PAGE_MAIN);
  return VK_EXIT_OK;
}

int html_date_mod_form(int argc, char **argv)
{
  return toggle_and_list(Zdate_mod, sizeof Zdate_mod, argc, argv);
}

int html_days_form(int argc, char **argv)
{
  return toggle_and_list(Zdays, sizeof Zdays, argc, argv);
}
