// The Text Match page and its search.
#include "text_match_page.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "attr_kinds.h"
#include "cgi_output.h"
#include "cgi_request.h"
#include "filter_engine.h"
#include "issue_data.h"
#include "page.h"
#include "page_links.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "rules.h"
#include "vk_state.h"
#include "web_session.h"

// Runs a text search over the issues and draws the form and the hits from the same shared state.
// match_issues reads the submitted form into Match_settings, refreshes the issue table and calls
// html_MatchApply, which leaves its hits in Match_results; match_form then draws both. Called on
// its own, match_form shows whatever those globals hold, which in a fresh run is the defaults and
// no hits. Match_results owns its entries, and each new search frees the previous list first.
match_settings_t Match_settings;
match_list_t **Match_results = nullptr;
int Match_count = 0;

namespace {

const char Table_open[] = "<TABLE CELLSPACING=0 CELLPADDING=0>";
const char *const Match_types[] = {"Either Area (OR)", "Both Areas (AND)"};
const char *const Match_keys[] = {"As is", "And", "OR"};
const char *const Area_names[] = {"First", "Second"};
const char Type_field[] = "match_type";

bool enhanced()
{
  return Page_mode == 'E';
}

std::string esc(const char *text)
{
  return html_escape(text != nullptr ? text : "");
}

std::string field_name(const char *prefix, int area)
{
  return std::string(prefix) + std::to_string(area + 1);
}

// Null becomes an empty string, so the sort and the merge can pass names to strcmp unchecked.
char *copy_text(const char *text)
{
  return static_cast<char *>(qn_strdup(text != nullptr ? text : ""));
}

// The issue's first attribute as a text: a text's own, a choice's name.
std::string title_of(const file_summary_t *issue)
{
  if (Attr_count < 1 || Attr_descs[0] == nullptr || issue->attr_val == nullptr)
    return "";
  const attr_desc_t *d = Attr_descs[0];
  const attr_val_t &v = issue->attr_val[0];
  if (d->type == TEXT_FIELD || d->type == TEXT)
    return v.text_string != nullptr ? v.text_string : "";
  // The stored index is checked at both ends before it is used, because a value outside the choice
  // list would read past choice_string; such an issue gets an empty title.
  if (attr_is_one_of_many(d->type) && d->l_info != nullptr && d->l_info->choice_string != nullptr &&
      v.oom_index >= 0 && v.oom_index < attr_num_choices(d))
    return d->l_info->choice_string[v.oom_index] != nullptr ? d->l_info->choice_string[v.oom_index] : "";
  return "";
}

// Counts up to the NULL terminator. A null list counts as 0, so a search that found nothing needs
// no special case.
int list_length(match_list_t **list)
{
  int n = 0;
  while (list != nullptr && list[n] != nullptr)
    n++;
  return n;
}

// Only the pointers in the array move; the entries stay where they are.
void sort_by_name(match_list_t **list)
{
  std::stable_sort(list, list + list_length(list),
                   [](const match_list_t *a, const match_list_t *b) { return strcmp(a->name, b->name) < 0; });
}

// Both strings are duplicated, so a merged list shares no memory with its inputs and outlives
// their release.
match_list_t *copy_entry(const match_list_t *e)
{
  auto *c = static_cast<match_list_t *>(qn_calloc(1, sizeof(match_list_t)));
  c->name = copy_text(e->name);
  c->text = copy_text(e->text);
  return c;
}

// Area 0 searches pane "1" and area 1 pane "2". The case flag is passed inverted: 1 when the case
// switch is off. The caller owns the returned list, which stays null if text_match sets none.
match_list_t **search(match_list_t **entries, int area)
{
  const match_settings_t::area_t &a = Match_settings.area[area];
  match_list_t **found = nullptr;
  const std::string ext = std::to_string(area + 1);
  text_match(qn_latest_dir(), entries, a.text.c_str(), a.case_sensitive ? 0 : 1, a.key, ext.c_str(), &found);
  vk_debug("html_MatchApply: pane %d: %d matching", area + 1, list_length(found));
  return found;
}

// One row of an area's table: the label cell, then the value cell's body.
void put_label(const char *text)
{
  // In Enhanced mode this opens a table row that it does not close; the value cell that follows
  // must end with row_end().
  page_printf("%s %s %s: %s\n", enhanced() ? "<TR>\n" : "", Label_cell.c_str(), text, Label_cell_end.c_str());
}

const char *row_end()
{
  return enhanced() ? "</TR>\n" : "<BR>";
}

// Each button's VALUE is its visible text. match_issues hands the same array to
// cgiFieldRadioChoice and stores the position it gets back, so reordering an array changes what a
// stored setting means.
void put_radios(const char *name, const char *const *texts, int count, int current)
{
  page_puts(Value_cell.c_str());
  for (int k = 0; k < count; k++)
    page_printf("<INPUT TYPE=radio NAME=\"%s\" VALUE=\"%s\"%s>%s\n", name, esc(texts[k]).c_str(),
                k == current ? " CHECKED" : "", esc(texts[k]).c_str());
  page_printf("%s %s\n", Value_cell_end.c_str(), row_end());
}

void put_area(int area)
{
  const match_settings_t::area_t &a = Match_settings.area[area];
  // Area 0 gives "text1", "match_key1" and "case_sense1". match_issues builds the same names, so
  // both places must change together.
  const std::string text = field_name("text", area), key = field_name("match_key", area),
                    sense = field_name("case_sense", area);
  page_puts("<HR>\n");
  page_printf("%s\n", enhanced() ? Table_open : "");
  page_printf("\n\n<!--- Working to display %s --->\n", text.c_str());
  page_printf("%s %s %s Text Area: %s\n", enhanced() ? "<TR>\n" : "", Label_cell.c_str(), Area_names[area],
              Label_cell_end.c_str());
  page_printf("%s <INPUT TYPE=text NAME=\"%s\" VALUE=\"%s\" SIZE=45> %s %s\n", Value_cell.c_str(), text.c_str(),
              esc(a.text.c_str()).c_str(), Value_cell_end.c_str(), row_end());
  page_printf("\n\n<!--- Working to display %s --->\n", key.c_str());
  put_label("Match Keys");
  put_radios(key.c_str(), Match_keys, 3, a.key);
  page_printf("\n\n<!--- Working to display %s --->\n", sense.c_str());
  put_label("Case Sensitive");
  page_printf("%s <INPUT TYPE=checkbox NAME=\"%s\" VALUE=\"%s\" %s> %s %s\n", Value_cell.c_str(), sense.c_str(),
              sense.c_str(), a.case_sensitive ? " CHECKED" : "", Value_cell_end.c_str(), row_end());
  page_printf("%s\n", enhanced() ? "</TABLE>" : "");
}

} // namespace

