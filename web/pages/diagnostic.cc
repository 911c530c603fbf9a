// The diagnostic page.
#include "diagnostic.h"

#include <cctype>
#include <cstring>
#include <string>

#include "cgi_output.h"
#include "cgi_request.h"
#include "page.h"
#include "qn_release.h"
#include "rules.h"
#include "vk_state.h"

// POSIX leaves this declaration to the program. It is a NULL-terminated array of "NAME=value"
// strings, which put_environment reads in place.
extern char **environ;

namespace {

// The rule values in the order the page shows them.
const char *const Shown_rules[] = {
    "R_universe",           "R_group",
    "R_main_header",        "R_main_footer",
    "R_form_header",        "R_form_footer",
    "R_error_header",       "R_error_footer",
    "R_fs_header",          "R_fs_footer",
    "R_tmatch_header",      "R_tmatch_footer",
    "R_iselect_header",     "R_iselect_footer",
    "R_login_header",       "R_login_footer",
    "R_rpt_sel_header",     "R_rpt_sel_footer",
    "R_rpt_results_header", "R_rpt_results_footer",
    "R_options_header",     "R_options_footer",
    "R_begin_scroller",     "R_prior_scroller",
    "R_next_scroller",      "R_end_scroller",
    "R_new_button",         "R_fs_button",
    "R_select_button",      "R_tmatch_button",
    "R_date_mod_button",    "R_days_button",
    "R_report_button",      "R_options_button",
    "R_disconnect_button",  "R_left_button_params",
    "R_middle_button_params", "R_right_button_params",
    "R_vk_debug",           "R_vk_log",
    "R_access",             "R_verify_user",
    "R_verify_password",    "R_force_login",
    "R_default_user",       "R_cluster_size",
    "R_filter",             "R_sort",
    "R_form_readonly",      "R_text_width",
    "R_text_height",        "R_style",
    "R_font",               "R_help_dir",
    "R_body",
};
// 27 pairs and R_body make 55. Adding or dropping a name stops the build until the count is
// changed too; a misspelt name is not caught here and shows as a "(null)" row.
static_assert(sizeof Shown_rules / sizeof Shown_rules[0] == 55, "every rule the page shows");

// The words must be upper case, because info_hides_variable looks for them in an upper-cased copy
// of the name. They match anywhere in it, so KEY also hides a variable such as KEYBOARD_LAYOUT.
const char *const Hidden_words[] = {"PASS", "SECRET", "TOKEN", "KEY", "COOKIE", "AUTH"};

// Searches Rule_table from its start and returns the first entry's current value. Entries without
// a shown name are passed over. NULL means either that no entry has the name or that the rule's
// own value is NULL; the page shows "(null)" for both.
const char *rule_value(const char *shown)
{
  for (const rule_t &r : Rule_table)
    if (r.shown != nullptr && strcmp(r.shown, shown) == 0)
      return *r.value;
  return nullptr;
}

void open_table()
{
  page_puts("<TABLE BORDER WIDTH=\"100%\">\n");
}

void close_table()
{
  page_puts("</TABLE>\n\n");
}

bool ends_in_password(const char *name)
{
  // The length test keeps name + n - 8 inside the string: "password" itself has n = 8 and is
  // compared from offset 0, while a shorter name is never compared.
  const size_t n = strlen(name);
  return n >= 8 && strcmp(name + n - 8, "password") == 0;
}

// The row of a request field under the name shown. The session id and Zpw,
// which no link carries either, show whether they came, never what they
// hold.
void put_field_row(const char *field, const char *shown, const char *text)
{
  // The test uses the plain field name, not the shown one, since the Z options table passes a
  // numbered name such as "0: Zid" for display.
  const bool hidden = strcmp(field, "Zid") == 0 || strcmp(field, "Zpw") == 0;
  // A missing or empty value takes the ordinary row, so that "(null)" and "(empty string)" still
  // tell whether the field came; only a value with content is replaced by "(hidden)".
  if (!hidden || text == nullptr || *text == '\0') {
    put_info_text_row(shown, text);
    return;
  }
  page_puts("<TR>\n");
  page_printf("    <TD><B> %s </B></TD>\n", html_escape(shown).c_str());
  page_puts("    <TD>    <EM>(hidden)</EM> </TD>\n");
  page_puts("</TR>\n");
}

void put_environment()
{
  for (char **e = environ; e != nullptr && *e != nullptr; e++) {
    const char *eq = strchr(*e, '=');
    // The name is what precedes the first '=', so a word that occurs only in the value hides
    // nothing. An entry without '=' counts as a name as a whole.
    const std::string name(*e, eq != nullptr ? static_cast<size_t>(eq - *e) : strlen(*e));
    if (info_hides_variable(name.c_str()))
      continue;
    page_printf("%s\n", html_escape(*e).c_str());
  }
}

} // namespace

bool info_hides_variable(const char *name)
{
  std::string upper(name);
  // The cast matters: toupper is undefined for a negative char, which a byte above 127 can be.
  for (char &c : upper)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  // For example, "db_passwd" becomes "DB_PASSWD", which contains PASS, so the variable is left
  // out.
  for (const char *word : Hidden_words)
    if (upper.find(word) != std::string::npos)
      return true;
  return false;
}

