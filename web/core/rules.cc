// The rules file and the page settings made from it.
#include "rules.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cgi_output.h"
#include "cgi_request.h"
#include "page.h"
#include "qn_file.h"
#include "qn_path_confine.h"
#include "vk_state.h"

// Reads the rules file into the R_ variables and the attribute, glyph and meta lists, then derives
// the page settings from them. get_rules clears the old state, picks the file, passes each line
// through replace_page_tags to take_line, fills in defaults and exports the environment; a missing
// file or UNIVERSE rule ends the program with a message. settle_up comes after it, because it
// combines the rules with the request's Z fields into Settings. set_page_mode builds the table
// cell markup and is used by both steps, and lookup serves glyph images from the finished list.
char *R_universe, *R_group;
char *R_begin_scroller, *R_prior_scroller, *R_next_scroller, *R_end_scroller;
char *R_new_button, *R_fs_button, *R_select_button, *R_tmatch_button, *R_date_mod_button, *R_days_button,
    *R_report_button, *R_options_button, *R_disconnect_button;
char *R_left_button_params, *R_middle_button_params, *R_right_button_params;
char *R_main_header, *R_main_footer, *R_form_header, *R_form_footer, *R_error_header, *R_error_footer, *R_fs_header,
    *R_fs_footer, *R_tmatch_header, *R_tmatch_footer, *R_iselect_header, *R_iselect_footer, *R_login_header,
    *R_login_footer, *R_rpt_sel_header, *R_rpt_sel_footer, *R_rpt_results_header, *R_rpt_results_footer,
    *R_options_header, *R_options_footer;
char *R_vk_debug, *R_vk_log, *R_access, *R_verify_user, *R_verify_password, *R_force_login, *R_default_user,
    *R_activity_timeout, *R_cluster_size, *R_filter, *R_sort, *R_mode, *R_form_readonly, *R_text_width,
    *R_text_height, *R_style, *R_font, *R_help_dir, *R_body, *R_header, *R_footer;

