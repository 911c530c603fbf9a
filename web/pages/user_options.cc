// The User Options page and its submission.
#include "user_options.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cgi_output.h"
#include "cgi_request.h"
#include "issue_list.h"
#include "page.h"
#include "page_links.h"
#include "qn_futil.h"
#include "rules.h"
#include "vk_state.h"

namespace {

// Shows the session's cluster size and page mode as a form and applies what is submitted. opt_form
// draws the current values; options checks the size, then the mode, and hands over to html_list,
// which runs under the new settings. Each accepted value is written twice, once to the live
// setting for this run and once to its session field.
const char Size_field[] = "clustersize";
const char Mode_field[] = "mode";
const char *const Modes[] = {"Enhanced", "Generic"};
// Parallel to Modes: the position chosen in the list picks the letter, so both arrays must keep
// the same order.
const char Mode_letters[] = {'E', 'G'};
// The field's buffer: a longer value is refused, not cut.
constexpr size_t Size_size = 128;

bool enhanced()
{
  return Page_mode == 'E';
}

[[noreturn]] void fail(const char *heading)
{
  heading_error_page(heading);
  exit(VK_EXIT_FATAL);
}

} // namespace

int opt_form(int argc, char **argv)
{
  (void)argc;
  (void)argv;
  page_header(PAGE_OPTIONS);
  page_puts("<H1 ALIGN=right>User Options<HR></H1>\n");
  page_puts("<CENTER>\n");
  page_printf("<FORM METHOD=\"POST\" ACTION=\"%s\">\n", html_escape(Settings.url).c_str());
  snprintf(Zcmd, sizeof Zcmd, "%s", "options");
  put_hidden_fields();
  page_printf("%s\n", enhanced() ? "<TABLE CELLSPACING=0 CELLPADDING=0>" : "");
  if (!enhanced())
    page_puts("<p>\n");
  page_printf("%s%sCluster Size: <INPUT TYPE=text NAME=\"%s\" VALUE=\"%d\" MAXLENGTH=8 SIZE=8>%s\n",
              enhanced() ? "<TR>\n" : "", Value_cell.c_str(), Size_field, Settings.cluster_size,
              Value_cell_end.c_str());
  page_printf("%s %s: %s\n", Value_cell.c_str(), "Mode", Value_cell_end.c_str());
  page_puts(Value_cell.c_str());
  page_printf("<SELECT NAME=\"%s\" SIZE=\"1\">\n", Mode_field);
  // The second test selects Generic for any mode letter other than 'E', so exactly one option is
  // marked even when the letter is neither of the two.
  for (int k = 0; k < 2; k++)
    page_printf("<OPTION %s VALUE=\"%s\" >%s\n", Page_mode == Mode_letters[k] || (k == 1 && !enhanced()) ? "SELECTED" : "",
                Modes[k], Modes[k]);
  page_puts("</SELECT>\n");
  page_printf("%s %s\n", Value_cell_end.c_str(), enhanced() ? "</TR>\n" : "<BR>");
  page_printf("%s\n", enhanced() ? "</TABLE>" : "");
  if (!enhanced())
    page_puts("</p>\n");
  page_puts("<p>\n");
  page_puts("<INPUT TYPE=\"submit\" VALUE=\"Submit\">\n");
  page_puts("<INPUT TYPE=\"reset\" VALUE=\"Reset\">\n");
  page_puts("</p>\n");
  page_puts("</FORM>\n\n");
  put_cancel_form();
  page_puts("</CENTER>\n");
  page_footer(PAGE_OPTIONS);
  return VK_EXIT_OK;
}

int options(int argc, char **argv)
{
  char size[Size_size];
  if (cgiFieldLine(Size_field, size, sizeof size) != CGI_FIELD_OK)
    fail("Problems retrieving Cluster Size.");
  if (!is_numeric(size))
    fail("Cluster Size must be numeric.");
  // The session field keeps the first digits; the bound says so.
  snprintf(Zcs, sizeof Zcs, "%.*s", static_cast<int>(sizeof Zcs - 1), size);
  // Parsed from Zcs rather than the typed text, so this run and the session field agree. A value
  // above INT_MAX, such as 3000000000 if Zcs holds it all, becomes 2147483647 instead of being
  // mangled by the cast.
  const long long value = strtoll(Zcs, nullptr, 10);
  Settings.cluster_size = value > INT_MAX ? INT_MAX : static_cast<int>(value);

  int mode = -1;
  if (cgiFieldRadioChoice(Mode_field, Modes, 2, &mode, -1) != CGI_FIELD_OK || mode < 0)
    form_error_page(Mode_field);
  // Both are set before html_list is called, so the list is already drawn in the chosen mode.
  set_page_mode(Mode_letters[mode]);
  snprintf(Zmode, sizeof Zmode, "%c", Mode_letters[mode]);
  return html_list(argc, argv);
}
