#ifndef QN_BENCH_REPORT_BENCH_H
#define QN_BENCH_REPORT_BENCH_H

// The frame of the report benchmarks: 50,000 issues of 12 attributes held in
// memory (Title has 5,000 distinct texts), a saved definition fetched from a
// stand-in central server over loopback and run by name, and the sqlite3
// command-line program writing the same file from a prepared database of
// the same rows. Both files are checked equal byte for byte first.

#include "loopback_link.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client_server.h"
#include "qn_attr_desc.h"
#include "qn_connect.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_server_conn.h"
#include "report_engine.h"
#include "report_filter.h"
#include "report_run.h"
#include "report_sorter.h"
#include "sock_transfer.h"

namespace qnbench::report {

constexpr int Items = 50000;
const char Group[] = "++ISSUES++";

const char Attributes[] = "TEXT_FIELD\tTitle\t80\n"
                          "ONE_OF_MANY\tPriority\tLow,Medium,High,Urgent\n"
                          "STATE\tState\tnew,open,fixed,closed\n"
                          "ONE_OF_MANY\tComponent\tui,core,net,db,build,docs,tools,web\n"
                          "TEXT_FIELD\tAssignee\t20\n"
                          "X_OF_MANY\tPlatform\tlinux,mac,bsd,windows\n"
                          "CHECK_BOX\tCustomer\tno\n"
                          "TIME_STAMP\tDue\t%m/%d/%Y\n"
                          "ONE_OF_MANY\tSeverity\tminor,major,critical\n"
                          "TEXT_FIELD\tRelease\t20\n"
                          "TEXT_FIELD\tArea\t20\n"
                          "TEXT_FIELD\tNotes\t200\n";
const char *const Priorities[] = {"Low", "Medium", "High", "Urgent"};
const char *const States[] = {"new", "open", "fixed", "closed"};
const char *const Components[] = {"ui", "core", "net", "db", "build", "docs", "tools", "web"};

inline std::string read_text(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The stand-in server: the file text for GET_DB_FILE, read from disk each
// time, and its clock for SERVER_TIME.
[[noreturn]] inline void serve(int s, const std::string &domain)
{
  // The end of the connection is the end of the run, not a failure to report.
  if (FILE *null = fopen("/dev/null", "w"))
    dup2(fileno(null), 2);
  qn_no_delay(s);
  for (;;) {
    request_t r{};
    if (recv_request(s, &r) != 0)
      _exit(0);
    if (r.nature == GET_DB_FILE) {
      char *name = nullptr;
      if (qn_recv_string(s, &name) != 0)
        _exit(1);
      std::string text = read_text(domain + "/" + name);
      free(name);
      if (qn_send_num(s, NUMERIC_RESPONSE, 0) != 0 || qn_send_string(s, text.c_str()) != 0)
        _exit(1);
    } else if (r.nature == SERVER_TIME) {
      if (qn_send_num(s, NUMERIC_RESPONSE, static_cast<int32_t>(time(nullptr))) != 0)
        _exit(1);
    } else {
      _exit(1);
    }
  }
}

// Runs a program with standard input and output from and to files; true
// when it ended with 0.
inline bool run_program(const std::vector<std::string> &args, const std::string &in, const std::string &out)
{
  std::vector<char *> argv;
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int i = open(in.c_str(), O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (i < 0 || o < 0)
      _exit(126);
    dup2(i, 0);
    dup2(o, 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A universe of the issues group's own in a new temporary folder (its
// Tables, and Info where asked for), with the report definitions folder and
// a temporary folder; the environment points at it. The folder's path.
inline std::string make_report_universe(bool info_folder = false)
{
  char tmpl[] = "/tmp/qnbench.XXXXXX";
  const std::string root = mkdtemp(tmpl);
  const std::string universe = root + "/universe", domain = universe + "/DOMAIN_01";
  std::filesystem::create_directories(domain + "/++ISSUES++/Tables");
  if (info_folder)
    std::filesystem::create_directories(domain + "/++ISSUES++/Info");
  std::filesystem::create_directories(universe + "/Report_definitions");
  std::filesystem::create_directories(root + "/tmp");
  setenv("QUARN_UNIVERSE_DIR", universe.c_str(), 1);
  setenv("QUARN_HOME", root.c_str(), 1);
  setenv("QUARN_LICENSE_DIR", root.c_str(), 1);
  setenv("QUARN_TMP", (root + "/tmp").c_str(), 1);
  setenv("TMPDIR", (root + "/tmp").c_str(), 1);
  setenv("USER", "bench", 1);
  return root;
}

// A definitions file of one format, one filter and one definition: each
// line of a list under its entry's prefix ("*.*.report_format.NAME:\t" ...).
inline std::string definitions_file(const std::string &format_prefix, std::initializer_list<const char *> format,
                                    const std::string &filter_prefix, std::initializer_list<const char *> filter,
                                    const std::string &definition_prefix,
                                    std::initializer_list<const char *> definition)
{
  std::string out = "# Report definitions\n";
  for (const char *line : format)
    out += format_prefix + line + "\n";
  for (const char *line : filter)
    out += filter_prefix + line + "\n";
  for (const char *line : definition)
    out += definition_prefix + line + "\n";
  return out;
}

// The definition "Title counts": the issues of Priority Low or High and
// State new or open, counted by Title; and the sqlite3 script that writes
// the same file.
inline std::string title_counts_definitions()
{
  return definitions_file(
      "*.*.report_format.Counted:\t",
      {"Report.Format:\tFile", "Report.Attr_names:\t1", "Report.Summary.Count:\t1", "Report.Record_delim:\t\\n",
       "Report.Field_delim:\t\\t", "Report.Item_delim:\t, ", "Report.Value_delim:\t", "Report.Date_format:\t%m/%d/%Y"},
      "*.++ISSUES++.report_filter.Titles:\t",
      {"ReportOrder.Title:\t0", "Report.MatchTyping:\t0", "Report.CaseMatch:\t0", "Report.InvertOrder:\t0",
       "Report.SortByModDate:\t0", "Title:\t0\t*", "Priority:\t0\tLow, High, ", "State:\t0\tnew, open, ",
       "Component:\t0\t*", "Assignee:\t0\t*", "Platform:\t0\t*", "Customer:\t0\t2:", "Due:\t0\t*", "Severity:\t0\t*",
       "Release:\t0\t*", "Area:\t0\t*", "Notes:\t0\t*"},
      "*.++ISSUES++.report_definition.Title counts:\t",
      {"Report.Report_title:\tTitle counts", "Report.Format:\tCounted", "Report.FormatLocale:\t1",
       "Report.Filter:\tTitles\t1", "Report.FilterLocale:\t1"});
}

inline constexpr char Title_counts_select[] = ".mode tabs\n.headers on\n"
                                               "SELECT title AS \"Title\", COUNT(*) AS \"Count(Title)\" FROM issues "
                                               "WHERE priority IN ('Low', 'High') AND state IN ('new', 'open') "
                                               "GROUP BY title ORDER BY MIN(rowid);\n";

inline std::string quoted(const std::string &text)
{
  return "'" + text + "'";
}

// A report universe in a temporary directory (root) whose domain a child of
// this process serves over one loopback connection, taken as the database
// connection the way connect_server takes one. The child ends with its
// connection; then the directory goes.
class ServedUniverse {
 public:
  explicit ServedUniverse(bool info_folder = false) : root(make_report_universe(info_folder)) {}
  ~ServedUniverse()
  {
    link_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  ServedUniverse(const ServedUniverse &) = delete;
  ServedUniverse &operator=(const ServedUniverse &) = delete;

  // Starts the serving child, once the universe's files are written; false
  // when there is no connection to it.
  bool start_serving()
  {
    const std::string domain = root + "/universe/DOMAIN_01";
    link_ = std::make_unique<qnbench::LoopbackLink>([domain](int s) { serve(s, domain); });
    if (link_->sock < 0)
      return false;
    qn_no_delay(link_->sock);
    set_db_sock(link_->sock, 0, 1);
    return true;
  }

  const std::string root;

 private:
  std::unique_ptr<qnbench::LoopbackLink> link_;
};

struct ReportBench : ServedUniverse {
  std::string db, script, ours, theirs, error;
  attr_desc_t **desc = nullptr;
  int num = 0;
  file_summary_t **items = nullptr;
  int num_items = 0;
  std::string name_;

  // definitions: the shared definitions file; select: the sqlite3 script
  // that writes the baseline's file; name: the definition run.
  ReportBench(const std::string &definitions, const std::string &select, const std::string &name)
      : name_(name)
  {
    const std::string universe = root + "/universe";
    setenv("TZ", "UTC", 1);
    tzset();
    qn_dir_prep();
    qn_set_group(Group);
    std::ofstream(std::string(qn_table_dir()) + "/Attributes") << Attributes;
    if (qn_read_attr_desc_array(&desc, &num, 1, 0) != 0 || num != 12) {
      error = "the attributes were not read";
      return;
    }
    std::ofstream(universe + "/Report_definitions/Database", std::ios::binary) << definitions;
    make_items();
    db = root + "/issues.db";
    script = root + "/select.sql";
    ours = root + "/ours.txt";
    theirs = root + "/theirs.txt";
    if (!make_database()) {
      error = "sqlite3 did not make the database (is it installed?)";
      return;
    }
    std::ofstream(script) << select;

    compress_data_disable(0);
    if (!start_serving()) {
      error = "no stand-in server";
      return;
    }
    prime_rpt_filter(rpt_filter_state_matcher, &items, &num_items, &desc, &num);
    set_rpt_filter_sort_func(gen_rpt_issue_sorter);
    rpt_filter(1, nullptr);

    if (!report() || !sqlite())
      return;
    std::string a = read_text(ours), b = read_text(theirs);
    if (a != b || a.size() < 10000)
      error = "the two reports differ (" + std::to_string(a.size()) + " and " + std::to_string(b.size()) + " bytes)";
  }

  void make_items()
  {
    items = static_cast<file_summary_t **>(calloc(Items + 1, sizeof(file_summary_t *)));
    for (int i = 0; i < Items; i++) {
      auto *it = static_cast<file_summary_t *>(calloc(1, sizeof(file_summary_t)));
      char name[64];
      make_issuename_string(name, i + 1, Group);
      it->filename = strdup(name);
      it->sortname = strdup(name);
      it->num_states = static_cast<short>(1 + (i * 7) % 4);
      it->attr_val = static_cast<attr_val_t *>(calloc(12, sizeof(attr_val_t)));
      attr_val_t *v = it->attr_val;
      char text[64];
      snprintf(text, sizeof text, "Title %04d", (i * 7919) % 5000);
      v[0].text_string = strdup(text);
      v[1].oom_index = static_cast<short>((i * 13) % 4);
      v[3].oom_index = static_cast<short>(i % 8);
      snprintf(text, sizeof text, "user%02d", i % 37);
      v[4].text_string = strdup(text);
      v[5].xom_selected = static_cast<qn_boolean_t *>(calloc(5, 1));
      v[5].xom_selected[i % 4] = 1;
      v[6].checked = static_cast<qn_boolean_t>(i % 2);
      v[7].time_stamp = 1700000000 + i * 3600;
      v[8].oom_index = static_cast<short>(i % 3);
      snprintf(text, sizeof text, "5.%d", i % 9);
      v[9].text_string = strdup(text);
      snprintf(text, sizeof text, "area %d", i % 11);
      v[10].text_string = strdup(text);
      snprintf(text, sizeof text, "note for issue %d", i);
      v[11].text_string = strdup(text);
      items[i] = it;
    }
    num_items = Items;
  }

  bool make_database()
  {
    std::string sql = root + "/make.sql";
    std::ofstream f(sql);
    f << "CREATE TABLE issues (name TEXT, title TEXT, priority TEXT, priority_index INTEGER, state TEXT, "
         "component TEXT, assignee TEXT, platform TEXT, customer INTEGER, due INTEGER, severity INTEGER, "
         "release TEXT, area TEXT, notes TEXT);\nBEGIN;\n";
    for (int i = 0; i < Items; i++) {
      const file_summary_t *it = items[i];
      const attr_val_t *v = it->attr_val;
      f << "INSERT INTO issues VALUES (" << quoted(it->filename) << "," << quoted(v[0].text_string) << ","
        << quoted(Priorities[v[1].oom_index]) << "," << v[1].oom_index << "," << quoted(States[it->num_states - 1])
        << "," << quoted(Components[v[3].oom_index]) << "," << quoted(v[4].text_string) << "," << i % 4 << ","
        << static_cast<int>(v[6].checked) << "," << v[7].time_stamp << "," << v[8].oom_index << ","
        << quoted(v[9].text_string) << "," << quoted(v[10].text_string) << "," << quoted(v[11].text_string)
        << ");\n";
    }
    f << "COMMIT;\n";
    f.close();
    return run_program({"sqlite3", "-batch", db}, sql, "/dev/null");
  }

  bool report()
  {
    if (generate_report_from_cmd_line(name_.c_str(), Group, "Database", ours.c_str()) != 0) {
      error = std::string("the report was not written: ") + Rpt_error_msg;
      return false;
    }
    return true;
  }
  bool sqlite()
  {
    if (!run_program({"sqlite3", "-batch", db}, script, theirs)) {
      error = "sqlite3 failed";
      return false;
    }
    return true;
  }
};

// One side of a report benchmark, run once per iteration: the report by
// name (&ReportBench::report) or the sqlite3 baseline (&ReportBench::sqlite).
inline void run_side(benchmark::State &state, ReportBench &f, bool (ReportBench::*side)())
{
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  for (auto _ : state)
    if (!(f.*side)()) {
      state.SkipWithError(f.error.c_str());
      break;
    }
}

} // namespace qnbench::report

#endif
