#ifndef TOOL_AGENT_RIG_H
#define TOOL_AGENT_RIG_H

// The rig of the tool-agent tests: the real server with its login manager
// and daemons on a CSSC store, the test process as the GUI that borrows a
// daemon and starts its agent, recording scripts, and CSSC's own view of the
// store.


#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "agent_peer.h"
#include "server_rig.h"

namespace agenttest {

// A script that appends one line per run to $RECORD:
//   <its name>|<QUARN_ACTION>|<arg>|<arg>...[|att=<text of $ATTACH>][|mode=<mode of $1>]
// (the mode when $SHOW_MODE is set and $1 is a file)
// then spoils $ATTACH (when set) and exits with the number in
// $RECORD.exit.<its name> (0 without that file).
inline const char *recorder_script()
{
  return "#!/bin/sh\n"
         "n=$(basename \"$0\")\n"
         "{ printf '%s|%s' \"$n\" \"$QUARN_ACTION\"\n"
         "  for a in \"$@\"; do printf '|%s' \"$a\"; done\n"
         "  if [ -n \"$ATTACH\" ]; then printf '|att=%s' \"$(cat \"$ATTACH\" 2>/dev/null)\"; fi\n"
         "  if [ -n \"$SHOW_MODE\" ] && [ -f \"$1\" ]; then printf '|mode=%s' \"$(stat -c %a \"$1\")\"; fi\n"
         "  echo; } >> \"$RECORD\"\n"
         "if [ -n \"$ATTACH\" ] && [ -f \"$ATTACH\" ]; then echo \"spoiled by $n\" > \"$ATTACH\"; fi\n"
         "code=$(cat \"$RECORD.exit.$n\" 2>/dev/null)\n"
         "exit ${code:-0}\n";
}

// The lines a recorder wrote (and the file emptied).
inline std::vector<std::string> take_lines(const std::string &record)
{
  std::vector<std::string> out;
  if (!qntest::file_exists(record))
    return out;
  std::istringstream in(qntest::read_file(record));
  std::string line;
  while (std::getline(in, line))
    out.push_back(line);
  unlink(record.c_str());
  return out;
}

using qntest::cssc_dir;

// The s-file of an item of a group.
inline std::string sfile(const std::string &universe, const std::string &group, const std::string &item)
{
  std::filesystem::path p(item);
  const std::string folder = p.parent_path().string();
  return universe + "/DOMAIN_01/" + group + "/Archive/SCCS/" + (folder.empty() ? "" : folder + "/") + "s." +
         p.filename().string();
}

// prs of one data keyword for every delta, newest first ("" when none).
inline std::string prs(const std::string &sfile_path, const std::string &spec = ":I:")
{
  return qntest::run({cssc_dir() + "/prs", "-e", "-d" + spec, sfile_path}, qntest::Env(), 60000).out;
}

// The text of a version as CSSC gives it.
inline std::string sccs_text(const std::string &sfile_path, const std::string &rev = "")
{
  std::vector<std::string> argv{cssc_dir() + "/get", "-p", "-k"};
  if (!rev.empty())
    argv.push_back("-r" + rev);
  argv.push_back(sfile_path);
  return qntest::run(argv, qntest::Env(), 60000).out;
}

// A GUI of the server that has borrowed a daemon: its port, or -1.
inline int borrow_daemon(qntest::WireClient &gui, qntest::ServerRig &rig, const std::string &program)
{
  if (!gui.open(rig.server_port()) || gui.identify(qntest::identity(program, getpid(), "tester")) <= 0)
    return -1;
  int port = -1;
  std::string addr;
  if (gui.request(REQ_VCS_DAEMON) != 0 || gui.recv_num(&port) != 0 || gui.recv_string(&addr) != 0)
    return -1;
  return port;
}

// A record naming the daemon on loopback, with its group and an answer.
inline qn_request_t tool_request(int32_t action, const std::string &group, const std::string &filename, int port)
{
  qn_request_t r = make_request(action, filename);
  r.response = 1;
  r.vcsd_port = port;
  snprintf(r.vcsd_ip, sizeof r.vcsd_ip, "%s", "127.0.0.1");
  snprintf(r.group, sizeof r.group, "%s", group.c_str());
  return r;
}

} // namespace agenttest

#endif
