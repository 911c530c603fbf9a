#ifndef DAEMON_PROGRAM_H
#define DAEMON_PROGRAM_H

// Whether server_kid can start qn_vcsd, under the test's control: the server
// runs with a PATH whose programs directory is a private copy of the build's
// (links), from which qn_vcsd can be taken away. The pool then cannot grow,
// or has no daemon at all, while everything else runs as usual.

#include <string>

#include "program_dir.h"
#include "server_rig.h"

namespace qntest {

class DaemonProgram {
 public:
  DaemonProgram(ServerRig &rig, bool startable)
      : dir_(startable ? std::vector<std::string>{} : std::vector<std::string>{"qn_vcsd"})
  {
    std::string path = dir_.path();
    std::string rest = rig.env.get("PATH");
    for (size_t at = 0; at <= rest.size();) {
      size_t colon = rest.find(':', at);
      std::string part = rest.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
      if (!part.empty() && part != bin_dir())
        path += ":" + part;
      if (colon == std::string::npos)
        break;
      at = colon + 1;
    }
    rig.env.set("PATH", path);
  }
  // From now on an order for daemons starts none.
  void take_away() { dir_.remove("qn_vcsd"); }

 private:
  ProgramDir dir_;
};

} // namespace qntest

#endif