void merge_and_free_lists(match_list_t **first, match_list_t **second, match_list_t ***out)
{
  // The searches keep the issue list's order, which the session's sort
  // decides: in name order the walk below meets a shared name in step.
  sort_by_name(first);
  sort_by_name(second);
  const int n1 = list_length(first), n2 = list_length(second);
  // Sized for the case where no name is shared, plus one zeroed slot as terminator. Lists of 3 and
  // 2 with one common name get 6 slots, fill 4 and end at the fifth.
  auto **merged = static_cast<match_list_t **>(qn_calloc(n1 + n2 + 1, sizeof(match_list_t *)));
  int i = 0, j = 0, k = 0;
  while (i < n1 || j < n2) {
    if (j >= n2) {
      merged[k++] = copy_entry(first[i++]);
      continue;
    }
    if (i >= n1) {
      merged[k++] = copy_entry(second[j++]);
      continue;
    }
    // With A, C in the first list and B, C in the second, A is taken, then B, then C once while
    // both sides advance. This relies on a name occurring once within each list.
    const int c = strcmp(first[i]->name, second[j]->name);
    if (c < 0) {
      merged[k++] = copy_entry(first[i++]);
    } else if (c > 0) {
      merged[k++] = copy_entry(second[j++]);
    } else {
      // For a shared name the first list's text is the one kept.
      merged[k++] = copy_entry(first[i++]);
      j++;
    }
  }
  free_match_list(first);
  free_match_list(second);
  *out = merged;
}

