// The Filter and Sort page and the storing of its form.
#include "filter_sort.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "attr_kinds.h"
#include "attribute_list.h"
#include "cgi_output.h"
#include "cgi_request.h"
#include "client_server.h"
#include "filter_engine.h"
#include "issue_list.h"
#include "page.h"
#include "page_links.h"
#include "qn_time.h"
#include "qn_write_whole.h"
#include "qn_z_funcs.h"
#include "rules.h"
#include "vk_state.h"
#include "web_session.h"

namespace {

const char Table_open[] = "<TABLE CELLSPACING=0 CELLPADDING=0>";
const char Fs_cmd_field[] = "fs_cmd";
// The texts are both the button labels and the values the form sends back. html_fs_issues tells
// the commands apart by indexes 1 and 2, and fs_form places the buttons by index, so the order
// must stay.
const char *const Fs_commands[] = {"Filter", "Clear", "Save as Startup Filter"};
// Each value equals its own index, so the index that cgiFieldRadioChoice yields in html_fs_list is
// used directly as the sort position. Sort_texts runs parallel to this array, and Sort_choices
// must equal the length of both.
const char *const Sort_values[] = {"0", "1", "2", "3", "4"};
const char *const Sort_texts[] = {"---", "1st", "2nd", "3rd", "4th"};
constexpr int Sort_choices = 5;
constexpr int Time_field_size = 22;
constexpr int Text_field_size_max = 50;
constexpr int List_rows_max = 10;
const char Not_stored[] = "The filter could not be stored.";

// A failure of the store, for the page that follows it: written once the
// page has begun, so the run writes one document.
std::string Pending_error;

bool enhanced()
{
  return Page_mode == 'E';
}

std::string esc(const char *text)
{
  return html_escape(text != nullptr ? text : "");
}

// Only the Enhanced mode lays the rows out as a table. In the other modes a row has no opening and
// ends with a line break, so row_start and row_end must be used as a pair.
const char *row_start()
{
  return enhanced() ? "<TR>\n" : "";
}
const char *row_end()
{
  return enhanced() ? "</TR>\n" : "<BR>";
}

int num_choices(const attr_desc_t *d)
{
  // An attribute without a choice list counts as having 0 choices. The loops that call choice()
  // depend on this, since choice() reads l_info without a test.
  return d->l_info != nullptr && d->l_info->choice_string != nullptr ? attr_num_choices(d) : 0;
}

// k must lie between 0 and num_choices(d) - 1. A NULL entry becomes "", so the result can be
// escaped and compared directly.
const char *choice(const attr_desc_t *d, int k)
{
  const char *c = d->l_info->choice_string[k];
  return c != nullptr ? c : "";
}

bool has_sort_selector(int type)
{
  switch (type) {
  case ONE_OF_MANY:
  case ONE_OF_MANY_STACK:
  case STATE:
  case TEXT_FIELD:
  case TIME_STAMP:
  case X_OF_MANY_LIST:
  case ONE_OF_MANY_LIST:
    return true;
  default:
    return false;
  }
}

// The kinds whose sort position the form gives (an X_OF_MANY_LIST shows a
// selector, but a list of several values has no one place in an order).
bool takes_sort_position(int type)
{
  return has_sort_selector(type) && type != X_OF_MANY_LIST;
}

// Decides in fs_form whether a kind appears on the page at all. A kind added here also needs a
// case in put_row and in filter_lines, or it shows an empty row or is not stored.
bool has_row(int type)
{
  switch (type) {
  case ONE_OF_MANY:
  case ONE_OF_MANY_STACK:
  case X_OF_MANY:
  case STATE:
  case TEXT_FIELD:
  case CHECK_BOX:
  case BINARY:
  case TIME_STAMP:
  case X_OF_MANY_LIST:
  case ONE_OF_MANY_LIST:
    return true;
  default:
    return false;
  }
}

// The value cell of the sort selector: the cell itself aligns it.
std::string sort_cell()
{
  std::string cell = Value_cell;
  // Only a cell that begins with exactly "<TD>" is changed, for instance "<TD><B>" to "<TD
  // ALIGN=right><B>". An empty cell text or a tag with attributes of its own stays as it is.
  if (cell.rfind("<TD>", 0) == 0)
    cell.replace(0, 4, "<TD ALIGN=right>");
  return cell;
}

// The field is named after the label with "_sort" appended, the same name html_fs_list reads back.
// Position 0 selects "---", meaning no sort key.
void put_sort_selector(const attr_desc_t *d, int position)
{
  page_printf("%s\n", sort_cell().c_str());
  page_printf("<SELECT NAME=\"%s_sort\" SIZE=\"1\">\n", esc(d->label).c_str());
  for (int k = 0; k < Sort_choices; k++)
    page_printf("<OPTION %sVALUE=\"%s\" >%s\n", k == position ? "SELECTED " : " ", Sort_values[k], Sort_texts[k]);
  page_printf("</SELECT> %s\n", Value_cell_end.c_str());
}

void put_label_line(const attr_desc_t *d)
{
  page_printf("  %s %s: %s\n", Label_cell.c_str(), esc(d->label).c_str(), Label_cell_end.c_str());
}

std::string formatted_time(time_t t, const attr_desc_t *d)
{
  const char *fmt = d->time_info != nullptr && d->time_info->fmt != nullptr ? d->time_info->fmt : "";
  // The formatted text is allocated for the caller, so it is copied and then freed here; a NULL
  // result shows as an empty field.
  char *text = qn_fmt_time(t, fmt);
  std::string out = text != nullptr ? text : "";
  free(text);
  return out;
}

// One row of the Filter options by the attribute's kind.
void put_row(const attr_desc_t *d, int index, bool shown, const attr_val_t *selections, const int *positions)
{
  // Without current selections sel stays NULL, and each kind below then draws its untested state:
  // no choice ticked, empty texts, Ignore ticked.
  const attr_val_t *sel = shown && selections != nullptr ? &selections[index] : nullptr;
  const int position = shown && positions != nullptr ? positions[index] : 0;
  const std::string label = esc(d->label);
  const int type = d->type;
  page_puts(row_start());
  // The sort column of a row without a selector stays an empty cell (a
  // cell only inside the table of the Enhanced mode).
  if (has_sort_selector(type))
    put_sort_selector(d, position);
  else if (type == X_OF_MANY && enhanced())
    page_puts("  <TD></TD>\n");

  switch (type) {
  case ONE_OF_MANY:
  case ONE_OF_MANY_STACK:
  case X_OF_MANY:
  case STATE: {
    put_label_line(d);
    page_puts(Value_cell.c_str());
    const int n = num_choices(d);
    for (int k = 0; k < n; k++) {
      const bool on = sel != nullptr && sel->xom_selected != nullptr && sel->xom_selected[k];
      const std::string c = esc(choice(d, k));
      page_printf("    <INPUT TYPE=checkbox NAME=\"%s\" VALUE=\"%s\" %s>%s\n", label.c_str(), c.c_str(),
                  on ? "CHECKED" : "", c.c_str());
    }
    page_printf("  %s\n", Value_cell_end.c_str());
    break;
  }
  case TEXT_FIELD: {
    put_label_line(d);
    const int max_len = d->t_info != nullptr ? d->t_info->max_len : 0;
    const char *pattern = sel != nullptr && sel->text_string != nullptr ? sel->text_string : "";
    page_printf("    %s <INPUT TYPE=text NAME=\"%s\" VALUE=\"%s\" MAXLENGTH=%d SIZE=%d>%s\n", Value_cell.c_str(),
                label.c_str(), esc(pattern).c_str(), max_len, max_len < Text_field_size_max ? max_len : Text_field_size_max,
                Value_cell_end.c_str());
    break;
  }
  case CHECK_BOX:
  case BINARY: {
    page_printf("  %s%s %s: %s\n", enhanced() ? "<TD></TD>" : "", Label_cell.c_str(), label.c_str(),
                Label_cell_end.c_str());
    page_puts(Value_cell.c_str());
    // Bit 0 is the box and bit 1 is Ignore: 1 ticks only the box, 2 only Ignore, 3 both. Without
    // selections Ignore is ticked, because 0 would mean that the value must be clear, which is a
    // real test.
    const int value = sel != nullptr ? sel->checked : 0;
    page_printf("<INPUT TYPE=checkbox NAME=\"%s\" VALUE=\"%s\" %s>\n", label.c_str(), label.c_str(),
                (value & 1) != 0 ? "CHECKED" : "");
    page_puts("<B> Ignore: </B>\n");
    page_printf("<INPUT TYPE=checkbox NAME=\"%s_ignore\" VALUE=\"%s\" %s>\n", label.c_str(), label.c_str(),
                sel == nullptr || (value & 2) != 0 ? "CHECKED" : "");
    page_printf("%s %s\n", Value_cell_end.c_str(), row_end());
    // This kind has already written its row end, so it returns rather than reaching the common one
    // below.
    return;
  }
  case TIME_STAMP: {
    put_label_line(d);
    page_printf("    %s\n", Value_cell.c_str());
    std::string from, to;
    // checked is 1 only when a whole range was loaded. Otherwise both fields stay blank, which
    // filter_lines stores as no test, instead of showing the epoch for 0.
    if (sel != nullptr && sel->checked) {
      time_t f = 0, t = 0;
      get_filter_time_range(index, &f, &t);
      from = formatted_time(f, d);
      to = formatted_time(t, d);
    }
    page_printf("    <INPUT TYPE=text NAME=\"%s_from\" VALUE=\"%s\" MAXLENGTH=%d SIZE=%d>\n", label.c_str(),
                esc(from.c_str()).c_str(), Time_field_size, Time_field_size);
    page_puts("<EM> to </EM>\n");
    page_printf("    <INPUT TYPE=text NAME=\"%s_to\" VALUE=\"%s\" MAXLENGTH=%d SIZE=%d>\n", label.c_str(),
                esc(to.c_str()).c_str(), Time_field_size, Time_field_size);
    page_printf("  %s\n", Value_cell_end.c_str());
    break;
  }
  case X_OF_MANY_LIST:
  case ONE_OF_MANY_LIST: {
    put_label_line(d);
    page_puts(Value_cell.c_str());
    const int n = num_choices(d);
    const int rows = d->l_info->num_rows;
    // The list is never taller than its choices. A num_rows of 4 with 7 choices gives 4 rows and
    // with 3 choices gives 3; without num_rows, 25 choices give List_rows_max, 10.
    const int size = rows > 0 ? (rows < n ? rows : n) : (n < List_rows_max ? n : List_rows_max);
    page_printf("    <SELECT NAME=\"%s\" SIZE=\"%d\" MULTIPLE>\n", label.c_str(), size);
    for (int k = 0; k < n; k++) {
      const bool on = sel != nullptr && sel->xom_selected != nullptr && sel->xom_selected[k];
      const std::string c = esc(choice(d, k));
      page_printf("      <OPTION %s VALUE=\"%s\">%s\n", on ? "SELECTED" : "", c.c_str(), c.c_str());
    }
    page_printf("  </SELECT>%s\n", Value_cell_end.c_str());
    break;
  }
  default:
    break;
  }
  page_puts(row_end());
}

// ---- storing

// A submitted text as one piece of a line: CR, LF and TAB become blanks, so
// that it can add no line and no field.
std::string one_piece(const char *text)
{
  std::string out = text != nullptr ? text : "";
  for (char &c : out)
    if (c == '\r' || c == '\n' || c == '\t')
      c = ' ';
  return out;
}

// The first value of the field as sent, or "" without one.
std::string field_value(const std::string &name)
{
  const cgiField *f = cgiFindField(name.c_str());
  return f != nullptr && f->value != nullptr ? f->value : "";
}

bool present(const std::string &name)
{
  return cgiFieldPresent(name.c_str()) == CGI_FIELD_OK;
}

// The temporary file of a store: made exclusively in the web working
// directory and removed when the run leaves the store, whatever way.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile()
  {
    // After finish() the descriptor is -1 and is not closed a second time. path_ is set only once
    // the file was made, so a failed make() leaves nothing to unlink.
    if (fd_ >= 0)
      close(fd_);
    if (!path_.empty())
      unlink(path_.c_str());
  }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;

