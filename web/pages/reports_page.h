#ifndef REPORTS_PAGE_H
#define REPORTS_PAGE_H

// The Reports page: the user picks one saved report definition of the
// universe's shared file ("Database", with Issue_reports_view) or of the
// user's own file ("User", with User_reports), or one script of the group's
// Reports table, and for a script the issues it runs over; "report" runs the
// choice and shows its result.
//
// A saved definition runs through the report engine over the issues the
// administrator's system filter lets the user see; an HTML or chart report
// is the page's body as the engine wrote it, any other report is shown
// escaped in a PRE block. A script runs on a version-control daemon lent by
// the central server, as the site's runner
//   qn_vk_script <log> <command> <list file> <pid>
// once over a list file of the chosen names (a "name" script), or
//   qn_vk_script <log> <command> <issue> <version> <pid> <marker>
// once per chosen issue, the marker "QN_START_END" for a single issue, else
// "QN_START", "" and "QN_END" by position. Every value is one shell word;
// the two files, in the web working directory, are named as the daemon's
// host sees that directory (QN_SERVER_TMP, whose leading variable the
// daemon's shell expands). The log the scripts wrote is shown escaped in a
// PRE block, under the status of a script that failed; the list and log
// files are removed afterwards.

#include <string>
#include <vector>

#include "qn_sum_types.h"

// "rpt_form": the Report Selection page. 0.
int rpt_form(int argc, char **argv);
// "report": runs the chosen report, or shows the page again for its "Select
// all" and "Unselect all" buttons.
int run_report(int argc, char **argv);

// The group's summaries with the system filter and the session's filter and
// sort applied (Issue_table, sorted; the issues the system filter rejects
// are marked). The caller tests the session's filter.
int load_summary_table();
// The labels of the group's saved definitions in the shared file (locale 1)
// or the user's (0), sorted; with `write` an OPTION per label. The number of
// labels, or -1 when the file cannot be fetched.
int list_report_definitions(int locale, bool write, std::vector<std::string> *labels = nullptr);

// Runs the command line on a borrowed daemon as the user in the group: the
// script's exit code, the transfer code of a failed step, or 125 when no
// daemon could be had. With `logging` the daemon's log of the run is kept in
// $QUARN_TMP/QN_VK_DEBUG.<pid>.
int exec_vk_script(const char *command_line, const char *user, const char *group, bool logging);

// The results page of a file: header, the lines (those beginning "****- '"
// left out), escaped inside PRE when `preformatted`, then the Cancel form and
// the footer. status non-zero puts "Script exited with status <n>." above.
void put_report(const char *path, bool preformatted, int status = 0);
// The file's lines but those beginning "****- '", as they are: the page.
void put_html(const char *path);

// The file name as the daemon's shell reads it: QN_SERVER_TMP's leading
// $VARIABLE left to the shell, the rest one quoted word.
std::string daemon_path_word(const std::string &name);

#endif
