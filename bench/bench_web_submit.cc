// A modification of an issue posted through lighttpd to the web program
// (a new version in the store, the History, the Latest panes and the list
// page that follows) against `quarn -c modify_issue` making the same change
// to a second issue, in the same run, on the real servers with their
// daemons on a CSSC store. Aim: at most 1.5.
#include "bench_ratio.h"
#include "cssc_bench.h"
#include "web_bench_rig.h"

#include <cstdlib>
#include <string>

namespace {

using qnbench::quiet;

// The server's group directory, its issue files and both benchmarks must agree on these names.
// Each way of modifying has an issue of its own, so the versions one adds never shift the version
// number the other works from.
const char Group[] = "++ISSUES++";
const char Web_issue[] = "I...-.12";
const char Client_issue[] = "I...-.13";
// The count is also spelled out as iterations:100 in the names given to QN_BENCH_RATIO. Changing
// it here alone makes the ratio come out as "not measured".
const int Rounds = 100;
const char *const Priorities[] = {"Low", "Medium", "High"};

// The priority is the last field, so it can simply be appended. The same text serves as the Info
// file and as the head of the archived version.
std::string info_form(const char *priority)
{
  return std::string("LATEST_VERSION\t1.1\nLAST_MODIFIED\t1700000000\tx\nTIME_CHECKED_IN\t1700000000\tx\n"
                     "CHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\n"
                     "BINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t1\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\n"
                     "STATE\t\tNew\t\t2026/01/01,10:00:00 bench\nATTRIBUTE\tTitle\t\tthe printer jams\n"
                     "ATTRIBUTE\tPriority\t\t") +
         priority + "\n";
}

// Stored at set-up and posted again unchanged with each modification, so that only the Priority
// differs from one version to the next.
std::string problem()
{
  std::string text;
  for (int i = 0; i < 30; i++)
    text += "The widget fails on line " + std::to_string(i) + " when the input is empty.\n";
  return text;
}

std::string issue_text()
{
  return info_form("Low") + "\n#=#=#=#=#=#=#=#=#=# --- PROBLEM! --- #=#=#=#=#=#=#=#=#=#\n" + problem() +
         "#=#=#=#=#=#=#=#=#=# --- SOLUTION --- #=#=#=#=#=#=#=#=#=#\nnot yet\n";
}

// Percent-encodes a form value. The loop variable is unsigned because isalnum must not get a
// negative value and the shift must give an index from 0 to 15. A newline, byte 10, becomes %0A:
// Hex[0], then Hex[10].
std::string encoded(const std::string &text)
{
  static const char Hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (isalnum(c) || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += Hex[c >> 4];
      out += Hex[c & 15];
    }
  }
  return out;
}

struct Rig {
  qnbench::WebBenchRig web;
  qnbench::ServerBenchRig &rig = web.rig;
  std::string group, work;
  int port = 0;
  std::string cookie;
  // The version the next post names as the latest. It starts at 1 because the archive is built
  // with the single version 1.1.
  int web_version = 1;
  bool ok = false;

  Rig()
  {
    group = rig.make_group(Group);
    qnbench::write_text(group + "/Tables/Attributes",
                        "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open\nONE_OF_MANY\tPriority\tLow,Medium,High\n"
                        "TEXT_PANE\tTEXT1\tProblem\nTEXT_PANE\tTEXT2\tSolution\n");
    std::filesystem::create_directories(group + "/Latest");
    std::filesystem::create_symlink(qnbench::programs_dir() + "/qn_sccs", rig.home + "/bin/qn_sccs");
    qnbench::write_text(rig.home + "/scripts/qn_vcs", "#!/bin/sh\nprintf '%s\\n' \"$QUARN_HOME/bin/qn_sccs\"\n",
                        0755);
    // Set before web.start(), since a process gets its environment when it is started.
    setenv("QUARN_VCSD_STARTUP", "2", 1);
    // Guests may log in where there is no password file.
    setenv("QUARN_ALLOW_GUEST", "1", 1);
    work = rig.root + "/work";
    std::filesystem::create_directories(work);
    auto text = [](int) { return issue_text(); };
    // Both issues start from identical archives, Info files and panes, so the two benchmarks
    // change equal data.
    for (const char *issue : {Web_issue, Client_issue}) {
      if (!qnbench::build_sfile(group + "/Archive", issue, 1, text))
        return;
      qnbench::write_text(group + "/Info/" + issue, info_form("Low"));
      for (int pane = 1; pane <= 2; pane++)
        qnbench::write_text(group + "/Latest/" + issue + "." + std::to_string(pane), pane == 1 ? problem() : "not yet\n");
    }
    if (!web.start())
      return;
    port = web.port;
    cookie = web.guest_session("bench_web_submit");
    ok = !cookie.empty();
  }