  // mkostemp creates the name with O_EXCL: nothing planted there, a link
  // included, is opened. The central server, of the universe's group,
  // reads it.
  bool make(const char *dir)
  {
    std::string path = std::string(dir) + "/QN_VKXXXXXX";
    // mkostemp overwrites the six X's with the name it chose, so it needs the string's own
    // writable bytes; path holds the real name afterwards.
    int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
      return false;
    fd_ = fd;
    path_ = path;
    // mkostemp makes the file readable by its owner only. fchmod is not subject to the umask, so
    // the group really gets its access.
    fchmod(fd, 0660);
    return true;
  }
  bool write_all(const std::string &bytes) { return qn_write_whole(fd_, bytes); }
  bool finish()
  {
    // fd_ is cleared before the close, so the destructor leaves the number alone even when close
    // reports an error. The result counts because some file systems report a failed write only
    // here.
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }
  const std::string &path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// The pieces of a line split at its tabs.
std::vector<std::string> tab_fields(const std::string &line)
{
  // Empty pieces are kept, so positions stay fixed: "a<TAB><TAB>b" gives "a", "" and "b". A line
  // without a tab gives one piece, so the first element always exists.
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t tab = line.find('\t', from);
    out.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos)
      return out;
    from = tab + 1;
  }
}

