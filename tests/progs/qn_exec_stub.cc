// Test program: stands in for the central server that qn_exec starts. It
// records how it was started into "stub_record" in the directory above its
// own (its installation), written whole through a temporary file:
//   exe <its own executable>      pid <n>
//   arg <argument>                one line per argument after argument 0
//   uid <real> <effective> <saved>, gid the same, groups <supplementary...>
//   env <NAME=value>              one line per entry, in order
//   fd <n>                        one line per open descriptor above 2
// and then does what "stub_mode" there says: "exit <n>" ends with status n,
// "stop" stops itself with SIGSTOP, "wait" waits for a signal.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

std::string own_installation()
{
  char buf[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe(buf, n > 0 ? static_cast<size_t>(n) : 0);
  std::string bin = exe.substr(0, exe.rfind('/'));
  return bin.substr(0, bin.rfind('/'));
}

std::vector<int> open_descriptors()
{
  std::vector<int> fds;
  DIR *d = opendir("/proc/self/fd");
  if (d == nullptr)
    return fds;
  const int own = dirfd(d);
  while (dirent *e = readdir(d)) {
    if (e->d_name[0] == '.')
      continue;
    const int fd = atoi(e->d_name);
    if (fd > 2 && fd != own)
      fds.push_back(fd);
  }
  closedir(d);
  return fds;
}

} // namespace

int main(int argc, char **argv)
{
  const std::vector<int> fds = open_descriptors();
  const std::string home = own_installation();
  std::ostringstream out;
  char exe[PATH_MAX] = {};
  if (readlink("/proc/self/exe", exe, sizeof exe - 1) < 0)
    exe[0] = '\0';
  out << "exe " << exe << "\npid " << getpid() << "\n";
  for (int i = 1; i < argc; i++)
    out << "arg " << argv[i] << "\n";
  uid_t ru, eu, su;
  gid_t rg, eg, sg;
  getresuid(&ru, &eu, &su);
  getresgid(&rg, &eg, &sg);
  out << "uid " << ru << " " << eu << " " << su << "\ngid " << rg << " " << eg << " " << sg << "\ngroups";
  gid_t groups[256];
  const int n = getgroups(256, groups);
  for (int i = 0; i < n; i++)
    out << " " << groups[i];
  out << "\n";
  for (char **e = environ; *e != nullptr; e++)
    out << "env " << *e << "\n";
  for (int fd : fds)
    out << "fd " << fd << "\n";

  const std::string record = home + "/stub_record";
  const std::string tmp = record + ".tmp";
  {
    std::ofstream f(tmp, std::ios::trunc);
    f << out.str();
    if (!f.flush())
      return 120;
  }
  if (rename(tmp.c_str(), record.c_str()) != 0)
    return 121;

  std::string mode;
  std::ifstream m(home + "/stub_mode");
  std::getline(m, mode);
  if (mode.rfind("exit ", 0) == 0)
    return atoi(mode.c_str() + 5);
  if (mode == "stop") {
    raise(SIGSTOP);
    return 0;
  }
  if (mode == "wait")
    for (;;)
      pause();
  return 0;
}
