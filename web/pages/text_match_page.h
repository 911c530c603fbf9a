#ifndef TEXT_MATCH_PAGE_H
#define TEXT_MATCH_PAGE_H

// The Text Match page: two text areas, one for each text pane of the issues
// (1 the problem, 2 the solution), each with its match key and case switch,
// joined by "either" or "both"; the search runs over the issues that pass
// the system filter and the session's filter, reading the panes in the
// group's Latest directory, and the matching issues are listed below the
// form, each linked to its issue form.

#include <string>

#include "text_match.h"

// The search of a run, as the page shows it.
struct match_settings_t {
  int match_type = 0; // 0 either area (OR), 1 both areas (AND)
  struct area_t {
    std::string text;
    int key = 0; // MATCH_WHOLE, MATCH_ALL_WORDS, MATCH_ANY_WORD
    int case_sensitive = 0;
  } area[2];
};
extern match_settings_t Match_settings;
// The result of the run's search (NULL-terminated; NULL for none) and its
// count.
extern match_list_t **Match_results;
extern int Match_count;

// "match_form": the page with the run's settings and results. 0.
int match_form(int argc, char **argv);
// "match_issues": reads the form (a missing or foreign "match_type",
// "text<n>" or "match_key<n>" ends the run with the form error, -1),
// searches and shows the page. 0.
int match_issues(int argc, char **argv);

// The search over Issue_table by Match_settings: the number of matching
// issues, with Match_results set.
int html_MatchApply();
// A new list of the entries of both lists, each name once, in name order;
// both inputs are freed with their entries. The lists need not be in name
// order: they are put in it first.
void merge_and_free_lists(match_list_t **first, match_list_t **second, match_list_t ***out);

#endif