// The stored file's lines but the section of this universe and group.
bool copy_other_sections(const std::string &path, std::string *out)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  const std::string universe = R_universe != nullptr ? R_universe : "";
  const std::string group = R_group != nullptr ? R_group : "";
  // Each DATABASE line sets this anew, and it holds until the next one. Lines before the first
  // DATABASE line are therefore copied, and several sections of this universe and group are all
  // dropped.
  bool in_ours = false;
  std::string line;
  while (std::getline(in, line)) {
    // getline reaches the end of the file while reading a line only when that line has no "\n",
    // which makes it the last one.
    const bool ended = !in.eof();
    // The prefix is a cheap first test; the exact comparison of the first piece then keeps a line
    // such as "DATABASES" from opening a section.
    if (line.rfind("DATABASE", 0) == 0) {
      const std::vector<std::string> f = tab_fields(line);
      if (f[0] == "DATABASE")
        in_ours = f.size() > 2 && f[1] == universe && f[2] == group;
    }
    if (in_ours)
      continue;
    *out += line;
    // A last line without its end gets one, so the new section starts a line.
    if (ended || !line.empty())
      *out += '\n';
  }
  // Reaching the end also sets the stream's fail state, so only bad(), a real read error, counts
  // as failure.
  return !in.bad();
}

