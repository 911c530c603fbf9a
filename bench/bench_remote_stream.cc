// Reading a 100 MB file through a remote stream of the qn file layer (the
// real issues_kid on loopback streams it into a local copy, which the caller
// then reads) against a plain TCP copy of the same bytes: a child reads the
// file and sends it with send(), this side receives it into a local file.
#include "bench_ratio.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libgen.h>
#include <limits.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "client_server.h"
#include "qn_diag.h"
#include "qn_file.h"
#include "sock_transfer.h"

namespace {

const size_t File_size = 100u * 1000u * 1000u;
const size_t Buffer_size = 1 << 20;

// A private installation for the agent, the 100 MB file, and the directory
// the local copies go to. Removed at exit.
struct Fixture {
  std::string root, file, copies;
  bool ok = false;

  Fixture()
  {
    char tmpl[] = "/tmp/qnbench_remote.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
      return;
    root = tmpl;
    for (const char *d : {"/home", "/home/bin", "/home/scripts", "/universe", "/license", "/tmp", "/copies"})
      mkdir((root + d).c_str(), 0700);
    setenv("QUARN_HOME", (root + "/home").c_str(), 1);
    setenv("QUARN_UNIVERSE_DIR", (root + "/universe").c_str(), 1);
    setenv("QUARN_LICENSE_DIR", (root + "/license").c_str(), 1);
    setenv("QUARN_TMP", (root + "/tmp").c_str(), 1);
    copies = root + "/copies";
    setenv("TMPDIR", copies.c_str(), 1);
    file = root + "/data.bin";
    FILE *fp = fopen(file.c_str(), "wb");
    if (fp == nullptr)
      return;
    std::vector<char> block(Buffer_size);
    for (size_t i = 0; i < block.size(); i++)
      block[i] = static_cast<char>((i * 131) ^ (i >> 9));
    for (size_t done = 0; done < File_size; done += block.size())
      fwrite(block.data(), 1, std::min(block.size(), File_size - done), fp);
    ok = fclose(fp) == 0;
  }
  ~Fixture()
  {
    std::error_code ec;
    if (!root.empty())
      std::filesystem::remove_all(root, ec);
  }
};

Fixture &fixture()
{
  static Fixture f;
  return f;
}

// A loopback listener on a port the kernel picks; the port through *port.
int listen_loopback(int *port)
{
  int ls = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (ls < 0 || bind(ls, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(ls, 1) != 0 ||
      getsockname(ls, reinterpret_cast<sockaddr *>(&a), &len) != 0)
    return -1;
  *port = ntohs(a.sin_port);
  return ls;
}

int accept_within(int ls, int ms)
{
  pollfd p{ls, POLLIN, 0};
  int s = poll(&p, 1, ms) == 1 ? accept(ls, nullptr, nullptr) : -1;
  close(ls);
  if (s >= 0) {
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return s;
}

std::string agent_program()
{
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    return "issues_kid";
  self[n] = '\0';
  return std::string(dirname(dirname(self))) + "/bin/issues_kid";
}

// The real agent, connected and past the handshake, with send buffering on
// both sides as the GUI has it.
struct Agent {
  pid_t pid = -1;
  int sock = -1;

  Agent()
  {
    int port = 0;
    int ls = listen_loopback(&port);
    if (ls < 0)
      return;
    std::string prog = agent_program();
    std::string port_word = std::to_string(port);
    pid = fork();
    if (pid == 0) {
      close(ls);
      execl(prog.c_str(), prog.c_str(), "127.0.0.1", port_word.c_str(), getenv("QUARN_UNIVERSE_DIR"), "0",
            "127.0.0.1", static_cast<char *>(nullptr));
      _exit(127);
    }
    sock = accept_within(ls, 20000);
    info_type_t nature;
    int32_t agent_pid = 0;
    if (sock < 0 || qn_recv_num(sock, &nature, &agent_pid) != 0 ||
        qn_send_num(sock, NUMERIC_RESPONSE, getpid()) != 0) {
      sock = -1;
      return;
    }
    request_t req{};
    req.nature = BUFFER_DATA_REQ;
    send_request(sock, req);
    buffer_send_data_enable();
    set_kid_socket(sock);
  }
  ~Agent()
  {
    buffer_send_data_disable();
    set_kid_socket(0);
    if (sock >= 0)
      close(sock);
    if (pid > 0)
      waitpid(pid, nullptr, 0);
  }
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
