// Writing an access list of 2,000 entries through the daemon's editor
// (ADMIN_PUT_ACCESS_LIST: the entries received, the backup copy, the new
// file written beside the old one, flushed and renamed over it, the lists
// reloaded) should take at most about twice as long as writing the same
// lines with write, fsync and rename. The editor runs in this process on
// one end of a socket pair for a tool user proved at the real login
// manager; a child started once plays the tool on the other.
#include "bench_ratio.h"
#include "bench_turns.h"
#include "lm_bench_rig.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access_lists.h"
#include "client_server.h"
#include "passwd_file.h"
#include "qn_dirs.h"
#include "qn_passwd.h"
#include "table_editors.h"
#include "tool_user.h"

namespace {

using namespace qnbench;

const int Entries = 2000;
const char User[] = "benchadmin";
const char Password[] = "Bench1!pass";

// The operations in turn: a site's list names real ones, which the reload
// after the write takes in.
std::string operation(int i)
{
  static int count = 0;
  while (count == 0 && Valid_op[count].name != nullptr)
    while (Valid_op[count].name != nullptr)
      count++;
  return Valid_op[i % count].name;
}
std::string who(int i)
{
  return "alice bob carol %dev" + std::to_string(i % 17);
}

bool write_user(const std::string &)
{
  setenv("QUARN_CIPHER_KEY", "a1b2c3d4e5f60718", 1);
  if (qn_dir_prep() != 0)
    return false;
  passwd_list_t *list = nullptr;
  passwd_t e;
  set_entry(&e, User, Password, "admins", 0, 0, 0, 0);
  append_passwd_entry(&list, &e);
  const int r = store_passwd_file(list);
  free_passwd_list(&list);
  return r == 0;
}

struct Rig {
  Peer lm;
  std::string tables;
  bool ok = false;

  Rig()
  {
    if (!start_lm(lm, write_user))
      return;
    const std::string universe = getenv("QUARN_UNIVERSE_DIR");
    tables = universe + "/Tables";
    fs::create_directories(tables);
    fs::create_directories(universe + "/DOMAIN_01");
    FILE *roles = fopen((tables + "/Roles").c_str(), "w");
    if (roles == nullptr)
      return;
    fprintf(roles, "QUARN_ADMIN %s\n", User);
    fclose(roles);
    int input[2];
    if (pipe(input) != 0)
      return;
    const std::string lines = std::string(User) + "\n" + Password + "\n";
    const bool written = write(input[1], lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
    close(input[1]);
    const bool read = written && read_tool_credentials(input[0], 1000) == 0;
    close(input[0]);
    ok = read && prove_tool_user("127.0.0.1", lm.port) == 0 && qn_dir_prep() == 0;
  }
  ~Rig() { stop(lm); }
};

Rig &rig()
{
  static Rig r;
  return r;
}

void put_item(std::string *out, info_type_t nature, int32_t num, const std::string *text = nullptr)
{
  unsigned char wire[INFO_WIRE_SIZE];
  const info_t item{nature, num, 0};
  encode_info(&item, wire);
  out->append(reinterpret_cast<const char *>(wire), sizeof wire);
  if (text != nullptr)
    out->append(text->c_str(), text->size() + 1);
}

// The entries' items as a tool sends them, in one buffer: the same bytes as
// item by item, without a system call for each.
std::string entry_items()
{
  std::string out;
  put_item(&out, DATA_RESPONSE, Entries);
  for (int i = 0; i < Entries; i++) {
    const std::string op = operation(i), list = who(i);
    put_item(&out, STRING_RESPONSE, static_cast<int32_t>(op.size() + 1), &op);
    put_item(&out, STRING_RESPONSE, static_cast<int32_t>(list.size() + 1), &list);
  }
  return out;
}

// The tool's side of one request: the request's items, then the answers.
// True when the editor answered 1 twice.
bool tool_exchange(int s, const std::string &entries)
{
  int bad = qn_send_null_string(s, nullptr) | qn_send_null_string(s, "");
  info_type_t nature;
  int32_t ready = 0, done = 0;
  bad |= qn_recv_num(s, &nature, &ready);
  if (bad == 0 && ready == 1) {
    for (size_t sent = 0; bad == 0 && sent < entries.size();) {
      const ssize_t n = send(s, entries.data() + sent, entries.size() - sent, MSG_NOSIGNAL);
      bad |= n <= 0;
      sent += n > 0 ? static_cast<size_t>(n) : 0;
    }
    bad |= qn_recv_num(s, &nature, &done);
  }
  return bad == 0 && ready == 1 && done == 1;
}

// The tool: a process started once, as a real tool is already running
// when it sends its request (a fork per request would time the fork and
// the copies of this process's pages it causes). It takes each request's
// socket over its control socket and answers with one byte, '1' when the
// exchange went as it should.
class Tool {
public:
  Tool() = default;
  Tool(const Tool &) = delete;
  Tool &operator=(const Tool &) = delete;
  ~Tool()
  {
    if (ctl_ >= 0)
      close(ctl_);
    if (pid_ > 0)
      waitpid(pid_, nullptr, 0);
  }

