// `quarn info` with 1,000 registered clients: the whole command, process
// start included, should cost at most three times a small client process
// that only fetches the same list from the login manager (GIMME_CLIENTS).
#include "bench_ratio.h"
#include "lm_bench_rig.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "client_server.h"
#include "installation_key.h"
#include "qn_dirs.h"
#include "qn_lm_connect.h"

namespace {

using namespace qnbench;

// The baseline takes a fetched list as complete only if it holds more than this number of entries.
const int Clients = 1000;
const char Fetch_only[] = "--fetch-clients";

// The baseline client: connect and identify as the client library does,
// fetch the list, leave.
int fetch_clients(int port)
{
  // Each failing step has its own exit status, 1 to 4, which is all the parent gets to see, since
  // run_quiet throws the output away.
  if (qn_dir_prep() != 0)
    return 1;
  char *reason = nullptr;
  int r = connect_lm("Issues", "127.0.0.1", port, &reason);
  free(reason);
  if (r != 0)
    return 2;
  char **list = nullptr;
  int32_t count = 0;
  r = send_request(lm_socket(), request_t{GIMME_CLIENTS, 0, 0, 0});
  if (r == 0)
    r = qn_recv_string_array(lm_socket(), &list, &count);
  // This runs after a failed request too, when the list is still null.
  qn_free_string_array(list);
  disconnect_lm();
  // With 1,000 registered clients, a count of 1,000 gives 4 and 1,001 gives 0, so a short list
  // can't pass as a fast fetch.
  return r != 0 ? 3 : count > Clients ? 0 : 4;
}

// The connection becomes a central server's, which registers its clients
// with the login manager: it subscribes as one, announces a listener that
// greets the login manager's check as a server would, and proves itself.
bool become_server(Peer &p)
{
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port in the zeroed address is 0, so the kernel picks a free one; getsockname writes it
  // back into the address for the announcement below.
  if (bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(listener, 4) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    close(listener);
    return false;
  }
  const std::string universe = getenv("QUARN_UNIVERSE_DIR");
  const std::string id = "benchhost " + universe + " qn_server " + std::to_string(getpid()) + " v5.4 0";
  info_type_t nature;
  int32_t answer = -1, extra = 0;
  // The first number must be 0 for the subscription to count; the second is read only to take it
  // off the stream before the next exchange.
  bool ok = send_request(p.sock, request_t{SUBSCRIBE, 0, 0, 0}) == 0 && qn_send_string(p.sock, id.c_str()) == 0 &&
            qn_recv_num(p.sock, &nature, &answer) == 0 && answer == 0 &&
            qn_recv_num(p.sock, &nature, &extra) == 0;
  ok = ok && send_request(p.sock, request_t{SET_DB_SERVER_INFO, 0, 0, 0}) == 0 &&
       qn_send_null_string(p.sock, universe.c_str()) == 0 && qn_send_null_string(p.sock, "127.0.0.1") == 0 &&
       qn_send_num(p.sock, DATA_RESPONSE, ntohs(a.sin_port)) == 0 && qn_send_num(p.sock, DATA_RESPONSE, 0) == 0 &&
       qn_send_num(p.sock, DATA_RESPONSE, 0) == 0;
  // It proves itself with the installation key the login manager made.
  qn_installation_key key;
  std::string text;
  ok = ok && read_installation_key(std::string(getenv("QUARN_LICENSE_DIR")) + "/" + QN_INSTALLATION_KEY_FILE, &key,
                                   &text) == 0 &&
       prove_db_server(p.sock, key, universe.c_str(), &text) == QN_PROOF_ACCEPTED;
  if (ok) {
    // The listener was open before its port was announced, so a connection made in the meantime
    // waits in the backlog. After a failed step nothing is accepted, as this call would block.
    const int check = accept(listener, nullptr, nullptr);
    ok = check >= 0 && qn_send_num(check, WELCOME_ABOARD, check) == 0 &&
         qn_send_num(check, NUMERIC_RESPONSE, 4711) == 0;
    if (check >= 0)
      close(check);
  }
  close(listener);
  int32_t others = 0;
  // One more answered request shows that the connection still serves after the check.
  return ok && send_request(p.sock, request_t{HOW_MANY_OTHER_CLIENTS, 0, 0, 0}) == 0 &&
         qn_recv_num(p.sock, &nature, &others) == 0;
}

bool register_clients(Peer &p)
{
  if (!become_server(p))
    return false;
  info_type_t nature;
  int32_t number = 0;
  for (int i = 0; i < Clients; i++) {
    // The ids differ in their numbers but share 50 user names: client 73 is user23 with 10073 and
    // 173. All go over the one connection.
    const std::string id = "benchhost user" + std::to_string(i % 50) + " Issues " + std::to_string(10000 + i) +
                           " v5.4 0 " + std::to_string(100 + i) + " bench_server";
    // Each answer is awaited before the next id is sent, and a number of 0 or less ends the setup.
    if (send_request(p.sock, request_t{IDENTIFY, 0, 0, 0}) != 0 || qn_send_string(p.sock, id.c_str()) != 0 ||
        qn_recv_num(p.sock, &nature, &number) != 0 || number <= 0)
      return false;
  }
  return true;
}

// Runs a program with its output thrown away; its exit status.
int run_quiet(const std::string &path, const char *arg, const char *arg2 = nullptr)
{
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    // Without a second argument, the null arg2 itself ends the argument list.
    execl(path.c_str(), path.c_str(), arg, arg2, static_cast<char *>(nullptr));
    // Reached only when the exec failed; _exit keeps the child from running the exit handlers it
    // shares with the benchmark.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by a signal has no exit status and is reported as 128, which callers count as
  // failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

Peer Lm;
bool Ready = false;

bool ready(benchmark::State &state)
{
  // Only a success is remembered, so the setup isn't timed and the second benchmark reuses the
  // first one's login manager.
  if (!Ready) {
    Ready = start_lm(Lm) && register_clients(Lm);
    if (!Ready)
      state.SkipWithError("login manager did not start or refused the clients");
  }
  return Ready;
}

void BM_QuarnInfo(benchmark::State &state)
{
  if (!ready(state))
    return;
  const std::string quarn = self_dir() + "/../bin/quarn";
  for (auto _ : state)
    if (run_quiet(quarn, "info") != 0) {
      state.SkipWithError("quarn info failed");
      break;
    }
}
// The work happens in child processes, so wall time is what counts.
BENCHMARK(BM_QuarnInfo)->Iterations(30)->UseRealTime();

void BM_FetchClientsProcess(benchmark::State &state)
{
  if (!ready(state))
    return;
  // The baseline is this same program run anew, so it pays for a process start as the command
  // does; the binary must keep this name.
  const std::string self = self_dir() + "/bench_quarn_info";
  const std::string port = std::to_string(Lm.port);
  for (auto _ : state)
    if (int r = run_quiet(self, Fetch_only, port.c_str())) {
      state.SkipWithError(("the list fetch failed: " + std::to_string(r)).c_str());
      break;
    }
}
BENCHMARK(BM_FetchClientsProcess)->Iterations(30)->UseRealTime();

} // namespace

// The names must match the registrations above, including the 30 iterations and the real time
// suffix.
QN_BENCH_RATIO("quarn info / one client-list fetch", "BM_QuarnInfo/iterations:30/real_time",
               "BM_FetchClientsProcess/iterations:30/real_time");

int main(int argc, char **argv)
{
  // This comes before the benchmark run, so that a baseline child fetches the list and leaves
  // without starting a login manager of its own.
  if (argc == 3 && strcmp(argv[1], Fetch_only) == 0)
    return fetch_clients(atoi(argv[2]));
  int r = qnbench::run_benchmarks(argc, argv);
  // Both benchmarks share this login manager, so it is stopped only after all have run.
  stop(Lm);
  return r;
}
