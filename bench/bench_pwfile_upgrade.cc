// pwfile_upgrade converting an old password file of 1,000 users should cost
// at most 1.1 times a plain loop that runs `quarn upgrade_password_file`
// 1,000 times with the same values, against the same login manager.
#include "bench_ratio.h"
#include "lm_bench_rig.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "passwd_file.h"
#include "passwd_upgrade.h"
#include "qn_cipher.h"

namespace {

using namespace qnbench;

// The first benchmark to run starts one login manager and encodes the users into Old_file, the
// image of an old password file; both benchmarks then share them. Each run clears the current
// files outside the timing, moves the users across by the converter or by one command each, and
// fails unless the login manager's file ends up with exactly 1,000 records. The login manager is
// stopped once the benchmarks are over.
const int Users = 1000;
const char Key[] = "5a4b3c2d1e0f9788";

// Both sides build their users here, so they carry the same values. Fields not set stay zero, and
// the password ends in i % 10: users 2 and 12 share one.
old_pwd_entry_t user(int i)
{
  old_pwd_entry_t e{};
  snprintf(e.user, sizeof e.user, "benchuser%d", i);
  snprintf(e.password, sizeof e.password, "Bench1!pass%d", i % 10);
  snprintf(e.group, sizeof e.group, "staff");
  e.aging = 30;
  return e;
}

// Runs a program with the text on its standard input and its output thrown
// away; its exit status.
int run_with_input(const std::vector<std::string> &args, const std::string &input)
{
  int p[2];
  if (pipe(p) != 0)
    return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(p[0], STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    // A copy of the write end left open in the child would keep its standard input from ever
    // reaching its end.
    close(p[0]);
    close(p[1]);
    exec_args(args);
  }
  close(p[0]);
  const bool written = write(p[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
  close(p[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal and a write that fell short both give -1, which no exit status can
  // equal.
  return written && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Peer Lm;
bool Ready = false;
std::string Old_file;

bool ready(benchmark::State &state)
{
  if (!Ready) {
    Ready = start_lm(Lm, [](const std::string &dir) {
      setenv("QUARN_CIPHER_KEY", Key, 1);
      std::error_code ec;
      fs::create_symlink(self_dir() + "/../bin/quarn", dir + "/home/bin/quarn", ec);
      BLOWFISH_KEY key;
      if (ec || credential_key(&key) != 0)
        return false;
      for (int i = 0; i < Users; i++) {
        unsigned char rec[OLD_PWD_RECORD_SIZE];
        const old_pwd_entry_t e = user(i);
        if (encode_old_pwd_entry(&key, &e, rec) != 0)
          return false;
        Old_file.append(reinterpret_cast<const char *>(rec), sizeof rec);
      }
      return true;
    });
    if (!Ready)
      state.SkipWithError("login manager did not start");
  }
  return Ready;
}

std::string license_file(const char *name)
{
  return Lm.dir + "/license/" + name;
}

// Each run starts from the same state: no current password file, and the
// old one under its own name for the converter (the loop needs none).
bool fresh_files(const char *old_name)
{
  std::error_code ec;
  fs::remove(license_file("qn_pwd_file"), ec);
  fs::remove(license_file("qn_pwd_file.old"), ec);
  if (old_name == nullptr)
    return true;
  FILE *fp = fopen(license_file(old_name).c_str(), "wb");
  const bool ok = fp != nullptr && fwrite(Old_file.data(), 1, Old_file.size(), fp) == Old_file.size();
  if (fp != nullptr)
    fclose(fp);
  // The mode goes to 0 only once the contents are written; the next run can still remove the file,
  // as that depends on the directory's permissions.
  return ok && chmod(license_file(old_name).c_str(), 0) == 0;
}

// How many users the login manager's file holds.
size_t users_stored()
{
  std::error_code ec;
  // A missing file counts as 0 users, and the division drops an incomplete record at the end.
  const auto size = fs::file_size(license_file("qn_pwd_file"), ec);
  return ec ? 0 : static_cast<size_t>(size) / QN_PASSWD_RECORD_SIZE;
}

void BM_PwfileUpgrade(benchmark::State &state)
{
  if (!ready(state))
    return;
  const std::string answers = "Y\n" + Lm.dir + "/license\n" + Lm.dir + "/home/bin\nY\n";
  for (auto _ : state) {
    state.PauseTiming();
    const bool prepared = fresh_files("qn_pwd_file");
    state.ResumeTiming();
    if (!prepared || run_with_input({self_dir() + "/../bin/pwfile_upgrade"}, answers) != 0) {
      state.SkipWithError("the conversion failed");
      break;
    }
    if (users_stored() != static_cast<size_t>(Users)) {
      state.SkipWithError("the login manager did not get every user");
      break;
    }
  }
}
// Real time, because the work is done in other processes and this one's CPU time would leave it
// out.
BENCHMARK(BM_PwfileUpgrade)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_QuarnLoop(benchmark::State &state)
{
  if (!ready(state))
    return;
  const std::string quarn = Lm.dir + "/home/bin/quarn";
  for (auto _ : state) {
    state.PauseTiming();
    const bool prepared = fresh_files(nullptr);
    state.ResumeTiming();
    if (!prepared) {
      state.SkipWithError("the files could not be prepared");
      break;
    }
    for (int i = 0; i < Users; i++) {
      const old_pwd_entry_t e = user(i);
      // The password goes in on standard input and the other values as arguments. Exit statuses
      // are not checked here; a user that did not get through shows in the count after the loop.
      run_with_input({quarn, "upgrade_password_file", e.user, e.group, std::to_string(e.aging),
                      std::to_string(e.lock), std::to_string(e.must_change), std::to_string(e.expiration)},
                     std::string(e.password) + "\n");
    }
    if (users_stored() != static_cast<size_t>(Users)) {
      state.SkipWithError("the login manager did not get every user");
      break;
    }
  }
}
BENCHMARK(BM_QuarnLoop)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

QN_BENCH_RATIO("pwfile_upgrade of 1,000 users / 1,000 quarn upgrade_password_file runs",
               "BM_PwfileUpgrade/iterations:1/real_time", "BM_QuarnLoop/iterations:1/real_time");

int main(int argc, char **argv)
{
  int r = qnbench::run_benchmarks(argc, argv);
  stop(Lm);
  return r;
}
