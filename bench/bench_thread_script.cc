// Writing the build script of a 5,000-file thread with a rules file (quarn
// -c thread) against what it cannot do without: fetching the thread's text
// (quarn -c get -z) and the file group's whole item list (GIMME_SINCE from
// time 0), in the same run, one of each in turn. Time against time.
#include "bench_library_client.h"
#include "bench_ratio.h"
#include "bench_turns.h"
#include "cssc_bench.h"
#include "server_bench_rig.h"

#include <fcntl.h>
#include <sys/wait.h>

#include "client_server.h"
#include "qn_connect.h"
#include "qn_errors.h"
#include "qn_group_kinds.h"
#include "qn_server_conn.h"
#include "qn_session.h"
#include "summary_netform.h"

namespace {

using qnbench::quiet;

const int Files = 5000;
// The files lie in folders of 100.
const int Folders = Files / 100;

std::string name_of(int i)
{
  char buf[32];
  // In sort-key order, as a thread file holds its lines.
  snprintf(buf, sizeof buf, "d%02d/f%04d.c", i / 100, i);
  return buf;
}

std::string info_text(int id, int platform)
{
  return "LATEST_VERSION\t1.1\nLAST_MODIFIED\t1700000000\tx\nTIME_CHECKED_IN\t1700000000\tx\nCHECKSUM\t0\n"
         "FILE_ID\t\t" +
         std::to_string(id) +
         "\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t0\n"
         "EXPAND_KEYWORDS\t1\nATTRIBUTE\tPlatform\t\t" +
         (platform == 0 ? std::string("linux") : platform == 1 ? "solaris" : "aix") + "\n";
}

// The file group alpha of Files files (Info files and ids), its threads
// group with thread T pinning every file, and the rules file.
struct Rig {
  qnbench::ServerBenchRig rig;
  std::string work;
  attr_desc_t **attr = nullptr;
  int num_attr = 0;
  bool ok = false;
  Rig()
  {
    const std::string g = rig.make_group("alpha");
    const std::string t = rig.make_group("alpha##Threads");
    qnbench::write_text(g + "/Tables/Attributes", "ONE_OF_MANY\tPlatform\tlinux,solaris,aix\n");
    qnbench::write_text(t + "/Tables/Thread_rules",
                        "Platform:\ncase linux: src/linux\ncase solaris: src/solaris\ndefault: src/#Platform#\n");
    std::filesystem::create_symlink(qnbench::programs_dir() + "/qn_sccs", rig.home + "/bin/qn_sccs");
    qnbench::write_text(rig.home + "/scripts/qn_vcs", "#!/bin/sh\nprintf '%s\\n' \"$QUARN_HOME/bin/qn_sccs\"\n",
                        0755);
    work = rig.root + "/work";
    std::filesystem::create_directories(work);
    // Every file has its archive, as in a real group.
    const std::string seed = rig.root + "/seed.c";
    qnbench::write_text(seed, "int x;\n");
    const std::string first = rig.root + "/s.seed.c";
    if (quiet({"/usr/bin/sccs", "admin", "-i" + seed, first}, work) != 0)
      return;
    std::string mapping, thread;
    for (int i = 0; i < Files; i++) {
      const std::string name = name_of(i);
      qnbench::write_text(g + "/Info/" + name, info_text(i + 1, i % 3));
      const std::string sfile = g + "/Archive/SCCS/" + name.substr(0, name.find('/')) + "/s." +
                                name.substr(name.find('/') + 1);
      std::filesystem::create_directories(std::filesystem::path(sfile).parent_path());
      std::filesystem::copy_file(first, sfile);
      char id[16];
      snprintf(id, sizeof id, "%09d", i + 1);
      mapping += std::string(id) + "\talpha\t" + name + "\n";
      thread += "+\t" + name + "\t1.1\t0\t" + std::to_string(i + 1) + "\n";
    }
    qnbench::write_text(rig.universe + "/Mapping", mapping);
    const std::string text = rig.root + "/T";
    qnbench::write_text(text, thread);
    std::filesystem::create_directories(t + "/Archive/SCCS");
    if (quiet({"/usr/bin/sccs", "admin", "-i" + text, t + "/Archive/SCCS/s.T"}, work) != 0)
      return;
    qnbench::write_text(t + "/Info/T", info_text(0, 0).substr(0, info_text(0, 0).find("ATTRIBUTE")));
    if (!rig.start_lm() || !rig.start_server())
      return;
    // A client of its own for the item list.
    ok = qnbench::join_group(rig, "quarn", "alpha", &attr, &num_attr);
  }
};

Rig &bench_rig()
{
  static Rig r;
  return r;
}

// What the script cannot do without: the thread's text and the whole item
// list. A failure text, or "".
std::string fetch_inputs(Rig &r)
{
  if (quiet({qnbench::programs_dir() + "/quarn", "-c", "get", "-f", "T", "-g", "alpha##Threads", "-z"}, r.work) != 0)
    return "quarn -c get -z failed";
  file_summary_t **items = nullptr;
  int num = 0;
  if (qn_get_summary_array_since(r.attr, &items, &num, 0, 0) != 0)
    return "GIMME_SINCE failed";
  // Every planted file and folder is listed, or the rules lookups read
  // the Info files from disk and the figure means nothing.
  int files = 0, folders = 0;
  for (int i = 0; i < num; i++)
    (items[i]->is_dir ? folders : files)++;
  qn_free_summary_array(r.attr, items);
  if (files != Files || folders != Folders) {
    fprintf(stderr, "GIMME_SINCE listed %d files and %d folders of the %d and %d planted\n", files, folders, Files,
            Folders);
    return "the server does not list every planted item";
  }
  return "";
}

std::string thread_script(Rig &r)
{
  if (quiet({qnbench::programs_dir() + "/quarn", "-c", "thread", "-f", "T", "-g", "alpha", "-d", r.work}, r.work) !=
          0 ||
      !std::filesystem::exists(r.work + "/qn_build_T_v1.1"))
    return "quarn -c thread failed";
  return "";
}

// The script and its inputs in turns (bench_turns.h): each round one of
// each, the side that goes first changing every round; made once, by the
// benchmark that runs first.
const int Rounds = 10;

const qnbench::ProgramClientTurns &turns()
{
  Rig &r = bench_rig();
  static const qnbench::ProgramClientTurns t =
      qnbench::timed_turns_when(r.ok, "the server did not serve", Rounds,
                                [&r](bool script, int) { return script ? thread_script(r) : fetch_inputs(r); });
  return t;
}

void BM_thread_script(benchmark::State &state)
{
  qnbench::report_recorded_side(state, turns().program, turns().failed);
}
BENCHMARK(BM_thread_script)->Iterations(Rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_fetch_inputs(benchmark::State &state)
{
  qnbench::report_recorded_side(state, turns().client, turns().failed);
}
BENCHMARK(BM_fetch_inputs)->Iterations(Rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

QN_BENCH_RATIO("quarn -c thread of a 5,000-file thread with rules / quarn -c get -z of it plus the group's "
               "GIMME_SINCE (aim <= 2)",
               "BM_thread_script/iterations:10/manual_time", "BM_fetch_inputs/iterations:10/manual_time");

} // namespace

QN_BENCH_MAIN();
