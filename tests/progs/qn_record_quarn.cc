// Test program: stands in for the command-line client that pwfile_upgrade
// runs. Each run appends one line to the file named by QN_RECORD_FILE: its
// arguments after argument 0, each in brackets, then "stdin=" and the whole
// of its standard input in brackets, a newline in it shown as "\n". Ends
// with 0.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
  std::string line;
  for (int i = 1; i < argc; i++)
    line += std::string("[") + argv[i] + "] ";
  std::string input;
  char buf[512];
  ssize_t n;
  while ((n = read(STDIN_FILENO, buf, sizeof buf)) > 0)
    input.append(buf, static_cast<size_t>(n));
  line += "stdin=[";
  for (char c : input)
    line += c == '\n' ? std::string("\\n") : std::string(1, c);
  line += "]\n";
  const char *path = getenv("QN_RECORD_FILE");
  const int fd = path != nullptr ? open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644) : -1;
  if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    return 1;
  close(fd);
  return 0;
}