// Ties a keyword in the file to the variable that receives its value. take_line finds its target
// here and clear_rules frees through the same rows, so a new R_ variable needs a row or it is
// neither set nor reset. Keywords are matched exactly, capitals included.
const rule_t Rule_table[RULE_COUNT] = {
    {"UNIVERSE", "R_universe", &R_universe},
    {"GROUP", "R_group", &R_group},
    {"BEGIN_SCROLLER", "R_begin_scroller", &R_begin_scroller},
    {"PRIOR_SCROLLER", "R_prior_scroller", &R_prior_scroller},
    {"NEXT_SCROLLER", "R_next_scroller", &R_next_scroller},
    {"END_SCROLLER", "R_end_scroller", &R_end_scroller},
    {"NEW_BUTTON", "R_new_button", &R_new_button},
    {"FILTER_SORT_BUTTON", "R_fs_button", &R_fs_button},
    {"SELECT_BUTTON", "R_select_button", &R_select_button},
    {"TEXT_MATCH_BUTTON", "R_tmatch_button", &R_tmatch_button},
    {"DATE_MOD_BUTTON", "R_date_mod_button", &R_date_mod_button},
    {"DAYS_SINCE_BUTTON", "R_days_button", &R_days_button},
    {"REPORT_BUTTON", "R_report_button", &R_report_button},
    {"OPTIONS_BUTTON", "R_options_button", &R_options_button},
    {"DISCONNECT_BUTTON", "R_disconnect_button", &R_disconnect_button},
    {"LEFT_BUTTON_PARAMS", "R_left_button_params", &R_left_button_params},
    {"MIDDLE_BUTTON_PARAMS", "R_middle_button_params", &R_middle_button_params},
    {"RIGHT_BUTTON_PARAMS", "R_right_button_params", &R_right_button_params},
    {"MAIN_HEADER", "R_main_header", &R_main_header},
    {"MAIN_FOOTER", "R_main_footer", &R_main_footer},
    {"FORM_HEADER", "R_form_header", &R_form_header},
    {"FORM_FOOTER", "R_form_footer", &R_form_footer},
    {"ERROR_HEADER", "R_error_header", &R_error_header},
    {"ERROR_FOOTER", "R_error_footer", &R_error_footer},
    {"FILTER_SORT_HEADER", "R_fs_header", &R_fs_header},
    {"FILTER_SORT_FOOTER", "R_fs_footer", &R_fs_footer},
    {"TEXT_TMATCH_HEADER", "R_tmatch_header", &R_tmatch_header},
    {"TEXT_TMATCH_FOOTER", "R_tmatch_footer", &R_tmatch_footer},
    {"ISSUE_ISELECT_HEADER", "R_iselect_header", &R_iselect_header},
    {"ISSUE_ISELECT_FOOTER", "R_iselect_footer", &R_iselect_footer},
    {"LOGIN_HEADER", "R_login_header", &R_login_header},
    {"LOGIN_FOOTER", "R_login_footer", &R_login_footer},
    {"REPORT_SEL_HEADER", "R_rpt_sel_header", &R_rpt_sel_header},
    {"REPORT_SEL_FOOTER", "R_rpt_sel_footer", &R_rpt_sel_footer},
    {"REPORT_RESULTS_HEADER", "R_rpt_results_header", &R_rpt_results_header},
    {"REPORT_RESULTS_FOOTER", "R_rpt_results_footer", &R_rpt_results_footer},
    {"OPTIONS_HEADER", "R_options_header", &R_options_header},
    {"OPTIONS_FOOTER", "R_options_footer", &R_options_footer},
    {"VK_DEBUG", "R_vk_debug", &R_vk_debug},
    {"VK_LOG", "R_vk_log", &R_vk_log},
    {"ACCESS", "R_access", &R_access},
    {"VERIFY_USER", "R_verify_user", &R_verify_user},
    {"VERIFY_PASSWORD", "R_verify_password", &R_verify_password},
    {"FORCE_LOGIN", "R_force_login", &R_force_login},
    {"DEFAULT_USER", "R_default_user", &R_default_user},
    {"ACTIVITY_TIMEOUT", nullptr, &R_activity_timeout},
    {"CLUSTER_SIZE", "R_cluster_size", &R_cluster_size},
    {"FILTER", "R_filter", &R_filter},
    {"SORT", "R_sort", &R_sort},
    {"MODE", nullptr, &R_mode},
    {"FORM_READONLY", "R_form_readonly", &R_form_readonly},
    {"TEXT_WIDTH", "R_text_width", &R_text_width},
    {"TEXT_HEIGHT", "R_text_height", &R_text_height},
    {"STYLE", "R_style", &R_style},
    {"FONT", "R_font", &R_font},
    {"HELP_DIR", "R_help_dir", &R_help_dir},
    {"BODY", "R_body", &R_body},
    {"HEADER", nullptr, &R_header},
    {"FOOTER", nullptr, &R_footer},
};

// These lists keep the order in which labels first appear in the file. Pointers into them, such as
// those lookup returns, end with the next get_rules.
std::vector<attribute_rule_t> Attribute_rules;
std::vector<glyph_rule_t> Glyph_rules;
std::vector<meta_rule_t> Meta_rules;
// 'E' or 'G' once a MODE rule or the session has chosen, and NUL before that. Code that tests for
// 'E' treats NUL like 'G'.
char Page_mode = '\0';
// Opening markup of table cells, with the matching ends below. They are all empty unless the mode
// is 'E', so callers can write them without testing the mode.
std::string Value_cell, Label_cell, Label_cell2, Wide_label_cell;
std::string Value_cell_end, Label_cell_end;