void put_info_text_row(const char *name, const char *text)
{
  page_puts("<TR>\n");
  page_printf("    <TD><B> %s </B></TD>\n", html_escape(name).c_str());
  // The quotes around an ordinary text make blanks at its ends visible, and they keep a text that
  // reads "(null)" distinct from a missing one.
  if (text == nullptr)
    page_puts("    <TD>    <EM>(null)</EM> </TD>\n");
  else if (*text == '\0')
    page_puts("    <TD>    <EM>(empty string)</EM> </TD>\n");
  else
    page_printf("    <TD>    \"%s\" </TD>\n", html_escape(text).c_str());
  page_puts("</TR>\n");
}

void put_info_number_row(const char *name, int number)
{
  page_puts("<TR>\n");
  page_printf("    <TD><B> %s </B></TD>\n", html_escape(name).c_str());
  page_printf("    <TD>    %d </TD>\n", number);
  page_puts("</TR>\n");
}

// Writes the sections from top to bottom straight to the output, each table opened and closed
// around its own rows. It changes no setting; the values are those the run holds when the page is
// written.
int html_info(int argc, char **argv)
{
  // This test must come before the first page_puts, so that error_page writes the only document of
  // the run.
  if (!Settings.debug) {
    error_page("The diagnostic page is shown only while VK_DEBUG is on in the rules file.");
    return VK_EXIT_OK;
  }
  page_puts("<HTML><HEAD>\n");
  page_puts("<TITLE>Dump from Issue-Vantik</TITLE></HEAD>\n");
  page_puts("<BODY BGCOLOR=\"#fff0f0\">\n");
  page_puts("<H1>IssueVantik information...</H1><HR>\n");
  put_held_blocks();
  page_puts("\n");

  page_puts("<H3>Version Information...</H3>\n");
  page_puts("<PRE>\n");
  page_printf("%s%s%s", QN_RELEASE, ".", VK_SUBLEVEL);
  page_puts("</PRE>\n");

  page_puts("<H3>Env tells us...</H3>\n");
  page_puts("<PRE>\n");
  put_environment();
  page_puts("</PRE>\n");

  page_puts("<H3>Here's some of the library globals...</H3>\n");
  open_table();
  // The table is built at each call, so it picks up the pointers as the CGI library has set them
  // for this request. The content length is a number and gets its own row below.
  const struct {
    const char *name;
    const char *value;
  } globals[] = {
      {"cgiServerSoftware", cgiServerSoftware},     {"cgiServerName", cgiServerName},
      {"cgiGatewayInterface", cgiGatewayInterface}, {"cgiServerProtocol", cgiServerProtocol},
      {"cgiServerPort", cgiServerPort},             {"cgiRequestMethod", cgiRequestMethod},
      {"cgiPathInfo", cgiPathInfo},                 {"cgiPathTranslated", cgiPathTranslated},
      {"cgiScriptName", cgiScriptName},             {"cgiQueryString", cgiQueryString},
      {"cgiRemoteHost", cgiRemoteHost},             {"cgiRemoteAddr", cgiRemoteAddr},
      {"cgiAuthType", cgiAuthType},                 {"cgiRemoteUser", cgiRemoteUser},
      {"cgiRemoteIdent", cgiRemoteIdent},           {"cgiContentType", cgiContentType},
  };
  for (const auto &g : globals)
    put_info_text_row(g.name, g.value);
  put_info_number_row("cgiContentLength", cgiContentLength);
  put_info_text_row("cgiAccept", cgiAccept);
  put_info_text_row("cgiUserAgent", cgiUserAgent);
  close_table();

  page_puts("<H3>A stroll through the library linked list...</H3>\n");
  open_table();
  // A field sent several times has one node per value and therefore one row per value. Names
  // ending in "password" get no row at all, while Zid and Zpw keep a row that put_field_row masks.
  for (const cgiField *f = cgiFields; f != nullptr; f = f->next)
    if (!ends_in_password(f->name))
      put_field_row(f->name, f->name, f->value);
  close_table();

  page_puts("<H3>Command line ...</H3>\n");
  page_printf("<B>argc = </B>%d<BR>\n", argc);
  for (int i = 0; i < argc; i++)
    page_printf("<B>%d</B> - %s<BR>\n", i, html_escape(argv[i]).c_str());

  open_table();
  put_info_text_row("My_prog_name", My_prog_name);
  put_info_text_row("Server_hostname", Server_hostname);
  put_info_text_row("Quarn_universe_dir", Quarn_universe_dir);
  put_info_number_row("Server_port", Server_port);
  put_info_number_row("Server_kid_port", Server_kid_port);
  close_table();

  page_puts("<H3>Z options...</H3>\n");
  open_table();
  // The number shown is the field's index in Z_fields. The undecorated name goes along as the
  // first argument because the masking depends on it.
  for (int i = 0; i < Z_FIELD_COUNT; i++) {
    const std::string name = std::to_string(i) + ": " + Z_fields[i].name;
    put_field_row(Z_fields[i].name, name.c_str(), Z_fields[i].buffer);
  }
  close_table();

  page_puts("<H3>Rules file contents...</H3>\n");
  open_table();
  // Walks the list of names rather than Rule_table, so the page's order does not depend on the
  // order of the rule table.
  for (const char *shown : Shown_rules)
    put_info_text_row(shown, rule_value(shown));
  close_table();

  page_puts("<H3>META tags from rules file...</H3>\n");
  open_table();
  for (const meta_rule_t &m : Meta_rules)
    put_info_text_row(m.name.c_str(), m.content.c_str());
  close_table();

  page_puts("<HR>\n");
  page_puts("</BODY></HTML>\n");
  return VK_EXIT_OK;
}
