/*
 * Drives a browser through a Python child process, one request and one answer at a time over two
 * pipes. start() forks the child and waits for a first, unasked answer; page steps then go through
 * call(), which writes a request and has read_answer() collect the reply. Failed steps are
 * reported by failed(), while alert_text() just returns false. When the child falls silent or
 * ends, call() stops it, and later steps fail at once because running() is false.
 */
#include "browser.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "owner_reaper.h"
#include "qn_test_support.h"

namespace qntest {

namespace {

const char Python[] = "/usr/bin/python3";

// Steady time, so a change of the wall clock cannot stretch or cut a deadline.
long long now_ms()
{
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool write_all(int fd, const std::string &data)
{
  // A pipe may take only part of a long request, so the rest is sent from where the last write
  // stopped.
  for (size_t sent = 0; sent < data.size();) {
    ssize_t n = write(fd, data.data() + sent, data.size() - sent);
    if (n <= 0)
      return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Waits at most timeout_ms for the process to end, leaving it unreaped so
// that its process group stays its own; true when it ended.
bool ended(pid_t pid, int timeout_ms)
{
  const long long end = now_ms() + timeout_ms;
  for (;;) {
    // Zeroed on each turn: with WNOHANG and a child still running, si_pid stays 0 and the loop
    // goes on. A waitid that fails counts as ended.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid)
      return true;
    if (now_ms() >= end)
      return false;
    usleep(20000);
  }
}

// Makes a step name usable as part of a file name: "type into #q" becomes "type_into__q".
std::string file_safe(const std::string &text)
{
  std::string out;
  for (char c : text)
    out += isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
  return out;
}

} // namespace

Browser::~Browser()
{
  stop();
}

bool Browser::start(int timeout_ms)
{
  int to_child[2], from_child[2];
  // Close-on-exec keeps these ends out of other programs the test starts; a stray copy of a write
  // end would hide the end of file from its reader.
  if (pipe2(to_child, O_CLOEXEC) != 0)
    return false;
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return false;
  }
  const std::string script = source_dir() + "/tests/support/browser_driver.py";
  std::vector<std::string> envs;
  for (char **e = environ; *e != nullptr; e++)
    envs.emplace_back(*e);
  envs = with_owner_mark(std::move(envs));
  // Built before the fork, so the child need not allocate memory before its exec. The pointers
  // lead into envs, which must not change from here on.
  std::vector<char *> envp;
  for (auto &s : envs)
    envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]})
      close(fd);
    error_ = "fork failed";
    return false;
  }
  if (pid == 0) {
    setpgid(0, 0);
    // The copies made by dup2 do not inherit close-on-exec, so only descriptors 0 and 1 of the
    // pipes survive the exec.
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    ::signal(SIGPIPE, SIG_DFL);
    execle(Python, Python, script.c_str(), static_cast<char *>(nullptr), envp.data());
    _exit(127);
  }
  // Set in both parent and child: whichever runs first, the group exists before stop() may signal
  // it.
  setpgid(pid, pid);
  // With the child's write end closed here, read() reports end of file once the driver's side is
  // gone.
  close(to_child[0]);
  close(from_child[1]);
  pid_ = pid;
  to_ = to_child[1];
  from_ = from_child[0];
  std::string text;
  if (!read_answer(&text, timeout_ms)) {
    error_ = "the browser did not start: " + error_;
    stop();
    return false;
  }
  return true;
}

// An answer is a line with a word and a byte count, then that many bytes: "ok 5\nhello" gives
// "hello" and true. Any word but "ok" gives false, with the bytes as error_. Bytes beyond the
// answer stay in pending_ for the next call.
bool Browser::read_answer(std::string *text, int timeout_ms)
{
  const long long end = now_ms() + timeout_ms;
  bool ok = false;
  size_t length = 0;
  bool have_line = false;
  for (;;) {
    if (!have_line) {
      size_t nl = pending_.find('\n');
      if (nl != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        char word[8] = {};
        if (sscanf(line.c_str(), "%7s %zu", word, &length) != 2) {
          error_ = "garbled answer: " + line;
          return false;
        }
        ok = strcmp(word, "ok") == 0;
        have_line = true;
      }
    }
    // A count of 0 is complete as soon as its line is read.
    if (have_line && pending_.size() >= length) {
      *text = pending_.substr(0, length);
      pending_.erase(0, length);
      if (!ok)
        error_ = *text;
      return ok;
    }
    // The limit covers the whole answer, so one that trickles in gets no fresh allowance for each
    // piece.
    int left = static_cast<int>(end - now_ms());
    pollfd p{from_, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) {
      error_ = "no answer within " + std::to_string(timeout_ms) + " ms";
      return false;
    }
    char buf[65536];
    ssize_t n = read(from_, buf, sizeof buf);
    if (n <= 0) {
      error_ = "the driver ended";
      return false;
    }
    pending_.append(buf, static_cast<size_t>(n));
  }
}