// The position is the page kind: Page_rules and the header and footer arrays of Settings use the
// same index, so the orders must change together. The names also become part of default file
// names, as in issues_fs_header.html.
const char *const Page_kind_names[PAGE_KINDS] = {
    "main", "form", "error", "fs", "tmatch", "iselect", "login", "report_sel", "report_results", "options",
};

// Filled by settle_up; the links and forms of a page take the program's address from here.
page_settings_t Settings;

namespace {

// Lines are read in pieces of at most this many characters.
const int Line_size = 1024;

const char Issues_group[] = "++ISSUES++";
const char Default_button_params[] = "BORDER=5 CELLPADDING=5 CELLSPACING=0 BGCOLOR=White";

// Each page kind's own header and footer rules, in Page_kind_names order.
char **const Page_rules[PAGE_KINDS][2] = {
    {&R_main_header, &R_main_footer},         {&R_form_header, &R_form_footer},
    {&R_error_header, &R_error_footer},       {&R_fs_header, &R_fs_footer},
    {&R_tmatch_header, &R_tmatch_footer},     {&R_iselect_header, &R_iselect_footer},
    {&R_login_header, &R_login_footer},       {&R_rpt_sel_header, &R_rpt_sel_footer},
    {&R_rpt_results_header, &R_rpt_results_footer}, {&R_options_header, &R_options_footer},
};

// The variables own heap strings, so the old value is freed first; free accepts null on the first
// setting. When a keyword is repeated in the file, the last line wins.
void set_value(char **value, const std::string &text)
{
  free(*value);
  *value = strdup(text.c_str());
}

// Fills in only what no line has set. A rule given with an empty value is not null and therefore
// keeps its empty string.
void set_default(char **value, const char *text)
{
  if (*value == nullptr)
    *value = strdup(text);
}

// Makes "yes" and "Yes" alike for a test of the first letter. An empty string stays empty, since
// its NUL is unchanged by toupper.
void upper_first(char *value)
{
  if (value != nullptr)
    value[0] = static_cast<char>(toupper(static_cast<unsigned char>(value[0])));
}

// What the FONT rule said before its default: the cells open with it.
std::string Cell_font;

// Puts everything back to the state before any file was read, so that no rule of an earlier file
// survives. The pointers must be nulled after the free, because set_default recognises an unset
// rule by null.
void clear_rules()
{
  for (const rule_t &r : Rule_table) {
    free(*r.value);
    *r.value = nullptr;
  }
  Attribute_rules.clear();
  Glyph_rules.clear();
  Meta_rules.clear();
  Page_mode = '\0';
  Value_cell.clear();
  Label_cell.clear();
  Label_cell2.clear();
  Wide_label_cell.clear();
  Value_cell_end.clear();
  Label_cell_end.clear();
}

// Tests presence alone, not whether the file can be read; a file that is present but cannot be
// opened is caught by get_rules.
bool exists(const std::string &path)
{
  return access(path.c_str(), F_OK) == 0;
}

// A rules file named by the request must be a relative name with no ".."
// part and no NUL byte, whose real path lies inside the documents directory.
bool requested_rules_allowed(const std::string &docs, const std::string &path, std::string *confined)
{
  const cgiField *f = cgiFindField("Zrules");
  // Zrules is a C string and would end at an embedded NUL, so the length the request sent is
  // compared with strlen to notice one.
  if (f != nullptr && strlen(f->value) != f->value_len)
    return false;
  if (Zrules[0] == '/')
    return false;
  for (const char *p = Zrules; *p != '\0';) {
    size_t n = strcspn(p, "/");
    // Only a whole part equal to ".." is refused: "a/../b" fails at its second part, while "a..b"
    // is one part of four characters and passes this test.
    if (n == 2 && p[0] == '.' && p[1] == '.')
      return false;
    p += n;
    if (*p == '/')
      p++;
  }
  return qn_file_inside(path.c_str(), docs.c_str(), confined);
}

// The file to read, and its name below the documents directory, which the
// messages show: a page never shows where the site keeps its documents.
// False when the request names one it may not have.
bool rules_path(std::string *shown, std::string *to_open)
{
  const std::string docs = vk_docs_dir();
  if (Zrules[0] == '\0') {
    *shown = "rules";
    // The fallback is taken only when the first file is missing and the second is there. With
    // neither present the name stays "rules", which is then what the error message shows.
    if (!exists(docs + "/rules") && exists(docs + "/default/rules"))
      *shown = "default/rules";
    *to_open = docs + "/" + *shown;
    return true;
  }
  *shown = Zrules;
  return requested_rules_allowed(docs, docs + "/" + Zrules, to_open);
}

// Writes the message directly and ends the program, so callers can go on as if the file were open.
[[noreturn]] void rules_file_missing(const std::string &shown)
{
  std::string message = "Could not find rules file \"" + html_escape(shown.c_str()) + "\".\n";
  page_printf("<H2>Rules File Error</H2>\n%s", message.c_str());
  exit(VK_EXIT_FATAL);
}

// Up to four tab-separated fields; the fourth holds the rest of the line.
std::vector<std::string> split_fields(const std::string &line)
{
  // The line "MODE", tab, "Generic" gives MODE, Generic and two empty strings. Two tabs in a row
  // give an empty field rather than being merged.
  std::vector<std::string> f;
  size_t at = 0;
  // Stops at three fields so that the rest, tabs included, is kept together as the fourth.
  while (f.size() < 3) {
    size_t tab = line.find('\t', at);
    if (tab == std::string::npos)
      break;
    f.push_back(line.substr(at, tab - at));
    at = tab + 1;
  }
  f.push_back(line.substr(at));
  // Padding to four lets take_line index every field without checking how many the line had.
  f.resize(4);
  return f;
}

// A repeated label takes the new setting but keeps its first position in the list.
void add_attribute(const std::string &label, const std::string &setting)
{
  for (attribute_rule_t &a : Attribute_rules)
    if (a.label == label) {
      a.setting = setting;
      return;
    }
  Attribute_rules.push_back({label, setting});
}

// Lines with the same label collect under one rule, each adding an entry. For a repeated value
// lookup stops at the first entry, so here the earlier line wins, unlike for attributes and meta
// names.
void add_glyph(const std::string &label, const std::string &value, const std::string &image)
{
  for (glyph_rule_t &g : Glyph_rules)
    if (g.label == label) {
      g.entries.push_back({value, image});
      return;
    }
  Glyph_rules.push_back({label, {{value, image}}});
}

// A repeated name replaces the content, so one name gives a single entry.
void add_meta(const std::string &name, const std::string &content)
{
  for (meta_rule_t &m : Meta_rules)
    if (m.name == name) {
      m.content = content;
      return;
    }
  Meta_rules.push_back({name, content});
}

// Null means that the keyword is not a single-value rule; take_line then tries the list rules
// before it reports the line.
const rule_t *find_rule(const std::string &keyword)
{
  for (const rule_t &r : Rule_table)
    if (keyword == r.keyword)
      return &r;
  return nullptr;
}

// Single-value rules use the second field alone, ATTRIBUTE and META two fields after the keyword,
// GLYPH three. An unknown keyword does not stop the reading.
void take_line(const std::string &line, int line_no, const std::string &path)
{
  std::vector<std::string> f = split_fields(line);
  if (const rule_t *r = find_rule(f[0])) {
    // A group is placed under the issues group unless it already names it: "demo" becomes
    // "++ISSUES++.demo", while "++ISSUES++.demo" stays as it is.
    if (r->value == &R_group && f[1].find(Issues_group) == std::string::npos)
      set_value(r->value, std::string(Issues_group) + "." + f[1]);
    else
      set_value(r->value, f[1]);
    // Any value that does not begin with g or G selects 'E', an empty one included, since indexing
    // an empty std::string at 0 yields NUL.
    if (r->value == &R_mode)
      Page_mode = f[1][0] == 'g' || f[1][0] == 'G' ? 'G' : 'E';
  } else if (f[0] == "ATTRIBUTE") {
    add_attribute(f[1], f[2]);
  } else if (f[0] == "GLYPH") {
    add_glyph(f[1], f[2], f[3]);
  } else if (f[0] == "META") {
    add_meta(f[1], f[2]);
  } else {
    // Held for the page: reported now it would be a document before the
    // page's own.
    const std::string message = "Unrecognized rule at line " + std::to_string(line_no) + " in file " + path;
    hold_for_page(page_error_block(message.c_str()));
  }
}

// The end tags that close the elements a piece of markup opens, innermost
// first: "</B></FONT>" for "<FONT SIZE=2><B>".
std::string end_tags(const std::string &markup)
{
  static const char *const Void[] = {"AREA", "BASE", "BR", "COL", "HR", "IMG", "INPUT", "LINK", "META", "WBR"};
  std::vector<std::string> open;
  for (size_t at = markup.find('<'); at != std::string::npos; at = markup.find('<', at + 1)) {
    const bool closing = at + 1 < markup.size() && markup[at + 1] == '/';
    size_t name_at = at + (closing ? 2 : 1);
    size_t end = name_at;
    while (end < markup.size() && isalnum(static_cast<unsigned char>(markup[end])))
      end++;
    // Without a name right after the bracket, as in a comment or a stray "less than" sign, there
    // is nothing to close.
    if (end == name_at)
      continue;
    std::string name = markup.substr(name_at, end - name_at);
    // Upper case lets an end tag match its start tag however either was written.
    for (char &c : name)
      c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    const size_t gt = markup.find('>', end);
    const bool self_closed = gt != std::string::npos && gt > 0 && markup[gt - 1] == '/';
    if (closing) {
      // Removes the innermost open element of that name, searching from the end; an end tag that
      // matches nothing is ignored. The test before the decrement keeps the unsigned index from
      // passing below zero.
      for (size_t i = open.size(); i-- > 0;)
        if (open[i] == name) {
          open.erase(open.begin() + static_cast<long>(i));
          break;
        }
    } else if (!self_closed &&
               std::find_if(std::begin(Void), std::end(Void), [&](const char *v) { return name == v; }) ==
                   std::end(Void)) {
      // Void elements and self-closed tags are left out because no end tag belongs to them.
      open.push_back(name);
    }
  }
  std::string out;
  // Going backwards closes the last opened element first, which keeps the nesting right.
  for (size_t i = open.size(); i-- > 0;)
    out += "</" + open[i] + ">";
  return out;
}

// Runs after the last line has been read, since a default set earlier would look like a rule.
// Rules without a default here stay null, and later code tests for that.
void apply_defaults()
{
  set_default(&R_group, Issues_group);
  set_default(&R_help_dir, "VK_help");
  set_default(&R_text_width, "80");
  set_default(&R_text_height, "5");
  set_default(&R_body, "body.html");
  set_default(&R_verify_user, "YES");
  // Users give their password unless the rules say otherwise: by name
  // alone anybody could log in as anybody.
  set_default(&R_verify_password, "YES");
  set_default(&R_force_login, "NO");
  set_default(&R_default_user, "nobody");
  // The defaults are already filled in, so these three are not null from here on and begin with a
  // capital when they start with a letter.
  upper_first(R_verify_user);
  upper_first(R_verify_password);
  upper_first(R_force_login);
  // Must come before set_page_mode, which builds the cells from it, and before R_font gets its
  // default, so that without a FONT rule the cells carry no font markup.
  Cell_font = R_font != nullptr ? R_font : "";
  set_page_mode(Page_mode);
  set_default(&R_font, "<FONT>");
}

// R_universe must not be null here, which is why get_rules checks it first. The third argument 1
// overwrites values inherited from the web server.
void set_environment()
{
  setenv("QUARN_UNIVERSE_DIR", R_universe, 1);
  const std::string vantik = std::string(R_universe) + "/Vantik";
  setenv("QN_VK_TMP", vantik.c_str(), 1);
  setenv("QUARN_TMP", vantik.c_str(), 1);
  // Resolved on the version-control daemon's host.
  setenv("QN_SERVER_TMP", "$QUARN_UNIVERSE_DIR/Vantik", 1);
}

// Only a missing rule takes the default; one given with an empty value yields an empty string, so
// a site can blank a button's text.
std::string rule_or(const char *value, const char *dflt)
{
  return value != nullptr ? value : dflt;
}

bool nonempty(const char *text)
{
  return text != nullptr && *text != '\0';
}

// The leading number of a text as atoi reads it, held to the int range.
int to_int(const char *text)
{
  // Text without a leading number gives 0. strtoll stops at its own limits on overflow, so the
  // comparisons below still hold: "99999999999" becomes INT_MAX.
  long long v = strtoll(text, nullptr, 10);
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

} // namespace

int get_rules()
{
  // Comes before the file is chosen, so even a failure to find it leaves none of the previous
  // rules behind.
  clear_rules();
  std::string path, to_open;
  if (!rules_path(&path, &to_open))
    rules_file_missing(path);
  FILE *fp = qn_fopen(to_open.c_str(), "r", QN_MODE_LOCAL);
  if (fp == nullptr)
    rules_file_missing(path);
  // From here on path is the name the messages show.

  char piece[Line_size];
  int line_no = 0;
  while (qn_fgets(piece, sizeof piece, fp, QN_MODE_LOCAL) != nullptr) {
    // Counted before blank and comment lines are skipped, so that the number in a message agrees
    // with the file.
    line_no++;
    std::string line(piece);
    if (!line.empty() && line.back() == '\n')
      line.pop_back();
    if (line.empty() || line[0] == '#')
      continue;
    // Tags whose values earlier lines set (STYLE, META, UNIVERSE) may be used.
    replace_page_tags(line);
    take_line(line, line_no, path);
  }
  qn_fclose(fp, QN_MODE_LOCAL);
  apply_defaults();

  // Only a missing rule is fatal. The check must stand before set_environment, which builds
  // strings from R_universe.
  if (R_universe == nullptr) {
    R_universe = strdup("NO UNIVERSE DEFINED");
    std::string message = "No UNIVERSE rule defined in rules file " + path + ".";
    // take_line may have held messages about unrecognised rules; they are written now because the
    // program ends below.
    put_held_blocks();
    page_printf("<H2>Rules File Error</H2>\n<B>FATAL!</B> %s", html_escape(message.c_str()).c_str());
    page_error(message.c_str());
    exit(VK_EXIT_FATAL);
  }
  set_environment();
  return 0;
}

// The cells are emptied first, so a change from 'E' to another mode leaves no markup behind.
// Cell_font must be settled before the call.
void set_page_mode(char mode)
{
  Page_mode = mode;
  Value_cell.clear();
  Label_cell.clear();
  Label_cell2.clear();
  Wide_label_cell.clear();
  Value_cell_end.clear();
  Label_cell_end.clear();
  if (mode != 'E')
    return;
  Value_cell = "<TD>" + Cell_font;
  Label_cell = "<TH ALIGN=right>" + Cell_font;
  Label_cell2 = Label_cell;
  Wide_label_cell = "<TH ALIGN=left COLSPAN=2>" + Cell_font;
  // The font markup opens inside the cell and must be closed before it, so its end tags come first
  // in both end strings.
  const std::string font_end = end_tags(Cell_font);
  Value_cell_end = font_end + "</TD>";
  Label_cell_end = font_end + "</TH>";
}

int settle_up()
{
  page_settings_t &s = Settings;
  // The session's own choice (the User Options page) holds over the rules'.
  if (Zmode[0] == 'E' || Zmode[0] == 'e')
    set_page_mode('E');
  else if (Zmode[0] == 'G' || Zmode[0] == 'g')
    set_page_mode('G');
  // The values are copied into Settings, so later changes to the R_ variables do not reach them.
  s.begin_scroller = rule_or(R_begin_scroller, "Begin");
  s.prior_scroller = rule_or(R_prior_scroller, "Prior");
  s.next_scroller = rule_or(R_next_scroller, "Next");
  s.end_scroller = rule_or(R_end_scroller, "End");
  s.new_button = rule_or(R_new_button, "New");
  s.fs_button = rule_or(R_fs_button, "Filter");
  s.select_button = rule_or(R_select_button, "Select");
  s.tmatch_button = rule_or(R_tmatch_button, "Match");
  s.date_mod_button = rule_or(R_date_mod_button, "Date");
  s.days_button = rule_or(R_days_button, "Days");
  s.report_button = rule_or(R_report_button, "Reports");
  s.options_button = rule_or(R_options_button, "Options");
  s.disconnect_button = rule_or(R_disconnect_button, "Disconnect");
  s.left_button_params = rule_or(R_left_button_params, Default_button_params);
  s.middle_button_params = rule_or(R_middle_button_params, Default_button_params);
  s.right_button_params = rule_or(R_right_button_params, Default_button_params);

  // With STYLE "blue" the main header's fallback is
  // "./style_blue/default/issues_main_header.html"; without a style it is
  // "./default/issues_main_header.html".
  const std::string style_dir = R_style != nullptr ? std::string("./style_") + R_style + "/default" : "./default";
  for (int k = 0; k < PAGE_KINDS; k++) {
    const std::string stem = style_dir + "/issues_" + Page_kind_names[k];
    // The page's own rule comes first, then the general HEADER, and the style's file last.
    s.header[k] = *Page_rules[k][0] != nullptr ? *Page_rules[k][0]
                  : R_header != nullptr        ? R_header
                                               : stem + "_header.html";
    s.footer[k] = *Page_rules[k][1] != nullptr ? *Page_rules[k][1]
                  : R_footer != nullptr        ? R_footer
                                               : stem + "_footer.html";
  }
  // Set only after the loop: a default given earlier would look like a HEADER or FOOTER rule and
  // hide the style's files. For the same reason get_rules must run again before another call.
  set_default(&R_header, "header.html");
  set_default(&R_footer, "footer.html");

  // The request's Zcs overrides the CLUSTER_SIZE rule, which overrides 20. A negative result from
  // either goes back to 20, while 0 is kept.
  s.cluster_size = 20;
  if (nonempty(R_cluster_size))
    s.cluster_size = to_int(R_cluster_size);
  if (Zcs[0] != '\0')
    s.cluster_size = to_int(Zcs);
  if (s.cluster_size < 0)
    s.cluster_size = 20;
  // A missing or negative position starts at 0; there is no upper limit here.
  s.cluster_pos = Zcn[0] != '\0' ? to_int(Zcn) : 0;
  if (s.cluster_pos < 0)
    s.cluster_pos = 0;

  // Only a capital Y counts, as these two rules do not pass through upper_first.
  s.debug = R_vk_debug != nullptr && R_vk_debug[0] == 'Y';
  s.log = R_vk_log != nullptr && R_vk_log[0] == 'Y';
  s.url = cgiScriptName;
  return 0;
}

// Null means that no GLYPH rule has the label; a known label without the value gives the empty
// image instead, so callers can tell the cases apart. The text belongs to Glyph_rules and must not
// be freed. Neither argument may be null.
const char *lookup(const char *label, const char *value)
{
  for (const glyph_rule_t &g : Glyph_rules) {
    if (g.label != label)
      continue;
    for (const glyph_entry_t &e : g.entries)
      if (e.value == value)
        return e.image.c_str();
    return "glyphs/empty.gif";
  }
  return nullptr;
}
