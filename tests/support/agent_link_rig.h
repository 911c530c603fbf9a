#ifndef AGENT_LINK_RIG_H
#define AGENT_LINK_RIG_H

// The agent link driven through its test driver (tests/progs/
// qn_agent_link_driver.cc) against the real central server with its login
// manager and daemons, with the real issues_kid or the test's fake agent
// (tests/progs/qn_fake_gui_agent.cc).

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "qn_test_support.h"
#include "server_rig.h"

namespace agentlink {

using qntest::bin;
using qntest::Env;
using qntest::read_file;

// The driver's result lines ("= " taken off), in order.
inline std::vector<std::string> results(const std::string &out)
{
  std::vector<std::string> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("= ", 0) == 0)
      lines.push_back(line.substr(2));
  return lines;
}

// How many result lines begin with the prefix.
inline size_t count_results(const std::vector<std::string> &lines, const std::string &prefix)
{
  size_t n = 0;
  for (const std::string &l : lines)
    n += l.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

// The first result line that begins with the prefix ("" when none).
inline std::string first_result(const std::vector<std::string> &lines, const std::string &prefix)
{
  for (const std::string &l : lines)
    if (l.rfind(prefix, 0) == 0)
      return l;
  return "";
}

inline size_t occurrences(const std::string &text, const std::string &what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
    n++;
  return n;
}

// The environment of a GUI of the rig's universe on loopback.
inline Env gui_env(const qntest::ServerRig &rig)
{
  Env e = rig.env;
  e.set("QUARN_ALT_CLIENT_IP_ADDR", "127.0.0.1");
  return e;
}

// A fake agent's directory and the settings that point it there.
struct FakeAgent {
  qntest::TempDir dir{"qnfake"};
  std::string file(const std::string &name) const { return dir.file(name); }
  std::string bytes() const { return read_file(file("bytes")); }
  std::string events() const { return read_file(file("events")); }
  // Its process id once it has started, else 0.
  pid_t pid() const { return qntest::file_exists(file("pid")) ? atoi(read_file(file("pid")).c_str()) : 0; }
  void set_on(Env &e, const std::string &mode) const
  {
    e.set("QN_FAKE_DIR", dir.path()).set("QN_FAKE_MODE", mode);
  }
};

// The 16 bytes of a number item and the 24 of a request header.
inline std::string number_item(uint32_t kind, uint32_t number)
{
  std::string s(16, '\0');
  for (int i = 0; i < 4; i++) {
    s[static_cast<size_t>(i)] = static_cast<char>(kind >> (24 - 8 * i));
    s[static_cast<size_t>(4 + i)] = static_cast<char>(number >> (24 - 8 * i));
  }
  return s;
}

inline std::string header(uint32_t code)
{
  return number_item(code, 0) + std::string(8, '\0');
}

// Bytes as the scrambled socket carries them: each rotated right by 2 bits.
inline std::string scrambled(const std::string &plain)
{
  std::string s = plain;
  for (char &c : s) {
    const unsigned char b = static_cast<unsigned char>(c);
    c = static_cast<char>(static_cast<unsigned char>((b >> 2) | (b << 6)));
  }
  return s;
}

// The bytes waiting unread on this host's connections whose own port is
// port and whose other end a socket of process peer holds. Connections of
// other clients of the same server (a daemon's, one that is closing) are
// passed over, and so is the listening socket, whose figure is the number
// of connections waiting to be accepted, no bytes.
inline long unread_on_port(int port, pid_t peer)
{
  struct Row {
    int local_port, remote_port;
    std::string state, inode;
    long unread;
  };
  auto port_of = [](const std::string &address) {
    const size_t colon = address.rfind(':');
    return colon == std::string::npos ? -1 : static_cast<int>(strtol(address.c_str() + colon + 1, nullptr, 16));
  };
  std::vector<Row> rows;
  std::istringstream table(read_file("/proc/net/tcp"));
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream f(line);
    std::string sl, local, remote, state, queues, timer, retr, uid, timeout, inode;
    if (!(f >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode))
      continue;
    rows.push_back({port_of(local), port_of(remote), state, inode,
                    strtol(queues.c_str() + queues.find(':') + 1, nullptr, 16)});
  }
  // The peer's own ends of its connections to the port.
  std::vector<std::string> inodes;
  std::error_code ec;
  for (const auto &fd : std::filesystem::directory_iterator("/proc/" + std::to_string(peer) + "/fd", ec)) {
    char target[64];
    const ssize_t n = readlink(fd.path().c_str(), target, sizeof target - 1);
    if (n > 9 && std::string(target, 8) == "socket:[")
      inodes.emplace_back(target + 8, static_cast<size_t>(n) - 9);
  }
  std::vector<int> peer_ports;
  for (const Row &r : rows)
    if (r.remote_port == port && std::find(inodes.begin(), inodes.end(), r.inode) != inodes.end())
      peer_ports.push_back(r.local_port);
  long total = 0;
  for (const Row &r : rows)
    if (r.local_port == port && r.state != "0A" &&
        std::find(peer_ports.begin(), peer_ports.end(), r.remote_port) != peer_ports.end())
      total += r.unread;
  return total;
}

// The words of a process's command line.
inline std::vector<std::string> cmdline(pid_t pid)
{
  std::string raw = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> words;
  size_t at = 0;
  while (at < raw.size()) {
    size_t end = raw.find('\0', at);
    if (end == std::string::npos)
      end = raw.size();
    words.push_back(raw.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

} // namespace agentlink

#endif