bool Browser::call(const std::string &command, const std::vector<std::string> &args, std::string *result,
                   int timeout_ms)
{
  std::string text;
  if (!running()) {
    error_ = "the browser is not running";
    return false;
  }
  // Each argument follows its byte count, so it may hold newlines: type with "#q" and "hi" is sent
  // as "type 2\n2\n#q2\nhi".
  std::string request = command + " " + std::to_string(args.size()) + "\n";
  for (const std::string &a : args)
    request += std::to_string(a.size()) + "\n" + a;
  if (!write_all(to_, request)) {
    error_ = "the driver ended";
    stop();
    return false;
  }
  // An error the driver itself reports leaves it running. After a timeout it is stopped, as a late
  // answer would be taken for the next command's.
  if (!read_answer(&text, timeout_ms)) {
    // A driver that answers nothing more is no use to the next step.
    if (error_.rfind("no answer", 0) == 0 || error_ == "the driver ended")
      stop();
    return false;
  }
  if (result != nullptr)
    *result = text;
  return true;
}

bool Browser::failed(const std::string &step)
{
  // Taking the screenshot may overwrite error_, so the step's own reason is kept and put back.
  const std::string why = error_;
  fprintf(stderr, "browser step '%s' failed: %s\n", step.c_str(), why.c_str());
  if (!keeping_ && running())
    keep_screenshot(step);
  error_ = why;
  return false;
}

bool Browser::open(const std::string &url)
{
  return call("open", {url}, nullptr) || failed("open " + url);
}

bool Browser::type(const std::string &css, const std::string &text)
{
  return call("type", {css, text}, nullptr) || failed("type into " + css);
}

bool Browser::click(const std::string &css)
{
  return call("click", {css}, nullptr) || failed("click " + css);
}

std::string Browser::dom()
{
  std::string text;
  if (!call("dom", {}, &text))
    failed("dom");
  return text;
}

std::string Browser::text(const std::string &css)
{
  std::string text;
  if (!call("text", {css}, &text))
    failed("text of " + css);
  return text;
}

// Skips failed(), so asking when no alert is open prints nothing and takes no picture.
bool Browser::alert_text(std::string *text)
{
  return call("alert", {}, text);
}

bool Browser::accept_alert()
{
  return call("accept", {}, nullptr) || failed("accept the alert");
}

bool Browser::screenshot(const std::string &png_path)
{
  return call("screenshot", {png_path}, nullptr) || failed("screenshot " + png_path);
}

bool Browser::eval(const std::string &script, std::string *value)
{
  return call("eval", {script}, value) || failed("eval " + script);
}

std::vector<Browser::Cookie> Browser::cookies()
{
  // One cookie a line, its fields separated by tabs.
  std::string text;
  std::vector<Cookie> out;
  if (!call("cookies", {}, &text)) {
    failed("cookies");
    return out;
  }
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::vector<std::string> f;
    for (size_t p = 0;;) {
      size_t tab = line.find('\t', p);
      f.push_back(line.substr(p, tab == std::string::npos ? std::string::npos : tab - p));
      if (tab == std::string::npos)
        break;
      p = tab + 1;
    }
    // A line without exactly six fields is dropped. The last two are flags: "1" then "0" means
    // HttpOnly but not secure.
    if (f.size() == 6)
      out.push_back(Cookie{f[0], f[1], f[2], f[3], f[4] == "1", f[5] == "1"});
    if (end == std::string::npos)
      break;
    at = end + 1;
  }
  return out;
}

bool Browser::click_and_wait(const std::string &css)
{
  return call("click_wait", {css}, nullptr) || failed("click and wait on " + css);
}

bool Browser::delete_cookies()
{
  return call("delete_cookies", {}, nullptr) || failed("delete_cookies");
}

std::string Browser::keep_screenshot(const std::string &step)
{
  const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = t != nullptr ? std::string(t->test_suite_name()) + "." + t->name() : "browser";
  const std::string dir = bin_dir() + "/../Testing/web-screens";
  make_dirs(dir);
  const std::string path = dir + "/" + file_safe(name) + "." + file_safe(step) + ".png";
  keeping_ = true;
  bool taken = call("screenshot", {path}, nullptr);
  keeping_ = false;
  if (!taken)
    return "";
  fprintf(stderr, "screenshot of step '%s': %s\n", step.c_str(), path.c_str());
  return path;
}

// Asks the driver to quit, closes the pipes, gives it up to 10 seconds to end, then kills its
// group. The child is reaped last: until then its number cannot be reused, so the signal cannot
// reach a stranger's group. A second call does nothing.
void Browser::stop()
{
  if (pid_ <= 0)
    return;
  if (to_ >= 0 && write_all(to_, "quit 0\n")) {
    std::string ignored;
    read_answer(&ignored, 30000);
  }
  if (to_ >= 0)
    close(to_);
  if (from_ >= 0)
    close(from_);
  to_ = from_ = -1;
  ended(pid_, 10000);
  // The driver and whatever it left in its group.
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  pending_.clear();
}

} // namespace qntest
