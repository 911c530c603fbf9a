// Reading a 100 MB file through a remote stream of the qn file layer (the
// real issues_kid on loopback streams it into a local copy, which the caller
// then reads) against a plain TCP copy of the same bytes: a child reads the
// file and sends it with send(), this side receives it into a local file.
#include "agent_bench_rig.h"
#include "bench_ratio.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client_server.h"
#include "qn_diag.h"
#include "qn_file.h"
#include "sock_transfer.h"

namespace {

const size_t File_size = 100u * 1000u * 1000u;
const size_t Buffer_size = 1 << 20;

using qnbench::accept_within;
using qnbench::listen_loopback;

// A private installation for the agent, the 100 MB file, and the directory
// the local copies go to. Removed at exit.
struct Fixture : qnbench::AgentInstallation {
  std::string file, copies;

  Fixture() : AgentInstallation("qnbench_remote", {"/copies"})
  {
    copies = root + "/copies";
    setenv("TMPDIR", copies.c_str(), 1);
    file = root + "/data.bin";
    ok = ok && qnbench::write_pattern_file(file, File_size, Buffer_size);
  }
};

Fixture &fixture()
{
  static Fixture f;
  return f;
}

// The real agent, with send buffering on both sides as the GUI has it, its
// connection the process's agent socket.
struct Agent : qnbench::BenchAgent {
  Agent() : BenchAgent(BUFFER_HERE | AS_KID_SOCKET) {}
};

void BM_RemoteStreamRead(benchmark::State &state)
{
  Fixture &f = fixture();
  Agent agent;
  if (!f.ok || agent.sock < 0) {
    state.SkipWithError("no agent");
    return;
  }
  std::vector<char> buf(Buffer_size);
  for (auto _ : state) {
    FILE *fp = qn_fopen(f.file.c_str(), "rb", QN_MODE_REMOTE);
    size_t total = 0, n;
    while (fp != nullptr && (n = qn_fread(buf.data(), 1, buf.size(), fp, QN_MODE_REMOTE)) > 0)
      total += n;
    if (fp == nullptr || qn_fclose(fp, QN_MODE_REMOTE) != 0 || total != File_size) {
      state.SkipWithError("remote read failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(File_size));
}
BENCHMARK(BM_RemoteStreamRead)->Unit(benchmark::kMillisecond);

// The sending child: per 'g' it sends the whole file.
[[noreturn]] void file_sender(int s, const std::string &path)
{
  std::vector<char> buf(Buffer_size);
  char cmd;
  while (recv(s, &cmd, 1, 0) == 1 && cmd == 'g') {
    int fd = open(path.c_str(), O_RDONLY);
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buf.data(), buf.size())) > 0)
      for (ssize_t at = 0; at < n;) {
        ssize_t w = send(s, buf.data() + at, static_cast<size_t>(n - at), MSG_NOSIGNAL);
        if (w <= 0)
          _exit(1);
        at += w;
      }
    if (fd >= 0)
      close(fd);
  }
  _exit(0);
}

void BM_PlainTcpCopy(benchmark::State &state)
{
  Fixture &f = fixture();
  int port = 0;
  int ls = listen_loopback(&port);
  if (!f.ok || ls < 0) {
    state.SkipWithError("no loopback");
    return;
  }
  pid_t child = fork();
  if (child == 0) {
    close(ls);
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
      _exit(1);
    file_sender(s, f.file);
  }
  int sock = accept_within(ls, 20000);
  std::vector<char> buf(Buffer_size);
  std::string copy = f.copies + "/plain.copy";
  for (auto _ : state) {
    FILE *out = fopen(copy.c_str(), "wb");
    bool ok = out != nullptr && sock >= 0 && send(sock, "g", 1, 0) == 1;
    size_t total = 0;
    while (ok && total < File_size) {
      ssize_t n = recv(sock, buf.data(), std::min(buf.size(), File_size - total), MSG_WAITALL);
      ok = n > 0 && fwrite(buf.data(), 1, static_cast<size_t>(n), out) == static_cast<size_t>(n);
      total += n > 0 ? static_cast<size_t>(n) : 0;
    }
    if (out != nullptr)
      ok = fclose(out) == 0 && ok;
    unlink(copy.c_str());
    if (!ok) {
      state.SkipWithError("plain copy failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(File_size));
  if (sock >= 0)
    close(sock);
  waitpid(child, nullptr, 0);
}
BENCHMARK(BM_PlainTcpCopy)->Unit(benchmark::kMillisecond);

} // namespace

QN_BENCH_RATE_RATIO("remote stream read / plain TCP copy, 100 MB over loopback", "BM_RemoteStreamRead",
                    "BM_PlainTcpCopy");

int main(int argc, char **argv)
{
  // Every read of this program goes through the agent.
  qn_install_remote_layer();
  return qnbench::run_benchmarks(argc, argv);
}