int html_MatchApply()
{
  // Freed and cleared before anything else, because the early returns below leave without setting
  // a new result and would otherwise leave a dangling pointer. They do not touch Match_count
  // either; match_issues stores the returned 0.
  free_match_list(Match_results);
  Match_results = nullptr;
  if (Issue_table == nullptr || Issue_count == 0)
    return 0;
  // Local copies, since load_page_filters takes their addresses; the loop below walks whatever
  // table and count it leaves, while the globals keep their own values.
  file_summary_t **table = Issue_table;
  int count = Issue_count;
  const std::string user_file = Session_fs_file.empty() ? "" : filter_working_file(Session_fs_file);
  load_page_filters(&table, &count, Attr_descs, Attr_count, R_group != nullptr ? R_group : "", Session_user.c_str(),
                    user_file);

  std::vector<match_list_t *> passing;
  for (int i = 0; i < count; i++) {
    file_summary_t *issue = table[i];
    if (issue == nullptr || !validate_filter(issue, Attr_descs, Attr_count))
      continue;
    auto *e = static_cast<match_list_t *>(qn_calloc(1, sizeof(match_list_t)));
    e->name = copy_text(issue->filename);
    e->text = copy_text(title_of(issue).c_str());
    passing.push_back(e);
  }
  vk_debug("html_MatchApply: %d candidates", static_cast<int>(passing.size()));
  if (passing.empty())
    return 0;
  // The additional zeroed slot is the NULL terminator that the list functions depend on. The array
  // takes over the vector's entries, which are then released once, through free_match_list.
  auto **candidates = static_cast<match_list_t **>(qn_calloc(static_cast<int>(passing.size()) + 1,
                                                             sizeof(match_list_t *)));
  std::copy(passing.begin(), passing.end(), candidates);

  // An area without text takes no part. With both empty the result stays null and the count is 0;
  // with one filled, "both areas" behaves like a search of that area alone.
  const bool one = !Match_settings.area[0].text.empty(), two = !Match_settings.area[1].text.empty();
  match_list_t **result = nullptr;
  if (one)
    result = search(candidates, 0);
  if (two) {
    if (one && Match_settings.match_type == 1) {
      // "Both" works by narrowing: if 10 candidates give 4 hits in the first pane, the second
      // search reads only those 4. The first result can be freed only after that search has used
      // it.
      match_list_t **both = search(result, 1);
      free_match_list(result);
      result = both;
    } else if (one) {
      match_list_t **either = nullptr;
      // The merge frees both of its inputs, so the old result must not be freed again here.
      merge_and_free_lists(result, search(candidates, 1), &either);
      result = either;
    } else {
      result = search(candidates, 1);
    }
  }
  // Candidates are freed while the result lives on, which relies on text_match returning entries
  // of its own.
  free_match_list(candidates);
  Match_results = result;
  Match_count = list_length(result);
  return Match_count;
}

