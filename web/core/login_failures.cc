// The count of failed web logins per browser address and user, kept in a
// file of the web working directory that each run reads and rewrites under
// a lock, and the waits it makes.
#include "login_failures.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "login_throttle.h"
#include "qn_diag.h"
#include "replacement_file.h"

namespace {

const char File_name[] = "login_failures";
// A count without a failure this long is forgotten.
const time_t Forget_after = 15 * 60;
// The file keeps the addresses and users that failed last.
const size_t Max_entries = 1000;

struct entry_t {
  std::string address, user;
  int failures = 0;
  time_t last = 0;
};

std::string file_path()
{
  const char *dir = getenv("QN_VK_TMP");
  return std::string(dir != nullptr && *dir != '\0' ? dir : ".") + "/" + File_name;
}

// A field of the file, and of a log line: no tab, line end or other control
// character, and not longer than a name needs to be.
std::string field(const std::string &text)
{
  std::string out;
  for (char c : text.substr(0, 64))
    out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  return out.empty() ? "-" : out;
}

// The whole of a run's read and rewrite of the file, one run at a time.
class FileLock {
 public:
  FileLock()
  {
    fd_ = open((file_path() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660);
    if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
      close(fd_);
      fd_ = -1;
    }
    if (fd_ < 0)
      eprintf("IssueVantik: the failed logins cannot be counted in %s: %s\n", file_path().c_str(), strerror(errno));
  }
  ~FileLock()
  {
    if (fd_ >= 0)
      close(fd_);
  }
  FileLock(const FileLock &) = delete;
  FileLock &operator=(const FileLock &) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The counts of the file still remembered at now; a line that does not
// read as one is left out.
std::vector<entry_t> load(time_t now)
{
  std::vector<entry_t> out;
  FILE *fp = fopen(file_path().c_str(), "re");
  if (fp == nullptr)
    return out;
  char line[512];
  while (fgets(line, sizeof line, fp) != nullptr) {
    char address[80], user[80];
    int failures = 0;
    long long last = 0;
    if (sscanf(line, "%79[^\t]\t%79[^\t]\t%d\t%lld", address, user, &failures, &last) != 4 || failures <= 0)
      continue;
    if (now - static_cast<time_t>(last) > Forget_after)
      continue;
    out.push_back({address, user, failures, static_cast<time_t>(last)});
  }
  fclose(fp);
  return out;
}

void store(std::vector<entry_t> &entries)
{
  if (entries.size() > Max_entries) {
    std::sort(entries.begin(), entries.end(), [](const entry_t &a, const entry_t &b) { return a.last > b.last; });
    entries.resize(Max_entries);
  }
  std::string text;
  for (const entry_t &e : entries)
    text += e.address + "\t" + e.user + "\t" + std::to_string(e.failures) + "\t" + std::to_string(e.last) + "\n";
  const std::string path = file_path();
  ReplacementFile out(path.c_str(), 0);
  if (!out.open() || !out.write(text.data(), text.size()) || !out.commit())
    eprintf("IssueVantik: the failed logins cannot be written to %s\n", path.c_str());
}

std::vector<entry_t>::iterator find(std::vector<entry_t> &entries, const std::string &address,
                                    const std::string &user)
{
  return std::find_if(entries.begin(), entries.end(),
                      [&](const entry_t &e) { return e.address == address && e.user == user; });
}

// Waits the seconds out; the run has nothing else to do meanwhile.
void pause(time_t seconds)
{
  if (seconds > LOGIN_WAIT_MAX)
    seconds = LOGIN_WAIT_MAX;
  timespec left{seconds, 0};
  while (left.tv_sec > 0 && nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

} // namespace

void web_login_wait_turn(const std::string &address, const std::string &user)
{
  time_t ready = 0;
  const time_t now = time(nullptr);
  {
    FileLock lock;
    if (!lock.held())
      return;
    std::vector<entry_t> entries = load(now);
    auto at = find(entries, field(address), field(user));
    if (at != entries.end())
      ready = at->last + login_failure_wait(at->failures);
  }
  if (ready > now)
    pause(ready - now);
}

void web_login_note(const std::string &address, const std::string &user, bool failed)
{
  const std::string a = field(address), u = field(user);
  const time_t now = time(nullptr);
  int failures = 1;
  {
    FileLock lock;
    if (lock.held()) {
      std::vector<entry_t> entries = load(now);
      auto at = find(entries, a, u);
      if (!failed) {
        if (at == entries.end())
          return;
        entries.erase(at);
      } else if (at != entries.end()) {
        failures = ++at->failures;
        at->last = now;
      } else {
        entries.push_back({a, u, 1, now});
      }
      store(entries);
    }
  }
  if (!failed)
    return;
  const int wait = login_failure_wait(failures);
  eprintf("IssueVantik: failed login %d for user [%s] from [%s]; the answer waits %d s\n", failures, u.c_str(),
          a.c_str(), wait);
  pause(wait);
}