// The FILTER lines of the form, in the ATTRIBUTE list's order; false (and
// the error page written) when a time range is wrong.
bool filter_lines(std::string *out, const std::vector<int> &positions)
{
  for (const attribute_rule_t &entry : Attribute_rules) {
    int i = -1;
    const attr_desc_t *d = find_attribute(entry.label, &i);
    if (d == nullptr || d->type < ONE_OF_MANY || d->type > ONE_OF_MANY_LIST)
      continue;
    const std::string label = d->label;
    // find_attribute gives the index into Attr_descs, and html_fs_list fills positions by that
    // same index, although the lines are written in the rule list's order.
    const int position = positions[static_cast<size_t>(i)];
    char number[64];
    switch (d->type) {
    case TEXT_FIELD:
      *out += "FILTER\t" + label + "\t" + std::to_string(position) + "\t" + one_piece(field_value(label).c_str()) +
              "\n";
      break;
    case CHECK_BOX:
    case BINARY: {
      // A browser sends nothing for an unticked box, so presence is the whole answer. Ignore gives
      // 2 and the box adds 1: both ticked store 3, neither stores 0, which tests for a clear
      // value.
      int value = present(label + "_ignore") ? 2 : 0;
      if (present(label))
        value += 1;
      *out += "FILTER\t" + label + "\t0\t" + std::to_string(value) + "\n";
      break;
    }
    case TIME_STAMP: {
      const std::string from_text = field_value(label + "_from"), to_text = field_value(label + "_to");
      const char *fmt = d->time_info != nullptr && d->time_info->fmt != nullptr ? d->time_info->fmt : "";
      time_t from = 0, to = 0;
      // -1 is qn_timeval's failure value. An empty text is not parsed at all and leaves the time
      // at 0; the branches below go by the texts, so that 0 is never stored as a limit.
      if (!from_text.empty() && (from = qn_timeval(from_text.c_str(), fmt)) == -1) {
        error_page("Invalid date format (from_date)");
        return false;
      }
      if (!to_text.empty() && (to = qn_timeval(to_text.c_str(), fmt)) == -1) {
        error_page("Invalid date format (to_date)");
        return false;
      }
      // Both fields blank store an empty value, which loads as no test. One alone is refused here,
      // because the engine would take it as no test without telling the user.
      if (from_text.empty() && to_text.empty()) {
        *out += "FILTER\t" + label + "\t" + std::to_string(position) + "\t\n";
      } else if (to_text.empty()) {
        error_page("Must specify TO date");
        return false;
      } else if (from_text.empty()) {
        error_page("Must specify FROM date");
        return false;
      } else {
        // A 64-bit number takes at most 20 characters, so two with the comma and the end need 42
        // bytes of the 64.
        snprintf(number, sizeof number, "%lld,%lld", static_cast<long long>(from), static_cast<long long>(to));
        *out += "FILTER\t" + label + "\t" + std::to_string(position) + "\t" + number + "\n";
      }
      break;
    }
    case ONE_OF_MANY:
    case ONE_OF_MANY_STACK:
    case X_OF_MANY:
    case STATE:
    case X_OF_MANY_LIST:
    case ONE_OF_MANY_LIST: {
      *out += "FILTER\t" + label + "\t" + std::to_string(position) + "\t";
      const int n = num_choices(d);
      std::vector<const char *> choices(static_cast<size_t>(n));
      for (int k = 0; k < n; k++)
        choices[static_cast<size_t>(k)] = choice(d, k);
      std::vector<int> flags(static_cast<size_t>(n) + 1, 0);
      int invalid = 0;
      // A submitted value that is not among the choices discards the whole selection, not just
      // that value. The line then ends with an empty value, which loads as no test.
      if (n > 0 && cgiFieldCheckSet(label.c_str(), choices.data(), n, flags.data(), &invalid) == CGI_FIELD_OK &&
          invalid == 0) {
        // Commas go only between the chosen texts: of "open", "held" and "closed" with the first
        // and last ticked, the line gets "open,closed".
        bool first = true;
        for (int k = 0; k < n; k++) {
          if (!flags[static_cast<size_t>(k)])
            continue;
          if (!first)
            *out += ',';
          *out += one_piece(choices[static_cast<size_t>(k)]);
          first = false;
        }
      }
      *out += "\n";
      break;
    }
    default:
      break;
    }
  }
  return true;
}

} // namespace

