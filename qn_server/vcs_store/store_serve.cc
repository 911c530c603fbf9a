// The serving mode: layout sub-commands and settle read from standard input and run
// one after another in this one process, each with its output appended to
// the file its request names, as if it had been run with ">>file 2>&1".
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qn_write_whole.h"
#include "vcs_store.h"

namespace {

const char Greeting[] = "qn_sccs serve 1\n";
// A request larger than this is no request of ours.
const size_t Max_request = 64 * 1024;

const char *const Served[] = {"ren", "ren_folder", "rmdir", "mv", "cp", "settle"};

// Standard input, read in blocks.
struct input {
  char buf[4096];
  size_t at = 0, end = 0;
  // One byte: 1, 0 at the end of input, -1 on an error.
  int next(char *c)
  {
    while (at == end) {
      ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return n == 0 ? 0 : -1;
      at = 0;
      end = static_cast<size_t>(n);
    }
    *c = buf[at++];
    return 1;
  }
};

// Reads one request: the output file, the number of arguments and the
// arguments, each ended by a NUL byte. 1 read, 0 at a clean end of input,
// -1 on a broken request.
int read_request(input &in, std::vector<std::string> &texts)
{
  texts.clear();
  std::string text;
  size_t total = 0, want = 2;
  bool counted = false;
  while (texts.size() < want) {
    char c;
    int got = in.next(&c);
    if (got <= 0)
      return got == 0 && texts.empty() && text.empty() ? 0 : -1;
    if (++total > Max_request)
      return -1;
    if (c != '\0') {
      text += c;
      continue;
    }
    texts.push_back(text);
    text.clear();
    if (!counted && texts.size() == 2) {
      counted = true;
      char *stop = nullptr;
      unsigned long n = strtoul(texts[1].c_str(), &stop, 10);
      if (texts[1].empty() || *stop != '\0' || n == 0 || n > 64)
        return -1;
      texts.pop_back();
      want = 1 + n;
    }
  }
  return 1;
}

// The sub-command of an argument list: the first argument that is no
// option or option value.
const char *sub_command_of(const std::vector<std::string> &args)
{
  for (size_t i = 0; i < args.size(); i++) {
    if (args[i] == "-k" || args[i] == "-o")
      continue;
    if (!args[i].empty() && args[i][0] == '-') {
      i++;
      continue;
    }
    return args[i].c_str();
  }
  return "";
}

bool served(const char *sub)
{
  for (const char *s : Served)
    if (strcmp(s, sub) == 0)
      return true;
  return false;
}

// Runs one request with standard output and error going to its file.
int run_request(const std::vector<std::string> &texts, int quiet_fd)
{
  int out = open(texts[0].c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  dup2(out >= 0 ? out : quiet_fd, STDOUT_FILENO);
  dup2(out >= 0 ? out : quiet_fd, STDERR_FILENO);
  if (out >= 0)
    close(out);
  std::vector<std::string> args(texts.begin() + 1, texts.end());
  int status;
  const char *sub = sub_command_of(args);
  if (!served(sub)) {
    fprintf(stderr, "qn_sccs: sub-command '%s' is not served; run it on its own\n", sub);
    status = STORE_FAILED;
  } else {
    std::vector<char *> argv;
    static char program[] = "qn_sccs";
    argv.push_back(program);
    for (std::string &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    status = run_sub_command(static_cast<int>(argv.size()) - 1, argv.data());
  }
  fflush(stdout);
  fflush(stderr);
  dup2(quiet_fd, STDOUT_FILENO);
  dup2(quiet_fd, STDERR_FILENO);
  return status;
}

} // namespace

int store_serve()
{
  // Answers go to the caller's end; nothing a command prints may reach it.
  const int answer_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  const int quiet_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (answer_fd < 0 || quiet_fd < 0)
    return STORE_FAILED;
  dup2(quiet_fd, STDOUT_FILENO);
  if (!qn_write_whole(answer_fd, Greeting, sizeof Greeting - 1))
    return STORE_FAILED;
  input in;
  std::vector<std::string> texts;
  for (;;) {
    int got = read_request(in, texts);
    if (got == 0)
      return STORE_OK;
    if (got < 0 || texts.size() < 2)
      return STORE_FAILED;
    int status = run_request(texts, quiet_fd);
    const std::string answer = std::to_string(status) + "\n";
    if (!qn_write_whole(answer_fd, answer.data(), answer.size()))
      return STORE_FAILED;
  }
}
