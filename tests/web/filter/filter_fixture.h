#ifndef FILTER_FIXTURE_H
#define FILTER_FIXTURE_H

// The filter engine's fixture: a universe whose issues group has an
// attribute of every kind a group may carry and seven issues, served by the
// real login manager and central server; this process starts up as the web
// program does against it (rules, connection, subscription, descriptors),
// logs in automatically as ann (so that the server keeps a web session and
// its filter/sort file in Vantik) and fetches the issue table. Filter/sort
// files are laid out in Vantik as the server keeps them; each run of the
// engine writes a page of its own (the main header, the engine's reports,
// the list of the issues that pass, the main footer) that the test reads
// back.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cgi_output.h"
#include "cgi_request.h"
#include "filter_engine.h"
#include "issue_data.h"
#include "page.h"
#include "qn_dirs.h"
#include "rules.h"
#include "server_rig.h"
#include "vk_startup.h"
#include "web_rig.h"
#include "web_session.h"

namespace filtertest {

using namespace qntest;

// Descriptor order: Title 0, Severity 1, Platforms 2, Urgent 3, Due 4,
// State 5, Area 6, Owner 7, Note 8, TEXT1 9.
inline const char *const Attributes = "TEXT_FIELD\tTitle\t255\n"
                                      "ONE_OF_MANY\tSeverity\tLow,Medium,High\n"
                                      "X_OF_MANY\tPlatforms\tlinux,mac,windows\n"
                                      "CHECK_BOX\tUrgent\tno\n"
                                      "TIME_STAMP\tDue\t%m/%d/%Y\n"
                                      "STATE\tState\tnew,open,closed\n"
                                      "ONE_OF_MANY_LIST\tArea\tui,core,docs\n"
                                      "TEXT_FIELD\tOwner\t40\n"
                                      "LABEL\tNote\tRead me\n"
                                      "TEXT_PANE\tTEXT1\tWhat happened\n";

inline const char *const States[] = {"new", "open", "closed"};

struct issue_t {
  const char *name;
  std::string title;
  const char *severity;
  const char *platforms;
  int urgent;
  long long due;
  int states;
  long long modified;
  bool terminated;
  const char *area;
  const char *owner;
};

// A time in the year 2100: beyond what 32 bits hold. (Times of item
// summaries cross the wire in 32 bits; the ranges of filter files do not.)
inline const long long Far_due = 4102444800LL;

inline const std::vector<issue_t> &issues()
{
  static const std::vector<issue_t> all = {
      {"I...-..1", "Crash on start", "High", "linux, mac", 1, 100, 1, 1700000300, false, "core", "ann"},
      {"I...-..2", "Menu cut short", "Medium", "windows", 0, 200, 2, 1700000100, false, "ui", "bob"},
      {"I...-..3", "crash in menu", "Low", "mac", 1, 201, 3, 1700000200, false, "ui", "ann"},
      {"I...-..4", "Slow load", "High", "", 0, 150, 2, 1700000400, false, "ui", "lou"},
      {"I...-..5", "Gone for good", "Low", "linux", 0, 100, 1, 1700000050, true, "docs", "ann"},
      {"I...-..6", "Typo in help", "Medium", "linux, windows", 1, 1999999999, 3, 1700000000, false, "docs", "max"},
      // A long title for a pattern that keeps the matcher busy.
      {"I...-..7", std::string(200, 'a'), "Low", "", 0, 0, 1, 1699999000, false, "ui", "rex"},
  };
  return all;
}

inline std::string info_text(const issue_t &i)
{
  std::string out = "LATEST_VERSION\t1.2\nLAST_MODIFIED\t" + std::to_string(i.modified) + "\tx\nTIME_CHECKED_IN\t" +
                    std::to_string(i.modified) + "\tx\nCHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\n" +
                    "IS_TERMINATED\t" + (i.terminated ? "1" : "0") +
                    "\nCHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t" + std::to_string(i.states) +
                    "\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\n";
  for (int s = 0; s < i.states; s++)
    out += std::string("STATE\t\t") + States[s] + "\t\t2023/11/01,10:00:00 ann\n";
  out += "ATTRIBUTE\tTitle\t\t" + i.title + "\n";
  out += std::string("ATTRIBUTE\tSeverity\t\t") + i.severity + "\n";
  out += std::string("ATTRIBUTE\tPlatforms\t\t") + i.platforms + "\n";
  out += "ATTRIBUTE\tUrgent\t\t" + std::to_string(i.urgent) + "\n";
  out += "ATTRIBUTE\tDue\t\t" + std::to_string(i.due) + "\n";
  out += std::string("ATTRIBUTE\tArea\t\t") + i.area + "\n";
  out += std::string("ATTRIBUTE\tOwner\t\t") + i.owner + "\n";
  return out;
}

// What one load of the engine gave.
struct outcome_t {
  int status = -1;
  std::vector<std::string> passing; // in the table's order after the sort
  std::vector<std::string> reports; // the texts of the page's error blocks
  std::string page;
};

// The universe, its servers and this process's start-up against them.
class FilterGroup {
 public:
  FilterGroup()
  {
    write_file(rig.universe + "/DOMAIN_01/++ISSUES++/Tables/Attributes", Attributes);
    const std::string g = rig.group("++ISSUES++");
    for (const issue_t &i : issues())
      write_file(g + "/Info/" + i.name, info_text(i));
    write_file(g + "/Latest/I...-..1.1", "It crashed at start-up.\nAgain and again.\n");
    rig.group("++ISSUES++.other");
    make_dirs(vantik() + "/user");
  }