  bool start(const std::string &entries)
  {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
      return false;
    pid_ = fork();
    if (pid_ < 0)
      return false;
    if (pid_ == 0) {
      close(pair[0]);
      serve(pair[1], entries);
    }
    close(pair[1]);
    ctl_ = pair[0];
    return true;
  }

  // Hands the tool its end of a request; false when it cannot be handed.
  bool hand(int s)
  {
    char byte = 'r';
    iovec iov{&byte, 1};
    alignas(cmsghdr) char room[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = room;
    msg.msg_controllen = sizeof room;
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(c), &s, sizeof(int));
    return sendmsg(ctl_, &msg, MSG_NOSIGNAL) == 1;
  }

  // The tool's verdict on the request it was handed last.
  bool verdict()
  {
    char byte = 0;
    return read(ctl_, &byte, 1) == 1 && byte == '1';
  }

private:
  [[noreturn]] static void serve(int ctl, const std::string &entries)
  {
    for (;;) {
      char byte = 0;
      iovec iov{&byte, 1};
      alignas(cmsghdr) char room[CMSG_SPACE(sizeof(int))] = {};
      msghdr msg{};
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = room;
      msg.msg_controllen = sizeof room;
      if (recvmsg(ctl, &msg, 0) != 1)
        _exit(0);
      cmsghdr *c = CMSG_FIRSTHDR(&msg);
      if (c == nullptr || c->cmsg_type != SCM_RIGHTS)
        _exit(1);
      int s = -1;
      memcpy(&s, CMSG_DATA(c), sizeof(int));
      const char answer = tool_exchange(s, entries) ? '1' : '0';
      close(s);
      if (write(ctl, &answer, 1) != 1)
        _exit(1);
    }
  }

  pid_t pid_ = -1;
  int ctl_ = -1;
};

bool put_access_list()
{
  static const std::string entries = entry_items();
  static Tool tool;
  static const bool started = tool.start(entries);
  int pair[2];
  if (!started || socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
    return false;
  const bool handed = tool.hand(pair[1]);
  close(pair[1]);
  const int ret = handed ? admin_put_access_list(pair[0]) : -1;
  close(pair[0]);
  return handed && tool.verdict() && ret == 0;
}

// The same lines written with write, fsync and rename.
bool write_fsync_rename(const Rig &r)
{
  const std::string path = r.tables + "/Access_list.plain", tmp = path + ".new";
  std::string text;
  for (int i = 0; i < Entries; i++)
    text += operation(i) + "\t" + who(i) + "\n";
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                  fsync(fd) == 0;
  if (fd >= 0)
    close(fd);
  return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

// The two sides in turns, each round timing one update through the editor
// and one plain write, the side that goes first changing every round. Both
// sides' times come from the same stretch of time: a burst of the shared
// disk's write-back, which can make a flush take many times as long, weighs
// on both alike, which two runs one after the other cannot promise. The
// rounds are made once, by whichever benchmark runs first; the other
// reports its side.
constexpr int Rounds = 50;

struct Turns {
  std::vector<double> put, plain;
  std::string failed;
};

double seconds_since(std::chrono::steady_clock::time_point from)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

const Turns &turns()
{
  static Turns t;
  static bool made = false;
  if (made)
    return t;
  made = true;
  Rig &r = rig();
  if (!r.ok) {
    t.failed = "no proved tool user";
    return t;
  }
  for (int round = 0; round < Rounds; round++) {
    for (const bool put_side : {round % 2 == 0, round % 2 != 0}) {
      const auto from = std::chrono::steady_clock::now();
      if (put_side) {
        if (!put_access_list()) {
          t.failed = "the update failed";
          return t;
        }
        t.put.push_back(seconds_since(from));
      } else {
        if (!write_fsync_rename(r)) {
          t.failed = "the plain write failed";
          return t;
        }
        t.plain.push_back(seconds_since(from));
      }
    }
  }
  return t;
}

void report_side(benchmark::State &state, const std::vector<double> Turns::*side)
{
  const Turns &t = turns();
  qnbench::report_recorded_side(state, t.*side, t.failed);
}

void BM_put_access_list(benchmark::State &state)
{
  report_side(state, &Turns::put);
}
BENCHMARK(BM_put_access_list)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Rounds);

void BM_write_fsync_rename(benchmark::State &state)
{
  report_side(state, &Turns::plain);
}
BENCHMARK(BM_write_fsync_rename)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Rounds);

QN_BENCH_RATIO("ADMIN_PUT_ACCESS_LIST of 2,000 entries vs write, fsync and rename",
               "BM_put_access_list/iterations:50/manual_time", "BM_write_fsync_rename/iterations:50/manual_time");

} // namespace

QN_BENCH_MAIN()
