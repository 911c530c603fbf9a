// The Which Issue page and its submission.
#include "which_issue.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "access_lists.h"
#include "cgi_output.h"
#include "cgi_request.h"
#include "filter_engine.h"
#include "issue_data.h"
#include "issue_form.h"
#include "issue_number.h"
#include "page.h"
#include "page_links.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_sum_types.h"
#include "rules.h"
#include "vk_state.h"
#include "web_session.h"

namespace {

// Turns a typed issue number into an issue name and opens that issue's form if the user may see
// it. html_num_form asks for the number; html_sel_issue checks the Issue_view access list, builds
// the name, and then tests the issue against the system filter where one applies. The chosen name
// travels to html_form in Zcmd, which is therefore set before either call to it.
const char Number_field[] = "issuenum";
// The field's buffer: a longer number is refused, not cut.
constexpr size_t Number_size = 20;

[[noreturn]] void fail(const std::string &heading)
{
  heading_error_page(heading.c_str());
  exit(VK_EXIT_FATAL);
}

// A linear search that skips empty slots and unnamed issues. The result points into Issue_table
// and is not the caller's to free.
file_summary_t *find_issue(const char *name)
{
  for (int i = 0; i < Issue_count; i++)
    if (Issue_table[i] != nullptr && Issue_table[i]->filename != nullptr && strcmp(Issue_table[i]->filename, name) == 0)
      return Issue_table[i];
  return nullptr;
}

} // namespace

void issue_number_to_name(char *text, size_t size)
{
  if (text == nullptr || size == 0)
    return;
  // The cap keeps a long run of digits from wrapping the value.
  const long long value = issue_digits(text, static_cast<long long>(INT_MAX) + 1, 30);
  // Cleared only after the digits are read, because the name is written back into the same buffer.
  // An unusable number leaves it empty, which html_sel_issue reports as invalid.
  text[0] = '\0';
  // The cap lies one above INT_MAX, so 2147483647 is still accepted while a longer run, held at
  // 2147483648, is refused rather than taken for a real number.
  if (value <= 0 || value > INT_MAX)
    return;
  char name[QN_ISSUENAME_SIZE];
  make_issuename_string(name, static_cast<int>(value), qn_group_name());
  snprintf(text, size, "%s", name);
}

int html_num_form(int argc, char **argv)
{
  (void)argc;
  (void)argv;
  page_header(PAGE_ISELECT);
  page_puts("<H1 ALIGN=right>Which Issue<HR></H1>\n");
  page_printf("<FORM METHOD=\"POST\" ACTION=\"%s\">\n", html_escape(Settings.url).c_str());
  snprintf(Zcmd, sizeof Zcmd, "%s", "selectissue");
  put_hidden_fields();
  page_puts("<CENTER>\n");
  page_puts("<p>\n");
  page_printf("Issue Number: <INPUT TYPE=text NAME=\"%s\" VALUE=\"\" MAXLENGTH=8 SIZE=8>\n", Number_field);
  page_puts("</p>\n");
  page_puts("<p>\n");
  page_puts("<INPUT TYPE=\"submit\" VALUE=\"Submit\">\n");
  page_puts("<INPUT TYPE=\"reset\" VALUE=\"Reset\">\n");
  page_puts("</p>\n");
  page_puts("</CENTER>\n");
  page_puts("</FORM>\n\n");
  put_cancel_form();
  page_footer(PAGE_ISELECT);
  return VK_EXIT_OK;
}

int html_sel_issue(int argc, char **argv)
{
  char typed[Number_size];
  if (cgiFieldLine(Number_field, typed, sizeof typed) != CGI_FIELD_OK)
    fail("ERROR:  Problems getting issue number");
  // Asking by number must not show more than the issue form would.
  if (!user_on_access_list("Issue_view")) {
    error_page("Sorry, based on the Access_list you are not allowed to view issues.");
    return VK_EXIT_FAILURE;
  }

  char name[QN_ISSUENAME_SIZE];
  snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof name - 1), typed);
  issue_number_to_name(name, sizeof name);
  // The session field keeps what fits after its key; the bound says so.
  snprintf(Zcmd, sizeof Zcmd, "Zcmd=%.*s", static_cast<int>(sizeof Zcmd - sizeof "Zcmd="), name);
  vk_debug("html_sel_issue: [%s] names [%s]", typed, name);
  if (name[0] == '\0' || convert_issue_number(name) == 0)
    fail(std::string("Invalid issue number [") + typed + "]");

  // Without a system filter for this user there is nothing more to test, so the form opens without
  // loading the issue table.
  const std::string system = sys_filter_file(R_group != nullptr ? R_group : "", Session_user.c_str());
  if (system.empty())
    return html_form(argc, argv);

  // Only empty fields get the default; values the session already carries are kept.
  if (Zdate_mod[0] == '\0')
    snprintf(Zdate_mod, sizeof Zdate_mod, "%s", "NO");
  if (Zdays[0] == '\0')
    snprintf(Zdays, sizeof Zdays, "%s", "NO");
  update_issue_table();
  // Marks from an earlier filter are wiped before the system filter's selections are loaded, so
  // the verdict below rests on this filter alone.
  clear_filter_marks(Issue_table, Issue_count);
  file_summary_t **table = Issue_table;
  int count = Issue_count;
  set_selections_from_file(system.c_str(), Attr_descs, Attr_count);
  filter_sort_issues(&table, &count, Attr_descs, Attr_count);
  // Looked up in the whole Issue_table by name, so an issue that does not exist and one the filter
  // rejects end with different messages.
  file_summary_t *issue = find_issue(name);
  if (issue == nullptr)
    fail(std::string("ERROR: Could not locate selected issue [") + name + "]");
  if (!validate_filter(issue, Attr_descs, Attr_count))
    fail("ERROR: User [" + Session_user + "] is NOT authorized to view/modify selected issue [" + name + "]");
  return html_form(argc, argv);
}