  // One modification as the issue's form sends it; whether the list that
  // follows came.
  bool post_modification(const char *priority)
  {
    // %7ETEXT1%7E is ~TEXT1~ and a plus stands for a space. The first post names version 1.1, the
    // second 1.2.
    const std::string body = std::string("Zcmd=modissue&issue_name=") + encoded(Web_issue) +
                             "&latest_version=1." + std::to_string(web_version) +
                             "&Title=the+printer+jams&State=New&Priority=" + priority +
                             "&%7ETEXT1%7E=" + encoded(problem()) + "&%7ETEXT2%7E=not+yet";
    const std::string answer = qnbench::http_post(port, "/cgi-bin/IssueVantik", body, cookie, 60000);
    // Success is judged by the heading of the list page, so an error page delivered normally still
    // counts as a failure.
    if (answer.find(" in list</H3>") == std::string::npos) {
      fprintf(stderr, "bench_web_submit: the modification failed:\n%s\n", answer.substr(0, 3000).c_str());
      return false;
    }
    // Advanced only after a success, to stay in step with the archive.
    web_version++;
    return true;
  }
};

// Built on the first call, which both benchmarks make before their timed loop, so starting the
// servers is not measured.
Rig &bench_rig()
{
  static Rig r;
  return r;
}

void BM_WebModificationThroughLighttpd(benchmark::State &state)
{
  Rig &r = bench_rig();
  if (!r.ok) {
    state.SkipWithError("the servers, their daemons, CSSC or lighttpd did not serve");
    return;
  }
  // Incremented before use, so the priorities run Medium, High, Low, Medium. The issue starts at
  // Low, so even the first round is a real change.
  int round = 0;
  for (auto _ : state)
    if (!r.post_modification(Priorities[++round % 3])) {
      state.SkipWithError("the web modification failed");
      return;
    }
}
// Real time is needed because the work happens in other processes, whose CPU time this one does
// not see.
BENCHMARK(BM_WebModificationThroughLighttpd)->Iterations(Rounds)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_quarn_modify_issue(benchmark::State &state)
{
  Rig &r = bench_rig();
  if (!r.ok) {
    state.SkipWithError("the servers, their daemons, CSSC or lighttpd did not serve");
    return;
  }
  int round = 0;
  for (auto _ : state) {
    const std::string pair = std::string("Priority:") + Priorities[++round % 3];
    // The 13 selects Client_issue and must change with it. Each iteration includes starting and
    // ending the client process.
    if (quiet({qnbench::programs_dir() + "/quarn", "-c", "modify_issue", "-f", "13", "-a", pair}, r.work) != 0) {
      state.SkipWithError("quarn -c modify_issue failed");
      return;
    }
  }
}
BENCHMARK(BM_quarn_modify_issue)->Iterations(Rounds)->Unit(benchmark::kMillisecond)->UseRealTime();

// The names must match the registered ones exactly, with the suffixes that Iterations and
// UseRealTime add.
QN_BENCH_RATIO("one modification posted through lighttpd / one quarn -c modify_issue run (aim <= 1.5)",
               "BM_WebModificationThroughLighttpd/iterations:100/real_time",
               "BM_quarn_modify_issue/iterations:100/real_time");

} // namespace

QN_BENCH_MAIN();
