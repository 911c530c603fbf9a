// One issue submission end to end, process start to exit: qn_issue_submit
// with a 200 KB body and no scripts, against this benchmark process
// connecting and introducing the same issue file through the library's own
// calls (the baton, command 13 on a lent daemon, the completion, both
// panes), in the same run, one of each in turn, on the real server with its
// daemons on CSSC.
#include "bench_library_client.h"
#include "bench_ratio.h"
#include "bench_turns.h"
#include "cssc_bench.h"
#include "server_bench_rig.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/wait.h>

#include "activity_reasons.h"
#include "command_log.h"
#include "qn_errors.h"
#include "qn_dirs.h"
#include "qn_perform.h"
#include "qn_reservations.h"
#include "text_panes.h"
#include "vcsd_borrow.h"

namespace {

using qnbench::quiet;

const char Group[] = "++ISSUES++";
const int Rounds = 20;

std::string body_text()
{
  std::string text;
  for (int i = 0; text.size() < 200 * 1024; i++)
    text += "The printer on floor " + std::to_string(i % 9) + " jams when a job of many pages comes in at once.\n";
  return text;
}

struct Rig {
  qnbench::ServerBenchRig rig;
  std::string group, work, body, attrs, issue_file;
  bool ok = false;
  Rig()
  {
    group = rig.make_group(Group);
    qnbench::write_text(group + "/Tables/Attributes",
                        "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open\nONE_OF_MANY\tSeverity\tLow,High\n"
                        "TEXT_PANE\tTEXT1\tProblem\nTEXT_PANE\tTEXT2\tSolution\n");
    qnbench::write_text(group + "/Tables/Solution_template", "What was done:\n");
    std::filesystem::create_symlink(qnbench::programs_dir() + "/qn_sccs", rig.home + "/bin/qn_sccs");
    qnbench::write_text(rig.home + "/scripts/qn_vcs", "#!/bin/sh\nprintf '%s\\n' \"$QUARN_HOME/bin/qn_sccs\"\n",
                        0755);
    setenv("QUARN_VCSD_STARTUP", "2", 1);
    work = rig.root + "/work";
    body = work + "/body.txt";
    attrs = work + "/attrs";
    issue_file = work + "/issue.file";
    qnbench::write_text(body, body_text());
    qnbench::write_text(attrs, "Severity\tHigh\n");
    // The baseline's file: what the tool writes, an Info form and the panes.
    qnbench::write_text(issue_file, "LATEST_VERSION\t1.1\nATTRIBUTE\tTitle\t\tPrinter jams\n\n"
                                    "#=#=#=#=#=#=#=#=#=# --- PROBLEM! --- #=#=#=#=#=#=#=#=#=#\n" +
                                        body_text() +
                                        "\n#=#=#=#=#=#=#=#=#=# --- SOLUTION --- #=#=#=#=#=#=#=#=#=#\n"
                                        "What was done:\n");
    if (!rig.start_lm() || !rig.start_server())
      return;
    if (!rig.loaded())
      return;
    ok = qn_dir_prep() == 0 && qn_set_group(Group) == 0;
    create_log_file();
  }
};

Rig &bench_rig()
{
  static Rig r;
  return r;
}

// One run of the tool: 0, or 1 when it failed.
int submit(Rig &r)
{
  return quiet({qnbench::programs_dir() + "/qn_issue_submit", r.body, "Printer jams", "alice", r.attrs, "EMAIL"},
               r.work) != 0
             ? 1
             : 0;
}

// The library's introduction of one issue by a fresh connection: 0 or the
// failing step.
int introduce(Rig &r, int number)
{
  attr_desc_t **attr = nullptr;
  int num_attr = 0;
  if (!qnbench::join_group(r.rig, "bench", Group, &attr, &num_attr))
    return 1;
  file_summary_t *item = nullptr;
  make_new_item(&item, attr, num_attr);
  char name[QN_ISSUENAME_SIZE];
  make_issuename_string(name, number, Group);
  free(item->filename);
  item->filename = qn_strdup(name);
  item->sortname = sortname(name);
  file_summary_t *one[2] = {item, nullptr};
  int result = -9, status = 0;
  if (qn_intro_request(one, attr, num_attr, &result) != 0 || result != 0)
    status = 2;
  int sock = status == 0 ? vcs_daemon_connect() : 0;
  vcs_request_t req{};
  req.vcs_cmd = VCS_CMD_INTRODUCE;
  snprintf(req.group_name, sizeof req.group_name, "%s", Group);
  snprintf(req.filename, sizeof req.filename, "%s", name);
  if (status == 0 && (sock == 0 || vcs_command(sock, 0, &req, r.issue_file.c_str(), 0, nullptr, 0) != 0))
    status = 3;
  if (sock != 0)
    vcs_daemon_disconnect(sock);
  char **reasons = nullptr;
  make_reasons(13, "New", "1.1", "Provided via command line (e-mail)", &reasons);
  char *none[] = {nullptr};
  if (status == 0 && qn_intro_complete(one, attr, num_attr, reasons, none) != 0)
    status = 4;
  qn_free_string_array(reasons);
  const std::string text = qnbench::read_all_text(r.body);
  if (status == 0 && (write_latest_text(name, text.c_str(), 0) != 0 || write_latest_text(name, "What was done:\n", 1) != 0))
    status = 5;
  qn_free_summary_item(attr, item);
  qn_free_attr_desc_array(attr);
  disconnect_server();
  return status;
}

// The tool's runs and the library's introductions in turns (bench_turns.h):
// each round one of each, the side that goes first changing every round, so
// that a stall of the shared disk is as likely to meet either; made once, by
// the benchmark that runs first.
const qnbench::ProgramClientTurns &turns()
{
  Rig &r = bench_rig();
  // The tool takes the number after the highest, the library's numbers
  // count down from far above it: the two never ask for the same name.
  static int number = 100000;
  static const qnbench::ProgramClientTurns t = qnbench::timed_turns_when(
      r.ok, "the server, its daemons or CSSC did not serve", Rounds, [&r](bool tool, int) {
        if (tool ? submit(r) != 0 : introduce(r, number--) != 0)
          return std::string(tool ? "qn_issue_submit failed" : "the library's introduction failed");
        return std::string();
      });
  return t;
}

void BM_qn_issue_submit(benchmark::State &state)
{
  qnbench::report_recorded_side(state, turns().program, turns().failed);
}
BENCHMARK(BM_qn_issue_submit)->Iterations(Rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_library_introduction(benchmark::State &state)
{
  qnbench::report_recorded_side(state, turns().client, turns().failed);
}
BENCHMARK(BM_library_introduction)->Iterations(Rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

QN_BENCH_RATIO("one qn_issue_submit run with a 200 KB body / one introduction through the library (aim <= 1.5)",
               "BM_qn_issue_submit/iterations:20/manual_time", "BM_library_introduction/iterations:20/manual_time");

} // namespace

QN_BENCH_MAIN();
