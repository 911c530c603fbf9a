#ifndef QN_BENCH_QUARN_CLI_RIG_H
#define QN_BENCH_QUARN_CLI_RIG_H

// The frame of the command-line client's version benchmarks: the real login
// manager and server over a group "alpha" whose store runs the build's
// qn_sccs, a work folder the client runs in and a folder for CSSC's own
// runs beside it.

#include "cssc_bench.h"
#include "server_bench_rig.h"

#include <filesystem>
#include <string>
#include <vector>

namespace qnbench {

struct QuarnCliRig {
  ServerBenchRig rig;
  std::string group, work, raw;

  QuarnCliRig()
  {
    group = rig.make_group("alpha");
    rig.use_store_sccs();
    work = rig.root + "/work";
    raw = rig.root + "/raw";
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(raw);
  }

  // The login manager and the server, up and greeting; false when not.
  bool start()
  {
    if (!rig.start_lm() || !rig.start_server())
      return false;
    const int server = rig.wait_greeting();
    if (server < 0)
      return false;
    close(server);
    return true;
  }

  // quarn with args in the work folder, its output thrown away; its exit
  // status.
  int quarn(const std::vector<std::string> &args)
  {
    std::vector<std::string> all{programs_dir() + "/quarn"};
    all.insert(all.end(), args.begin(), args.end());
    return quiet(all, work);
  }
};

} // namespace qnbench

#endif
