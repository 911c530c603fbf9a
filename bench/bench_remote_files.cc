// Whole work files of 100 MB between a GUI and the real issues_kid on
// loopback (put_file_remote, get_file_remote) against a plain TCP copy of
// the same bytes in the same direction, measured in the same run: a child
// process stands for the agent's side, reads or writes the file with plain
// read() and write(), and the bytes cross with send() and recv().
#include "agent_bench_rig.h"
#include "bench_ratio.h"
#include "loopback_link.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client_server.h"
#include "qn_file.h"
#include "qn_remote_files.h"
#include "sock_transfer.h"

namespace {

const size_t File_size = 100u * 1000u * 1000u;
const size_t Buffer_size = 1 << 20;

// A private installation for the agent, the 100 MB file on the "agent"
// side and a directory for the "GUI" side. Removed at exit.
struct Fixture : qnbench::AgentInstallation {
  std::string file, agent_dir, gui_dir;

  Fixture() : AgentInstallation("qnbench_files", {"/agent", "/gui"})
  {
    agent_dir = root + "/agent";
    gui_dir = root + "/gui";
    file = root + "/data.bin";
    ok = ok && qnbench::write_pattern_file(file, File_size, Buffer_size);
  }
};

Fixture &fixture()
{
  static Fixture f;
  return f;
}

long file_size(const std::string &path)
{
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The real agent, with send buffering on both sides as the GUI has it, its
// connection the process's agent socket.
struct Agent : qnbench::BenchAgent {
  Agent() : BenchAgent(BUFFER_HERE | AS_KID_SOCKET) {}

  // One answered request: everything before it has been served, the
  // uploaded file written and closed.
  bool answered()
  {
    request_t req{};
    req.nature = GET_ENVIRONMENT;
    char *value = nullptr;
    bool ok = send_request(sock, req) == 0 && qn_send_null_string(sock, "QUARN_TMP") == 0 &&
              qn_recv_null_string(sock, &value) == 0;
    free(value);
    return ok;
  }
};

void BM_PutFileRemote(benchmark::State &state)
{
  Fixture &f = fixture();
  Agent agent;
  if (!f.ok || agent.sock < 0) {
    state.SkipWithError("no agent");
    return;
  }
  const std::string remote = f.agent_dir + "/put.copy";
  for (auto _ : state) {
    if (put_file_remote(f.file.c_str(), remote.c_str(), 1) != 0 || !agent.answered() ||
        file_size(remote) != static_cast<long>(File_size)) {
      state.SkipWithError("put_file_remote failed");
      break;
    }
    unlink(remote.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(File_size));
}
BENCHMARK(BM_PutFileRemote)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetFileRemote(benchmark::State &state)
{
  Fixture &f = fixture();
  Agent agent;
  if (!f.ok || agent.sock < 0) {
    state.SkipWithError("no agent");
    return;
  }
  const std::string local = f.gui_dir + "/get.copy";
  for (auto _ : state) {
    if (get_file_remote(local.c_str(), f.file.c_str(), 1) != 0 || file_size(local) != static_cast<long>(File_size)) {
      state.SkipWithError("get_file_remote failed");
      break;
    }
    unlink(local.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(File_size));
}
BENCHMARK(BM_GetFileRemote)->Unit(benchmark::kMillisecond)->UseRealTime();

// The plain copies. The child reads a command byte: 'u' receives the file
// into the agent directory and answers one byte when it is written and
// closed; 'd' sends the file.
void plain_agent(int s, const Fixture &f)
{
  std::vector<char> buf(Buffer_size);
  const std::string copy = f.agent_dir + "/plain.copy";
  char cmd;
  while (recv(s, &cmd, 1, 0) == 1) {
    if (cmd == 'u') {
      int fd = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      size_t got = 0;
      while (got < File_size) {
        ssize_t n = recv(s, buf.data(), std::min(buf.size(), File_size - got), 0);
        if (n <= 0 || write(fd, buf.data(), static_cast<size_t>(n)) != n)
          _exit(1);
        got += static_cast<size_t>(n);
      }
      close(fd);
      unlink(copy.c_str());
      if (!qnbench::raw_send(s, "k", 1))
        _exit(1);
    } else if (cmd == 'd') {
      int fd = open(f.file.c_str(), O_RDONLY);
      ssize_t n;
      while (fd >= 0 && (n = read(fd, buf.data(), buf.size())) > 0)
        if (!qnbench::raw_send(s, buf.data(), static_cast<size_t>(n)))
          _exit(1);
      if (fd >= 0)
        close(fd);
    }
  }
}

void BM_PlainTcpUpload(benchmark::State &state)
{
  Fixture &f = fixture();
  qnbench::LoopbackLink link([&f](int s) { plain_agent(s, f); });
  if (!f.ok || link.sock < 0) {
    state.SkipWithError("no loopback");
    return;
  }
  std::vector<char> buf(Buffer_size);
  for (auto _ : state) {
    int fd = open(f.file.c_str(), O_RDONLY);
    bool ok = fd >= 0 && qnbench::raw_send(link.sock, "u", 1);
    ssize_t n;
    while (ok && (n = read(fd, buf.data(), buf.size())) > 0)
      ok = qnbench::raw_send(link.sock, buf.data(), static_cast<size_t>(n));
    if (fd >= 0)
      close(fd);
    char ack;
    if (!ok || !qnbench::raw_recv(link.sock, &ack, 1)) {
      state.SkipWithError("plain upload failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(File_size));
}
BENCHMARK(BM_PlainTcpUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainTcpDownload(benchmark::State &state)
{
  Fixture &f = fixture();
  qnbench::LoopbackLink link([&f](int s) { plain_agent(s, f); });
  if (!f.ok || link.sock < 0) {
    state.SkipWithError("no loopback");
    return;
  }
  std::vector<char> buf(Buffer_size);
  const std::string copy = f.gui_dir + "/plain.copy";
  for (auto _ : state) {
    int fd = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = fd >= 0 && qnbench::raw_send(link.sock, "d", 1);
    size_t got = 0;
    while (ok && got < File_size) {
      ssize_t n = recv(link.sock, buf.data(), std::min(buf.size(), File_size - got), 0);
      ok = n > 0 && write(fd, buf.data(), static_cast<size_t>(n)) == n;
      got += n > 0 ? static_cast<size_t>(n) : 0;
    }
    if (fd >= 0)
      ok = close(fd) == 0 && ok;
    unlink(copy.c_str());
    if (!ok) {
      state.SkipWithError("plain download failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(File_size));
}
BENCHMARK(BM_PlainTcpDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

QN_BENCH_RATE_RATIO("put_file_remote / plain TCP upload, 100 MB over loopback", "BM_PutFileRemote/real_time",
                    "BM_PlainTcpUpload/real_time");
QN_BENCH_RATE_RATIO("get_file_remote / plain TCP download, 100 MB over loopback", "BM_GetFileRemote/real_time",
                    "BM_PlainTcpDownload/real_time");

QN_BENCH_MAIN()