  // Starts the servers and this process's run with docs_root as its
  // DOCUMENT_ROOT (its Quarn_vk_lib must hold the shipped page files). Empty
  // when it went well.
  std::string start(const std::string &docs_root)
  {
    const std::string failed = start_servers();
    return failed.empty() ? start_run(docs_root) : failed;
  }
  std::string start_servers()
  {
    if (!rig.start_lm())
      return "quarn_lm: " + rig.lm().out() + rig.lm().err();
    if (!rig.start_server())
      return "qn_server: " + rig.server().out() + rig.server().err();
    return "";
  }
  std::string start_run(const std::string &docs_root)
  {
    root_ = docs_root;
    write_file(root_ + "/Quarn_vk_lib/rules", "UNIVERSE\t" + rig.universe +
                                                  "\nVERIFY_USER\tNO\nVERIFY_PASSWORD\tNO\nDEFAULT_USER\tann\n");
    for (const std::string &entry : rig.env.entries()) {
      size_t eq = entry.find('=');
      if (entry.rfind("QUARN_", 0) == 0)
        setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
    setenv("DOCUMENT_ROOT", root_.c_str(), 1);
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("QUERY_STRING", "", 1);
    setenv("REMOTE_ADDR", "127.0.0.1", 1);
    cgiInitHexValues();
    cgiReadEnvironment();
    FILE *startup = tmpfile();
    cgiOutput = startup;
    int argc = 1;
    static char prog[] = "IssueVantik";
    static char *argv[] = {prog, nullptr};
    vk_startup(&argc, argv);
    init_data();
    settle_password_mode();
    html_verify_user(argc, argv);
    cgiEndHeaders();
    update_issue_table();
    cgiOutput = nullptr;
    fclose(startup);
    if (Session_user != "ann" || Session_fs_file.empty())
      return "no web session: user '" + Session_user + "', file '" + Session_fs_file + "'";
    if (Issue_count != static_cast<int>(issues().size()))
      return "the table holds " + std::to_string(Issue_count) + " issues";
    return "";
  }

  std::string vantik() const { return rig.universe + "/Vantik"; }
  // The session's filter/sort file, as the server named it.
  std::string session_file() const { return vantik() + "/" + Session_fs_file; }
  // The start of a section of this run's universe and group.
  std::string section() const { return "DATABASE\t" + rig.universe + "\t++ISSUES++\n"; }

  // Runs the engine on a page of its own: load_page_filters with the
  // session's file holding `content`, then validate_filter on every issue.
  // The sort flags start from 0 unless kept from the load before.
  outcome_t run(const std::string &content, bool keep_flags = false) const
  {
    write_file(session_file(), content);
    return run_path(session_file(), keep_flags);
  }

  outcome_t run_path(const std::string &path, bool keep_flags = false) const
  {
    if (!keep_flags) {
      set_invert_order(0);
      set_sort_by_mod_date(0);
      set_case_sensitive(1);
      for (sort_option_t &o : Sort_options)
        o.value = 0;
    }
    outcome_t o;
    FILE *page = tmpfile();
    cgiOutput = page;
    page_header(PAGE_MAIN);
    o.status = load_page_filters(&Issue_table, &Issue_count, Attr_descs, Attr_count, R_group, Session_user.c_str(),
                                 path);
    for (int i = 0; i < Issue_count; i++)
      if (validate_filter(Issue_table[i], Attr_descs, Attr_count))
        o.passing.emplace_back(Issue_table[i]->filename);
    page_puts("<UL ID=\"passing\">\n");
    for (const std::string &name : o.passing)
      page_printf("<LI>%s</LI>\n", html_escape(name).c_str());
    page_puts("</UL>\n");
    page_footer(PAGE_MAIN);
    fflush(page);
    cgiOutput = nullptr;
    rewind(page);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, page)) > 0)
      o.page.append(buf, n);
    fclose(page);
    if (Page_mode != 'E')
      for (const std::string &h : html_texts(o.page, "//h2"))
        o.reports.push_back(h.rfind("Error: ", 0) == 0 ? h.substr(7) : "<not an error block> " + h);
    return o;
  }

  ServerRig rig;

 private:
  std::string root_;
};

// The names of the issues, short: "1" for "I...-..1".
inline std::vector<std::string> named(std::initializer_list<int> numbers)
{
  std::vector<std::string> out;
  for (int n : numbers)
    out.push_back("I...-.." + std::to_string(n));
  return out;
}

} // namespace filtertest

#endif
