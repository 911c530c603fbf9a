// Whole work files of 100 MB between a GUI and the real issues_kid on
// loopback (put_file_remote, get_file_remote) against a plain TCP copy of
// the same bytes in the same direction, measured in the same run: a child
// process stands for the agent's side, reads or writes the file with plain
// read() and write(), and the bytes cross with send() and recv().
#include "bench_ratio.h"
#include "loopback_link.h"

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
#include "qn_file.h"
#include "qn_remote_files.h"
#include "sock_transfer.h"

namespace {

const size_t File_size = 100u * 1000u * 1000u;
const size_t Buffer_size = 1 << 20;

// A private installation for the agent, the 100 MB file on the "agent"
// side and a directory for the "GUI" side. Removed at exit.
struct Fixture {
  std::string root, file, agent_dir, gui_dir;
  bool ok = false;

  Fixture()
  {
    char tmpl[] = "/tmp/qnbench_files.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
      return;
    root = tmpl;
    for (const char *d : {"/home", "/home/bin", "/home/scripts", "/universe", "/license", "/tmp", "/agent", "/gui"})
      mkdir((root + d).c_str(), 0700);
    setenv("QUARN_HOME", (root + "/home").c_str(), 1);
    setenv("QUARN_UNIVERSE_DIR", (root + "/universe").c_str(), 1);
    setenv("QUARN_LICENSE_DIR", (root + "/license").c_str(), 1);
    setenv("QUARN_TMP", (root + "/tmp").c_str(), 1);
    agent_dir = root + "/agent";
    gui_dir = root + "/gui";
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

long file_size(const std::string &path)
{
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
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
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (ls < 0 || bind(ls, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(ls, 1) != 0 ||
        getsockname(ls, reinterpret_cast<sockaddr *>(&a), &len) != 0)
      return;
    std::string prog = agent_program();
    std::string port_word = std::to_string(ntohs(a.sin_port));
    pid = fork();
    if (pid == 0) {
      close(ls);
      execl(prog.c_str(), prog.c_str(), "127.0.0.1", port_word.c_str(), getenv("QUARN_UNIVERSE_DIR"), "0",
            "127.0.0.1", static_cast<char *>(nullptr));
      _exit(127);
    }
    pollfd p{ls, POLLIN, 0};
    int s = poll(&p, 1, 20000) == 1 ? accept(ls, nullptr, nullptr) : -1;
    close(ls);
    info_type_t nature;
    int32_t agent_pid = 0;
    if (s < 0 || qn_recv_num(s, &nature, &agent_pid) != 0 || qn_send_num(s, NUMERIC_RESPONSE, getpid()) != 0) {
      if (s >= 0)
        close(s);
      return;
    }
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    request_t req{};
    req.nature = BUFFER_DATA_REQ;
    send_request(s, req);
    buffer_send_data_enable();
    set_kid_socket(s);
    sock = s;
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