int match_form(int argc, char **argv)
{
  (void)argc;
  (void)argv;
  page_header(PAGE_TMATCH);
  page_puts("<H1 ALIGN=right>Text Match<HR></H1>\n");
  page_printf("<FORM METHOD=\"POST\" ACTION=\"%s\">\n", html_escape(Settings.url).c_str());
  // Set before put_hidden_fields, so that the submitted form carries match_issues as its command.
  snprintf(Zcmd, sizeof Zcmd, "%s", "match_issues");
  put_hidden_fields();

  page_printf("%s\n", enhanced() ? Table_open : "");
  page_puts("\n\n<!--- Working to display match type --->\n");
  page_printf("%s %s Match: %s\n", enhanced() ? "<TR>\n" : "", Label_cell.c_str(), Label_cell_end.c_str());
  put_radios(Type_field, Match_types, 2, Match_settings.match_type);
  page_printf("%s\n", enhanced() ? "</TABLE>" : "");
  for (int area = 0; area < 2; area++)
    put_area(area);

  page_puts("<HR>\n");
  page_puts("<CENTER><p>\n");
  page_puts("<INPUT TYPE=\"submit\" VALUE=\"Submit\">\n");
  page_puts("<INPUT TYPE=\"reset\" VALUE=\"Reset\">\n");
  page_puts("</p></CENTER>\n");
  page_puts("</FORM>\n\n");
  put_cancel_form();
  page_puts("<FORM>\n\n");
  page_puts("<HR>\n");

  if (Match_count == 0)
    page_puts("<H4 ALIGN=right>No matching issues </H4>\n");
  else if (Match_count == 1)
    page_puts("<H4 ALIGN=right>One matching issue </H4>\n");
  else
    page_printf("<H4 ALIGN=right>%d matching issues </H4>\n", Match_count);

  page_puts("\n<CENTER><TABLE ALIGN=CENTER CELLPADDING=0 CELLSPACING=0>\n");
  // The loop reuses Zcmd to build each link, so the page's own command is saved here and put back
  // before the footer is written.
  char saved[sizeof Zcmd];
  memcpy(saved, Zcmd, sizeof Zcmd);
  std::string out;
  for (int i = 0; Match_results != nullptr && Match_results[i] != nullptr; i++) {
    const match_list_t *e = Match_results[i];
    out += "<TR><TD>\n";
    // z_query_string takes the command from Zcmd: an issue named X7 gives "form_X7" in its link.
    snprintf(Zcmd, sizeof Zcmd, "form_%s", e->name);
    out += "<A HREF=\"" + html_escape(Settings.url + z_query_string()) + "\">" + esc(e->name) + " </A>\n";
    out += "</TD><TD>\n " + esc(e->text) + " \n</TD></TR>";
    // Rows are sent in pieces of about 64 KB, so a long result does not build up in memory; the
    // write after the loop sends the remainder.
    if (out.size() >= 64 * 1024) {
      page_write(out.data(), out.size());
      out.clear();
    }
  }
  page_write(out.data(), out.size());
  memcpy(Zcmd, saved, sizeof Zcmd);
  page_puts("</TABLE></CENTER>\n\n");
  page_puts("</FORM>\n\n");
  page_footer(PAGE_TMATCH);
  return VK_EXIT_OK;
}

int match_issues(int argc, char **argv)
{
  int type = -1;
  if (cgiFieldRadioChoice(Type_field, Match_types, 2, &type, -1) != CGI_FIELD_OK)
    form_error_page(Type_field);
  Match_settings.match_type = type;
  for (int area = 0; area < 2; area++) {
    match_settings_t::area_t &a = Match_settings.area[area];
    const std::string text = field_name("text", area), key = field_name("match_key", area),
                      sense = field_name("case_sense", area);
    size_t size = 0;
    if (cgiFieldSize(text.c_str(), &size) != CGI_FIELD_OK)
      form_error_page(text.c_str());
    // The buffer is sized from the field itself, so the text has no fixed limit here. It starts
    // zeroed with a spare byte, so an empty field yields an empty string.
    std::vector<char> buffer(size + 1);
    cgiFieldText(text.c_str(), buffer.data(), buffer.size());
    a.text = buffer.data();
    int k = -1;
    if (cgiFieldRadioChoice(key.c_str(), Match_keys, 3, &k, -1) != CGI_FIELD_OK)
      form_error_page(key.c_str());
    a.key = k;
    // Browsers send nothing for an unchecked box, so presence alone decides and the value is not
    // read.
    a.case_sensitive = cgiFieldPresent(sense.c_str()) == CGI_FIELD_OK ? 1 : 0;
  }
  // Must come before the search, which reads Issue_table and reports no matches when it is null or
  // empty.
  update_issue_table();
  Match_count = html_MatchApply();
  return match_form(argc, argv);
}
