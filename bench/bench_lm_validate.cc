// VALIDATE_USER reads the whole password file for every request. Against a
// file of 1,000 users it should keep at least a tenth of the rate of
// GET_PWD_MODE, a request that touches no file, on the same connection.
#include "bench_ratio.h"
#include "bench_turns.h"
#include "lm_bench_rig.h"

#include <cstring>
#include <string>

#include "client_server.h"
#include "passwd_file.h"
#include "qn_cipher.h"
#include "qn_dirs.h"
#include "qn_passwd.h"

namespace {

using namespace qnbench;

const int Users = 1000;
const int Round_trips = 2000;
const char Password[] = "Bench1!pass";

// The last user of the file, so that a search walks all of it.
std::string last_user()
{
  return "benchuser" + std::to_string(Users - 1);
}

bool write_users(const std::string &)
{
  setenv("QUARN_CIPHER_KEY", "a1b2c3d4e5f60718", 1);
  if (qn_dir_prep() != 0)
    return false;
  passwd_list_t *list = nullptr;
  for (int i = 0; i < Users; i++) {
    passwd_t e;
    set_entry(&e, ("benchuser" + std::to_string(i)).c_str(), Password, "staff", 0, 0, 0, 0);
    append_passwd_entry(&list, &e);
  }
  int r = store_passwd_file(list);
  free_passwd_list(&list);
  return r == 0;
}

// One login manager for both requests, on one connection.
Peer The_lm;
bool Lm_started = false;

Peer &lm()
{
  if (!Lm_started) {
    Lm_started = true;
    if (!start_lm(The_lm, write_users)) {
      stop(The_lm);
      The_lm = Peer();
    }
  }
  return The_lm;
}

void scrambled_field(const std::string &text, char *out)
{
  memset(out, 0, 17);
  memcpy(out, text.data(), text.size() < 16 ? text.size() : 16);
  encrypt_socket_data(out, static_cast<int>(strnlen(out, 16)));
}

bool validate(int sock)
{
  char user[17], passwd[17];
  scrambled_field(last_user(), user);
  scrambled_field(Password, passwd);
  info_type_t nature;
  int32_t result = -1;
  return send_request(sock, request_t{VALIDATE_USER, 0, 0, 0}) == 0 && qn_send_string(sock, user) == 0 &&
         qn_send_string(sock, passwd) == 0 && qn_recv_num(sock, &nature, &result) == 0 && result == USER_PWD_VALID;
}

bool get_pwd_mode(int sock)
{
  info_type_t nature;
  int32_t mode = -1;
  return send_request(sock, request_t{GET_PWD_MODE, 0, 0, 0}) == 0 && qn_recv_num(sock, &nature, &mode) == 0 &&
         mode == USE_QN_PASSWD;
}

// The two requests take turns on the connection (bench_turns.h): Rounds
// blocks each, made once by the benchmark that runs first.
const int Rounds = 20;

const qnbench::ProgramClientTurns &turns()
{
  static qnbench::ProgramClientTurns t = [] {
    Peer &p = lm();
    if (p.sock < 0) {
      qnbench::ProgramClientTurns failed;
      failed.failed = "login manager did not start";
      return failed;
    }
    return qnbench::round_trips_in_turns(
        Rounds, Round_trips / Rounds, [&p](bool measured) { return measured ? validate(p.sock) : get_pwd_mode(p.sock); },
        "a round trip failed");
  }();
  return t;
}

void BM_ValidateUser(benchmark::State &state)
{
  qnbench::report_recorded_side(state, turns().program, turns().failed);
}
BENCHMARK(BM_ValidateUser)->Iterations(Rounds)->UseManualTime();

void BM_GetPwdMode(benchmark::State &state)
{
  qnbench::report_recorded_side(state, turns().client, turns().failed);
}
BENCHMARK(BM_GetPwdMode)->Iterations(Rounds)->UseManualTime();

} // namespace

QN_BENCH_RATE_RATIO("VALIDATE_USER (1,000 users) / GET_PWD_MODE round trips",
                    "BM_ValidateUser/iterations:20/manual_time", "BM_GetPwdMode/iterations:20/manual_time");

int main(int argc, char **argv)
{
  int r = qnbench::run_benchmarks(argc, argv);
  if (Lm_started)
    stop(The_lm);
  return r;
}