// Draws the page from what the engine holds after loading the session's file, or from cleared
// selections when show_current is 0. It stores nothing itself. html_fs_list also ends here after
// saving a startup filter.
int fs_form(int argc, char **argv, int show_current)
{
  (void)argc;
  (void)argv;
  page_header(PAGE_FS);
  // The message has to wait for page_header, which begins the document. It is cleared once
  // written, so it appears a single time.
  if (!Pending_error.empty()) {
    page_error(Pending_error.c_str());
    Pending_error.clear();
  }
  page_printf("<FORM METHOD=\"POST\" ACTION=\"%s\">\n", html_escape(Settings.url).c_str());
  // Zcmd has to name the form's command before the hidden fields are written, so that the
  // submitted form comes back to html_fs_issues.
  snprintf(Zcmd, sizeof Zcmd, "%s", "fs_issues");
  put_hidden_fields();
  page_printf("<H1 ALIGN=right>%s<HR></H1>\n", "Filter &amp; Sort");

  const std::string path = show_current && !Session_fs_file.empty() ? filter_working_file(Session_fs_file) : "";
  vk_debug("fs_form: selections from [%s]", path.c_str());
  // Loading comes before any drawing of options: it replaces the selections fetched below, and the
  // file's SORT lines update Sort_options for the check boxes. The fetched arrays belong to the
  // engine, are not freed here and are good only until the next load.
  set_selections_from_file(path.c_str(), Attr_descs, Attr_count);
  attr_val_t *selections = nullptr;
  int *positions = nullptr;
  get_filter_selections(&selections, &positions);

  page_puts("<H3>Sort options:</H3>\n");
  for (const sort_option_t &row : Sort_options)
    page_printf("<INPUT TYPE=checkbox NAME=\"%s\" VALUE=\"%s\" %s>%s\n", row.label, row.word,
                show_current && row.value != 0 ? "CHECKED" : "", row.label);

  page_puts("<HR><H3>Filter options:</H3>\n");
  // The table is opened at the first attribute that really has a row, so a list with no filterable
  // attribute leaves no empty table behind.
  bool table_open = false;
  for (const attribute_rule_t &entry : Attribute_rules) {
    page_printf("\n\n<!--- Working to display %s --->\n", html_escape(entry.label).c_str());
    int index = -1;
    const attr_desc_t *d = find_attribute(entry.label, &index);
    if (d == nullptr) {
      page_puts("<!--- Not found? --->\n");
      continue;
    }
    if (!has_row(d->type))
      continue;
    if (!table_open) {
      page_printf("%s\n", enhanced() ? Table_open : "");
      table_open = true;
    }
    put_row(d, index, show_current != 0, selections, positions);
  }
  if (table_open && enhanced())
    page_puts("</TABLE>");
  page_puts("<HR>\n");
  page_puts("<CENTER>\n");
  page_puts("<p>\n");
  for (const char *value : {Fs_commands[0], Fs_commands[1]})
    page_printf("<INPUT TYPE=\"submit\" NAME=\"%s\" VALUE=\"%s\">\n", Fs_cmd_field, value);
  page_puts("<INPUT TYPE=\"reset\" VALUE=\"Reset\">\n");
  page_puts("</p>\n");
  page_puts("<p>\n");
  page_printf("<INPUT TYPE=\"submit\" NAME=\"%s\" VALUE=\"%s\">\n", Fs_cmd_field, Fs_commands[2]);
  page_puts("</p>\n");
  page_puts("</CENTER>\n");
  page_puts("</FORM>\n\n");
  put_cancel_form();
  page_footer(PAGE_FS);
  return VK_EXIT_OK;
}

// Gathers the form's sort positions and options, rebuilds the session's filter file in a temporary
// file, and has the central server store it. Only a name returned by the server makes the new
// filter current. A startup save leads back to the form, a plain filter on to the issue list.
int html_fs_list(int argc, char **argv, int startup)
{
  const int n = Attr_count;
  std::vector<int> positions(static_cast<size_t>(n > 0 ? n : 0), 0);
  for (int i = 0; i < n; i++) {
    const attr_desc_t *d = Attr_descs[i];
    if (d == nullptr || d->label == nullptr || !takes_sort_position(d->type))
      continue;
    int k = 0;
    const std::string field = std::string(d->label) + "_sort";
    // Only a valid choice other than "---" is recorded; a missing or unknown value leaves the
    // position at 0, no sort key.
    if (cgiFieldRadioChoice(field.c_str(), Sort_values, Sort_choices, &k, 0) == CGI_FIELD_OK && k != 0)
      positions[static_cast<size_t>(i)] = k;
  }
  for (sort_option_t &row : Sort_options)
    row.value = present(row.label) ? 1 : 0;
  // The setters rely on the order of Sort_options: inversion, modification date, case. The last is
  // passed reversed, since a ticked box asks for letters of either case: value 1 calls
  // set_case_sensitive(0).
  set_invert_order(Sort_options[0].value);
  set_sort_by_mod_date(Sort_options[1].value);
  set_case_sensitive(Sort_options[2].value ? 0 : 1);

  const char *dir = getenv("QN_VK_TMP");
  // It lives until the function returns, so the file still exists while the server copies it and
  // is removed on every return below.
  TempFile temp;
  if (dir == nullptr || !temp.make(dir)) {
    error_page(("html_fs_list(): unable to make a temporary file in '" + std::string(dir != nullptr ? dir : "") +
                "'")
                   .c_str());
    return VK_EXIT_FAILURE;
  }
  const std::string current = filter_working_file(Session_fs_file);
  std::string text;
  // The text starts with the sections of other universes and groups, so filters kept for them
  // survive. This group's old section is left out here and written anew at the end.
  if (Session_fs_file.empty() || !copy_other_sections(current, &text)) {
    page_error(("html_fs_list(): unable to open '" + current + "'").c_str());
    return VK_EXIT_FAILURE;
  }
  text += "DATABASE\t" + one_piece(R_universe) + "\t" + one_piece(R_group) + "\n";
  for (const sort_option_t &row : Sort_options)
    text += std::string("SORT\t") + row.word + "\t" + std::to_string(row.value) + "\n";
  // filter_lines has already written its error page, so nothing more may be output. Nothing was
  // sent to the server, and the previous filter stays in force.
  if (!filter_lines(&text, positions))
    return VK_EXIT_OK;
  bool stored = false;
  // The file is closed before the server is asked to read it, so a write error found at closing
  // prevents the store.
  if (temp.write_all(text) && temp.finish()) {
    char *name = nullptr;
    const int kind = startup ? DEFAULT_FS_FILE : CURRENT_FS_FILE;
    const int r = z_store_file(Session_slot, temp.path().c_str(), kind, &name);
    vk_debug("html_fs_list: Z_STORE_FILE [%d] kind %d: [%s]", r, kind, name != nullptr ? name : "");
    // The server answers "" when it refused or its copy failed: the old
    // name stays.
    stored = r == 0 && name != nullptr && name[0] != '\0';
    // The name is copied into the session's string, so the server's buffer can be freed just
    // below.
    if (stored)
      Session_fs_file = name;
    free(name);
  }
  if (startup) {
    // The message is held back because fs_form begins the document. The form it draws then loads
    // the file still in force, so after a failure it shows the old settings beside the message.
    if (!stored)
      Pending_error = Not_stored;
    return fs_form(argc, argv, 1);
  }
  if (!stored) {
    // The list would show the filter as it was, as if this one were in use.
    error_page(Not_stored);
    return VK_EXIT_FAILURE;
  }
  // The old position counted within the list as it was filtered and sorted before; the new list is
  // shown from its start.
  Settings.cluster_pos = 0;
  Zcn[0] = '\0';
  Zcmd[0] = '\0';
  return html_list(argc, argv);
}

int html_fs_form(int argc, char **argv)
{
  // As in html_fs_issues, the list is expanded before anything walks Attribute_rules, so the page
  // and the store go through the same entries.
  expand_attribute_list();
  return fs_form(argc, argv, 1);
}

int html_fs_issues(int argc, char **argv)
{
  // Submitting changes the stored filter, so a mere link to this command, which arrives as a GET,
  // is turned away before anything is read from the form.
  if (strcmp(cgiRequestMethod, "POST") != 0) {
    error_page("The Filter & Sort settings are taken only from the form of their page.");
    return VK_EXIT_FAILURE;
  }
  expand_attribute_list();
  char command[128];
  cgiFieldLine(Fs_cmd_field, command, sizeof command);
  vk_debug("html_fs_issues: %s [%s]", Fs_cmd_field, command);
  // Clear only draws an empty form. The stored filter stays in use until the user submits that
  // form with another button.
  if (strcmp(command, Fs_commands[1]) == 0)
    return fs_form(argc, argv, 0);
  // Any command text other than the startup one counts as "Filter".
  return html_fs_list(argc, argv, strcmp(command, Fs_commands[2]) == 0 ? 1 : 0);
}
