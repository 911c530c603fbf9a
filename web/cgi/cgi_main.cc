// IssueVantik: run by the web server once per HTTP request as a CGI program.
// This entry reads the request and hands it to the page entry vk_main.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "cgi_output.h"
#include "cgi_request.h"
#include "vk_startup.h"

namespace {

// Processor seconds a run may use: no page needs more, and a regular
// expression of a user's filter must not hold the host.
const rlim_t Cpu_seconds = 20;

void limit_cpu()
{
  struct rlimit lim;
  if (getrlimit(RLIMIT_CPU, &lim) != 0)
    return;
  if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur > Cpu_seconds)
    lim.rlim_cur = Cpu_seconds;
  if (lim.rlim_max == RLIM_INFINITY || lim.rlim_max > Cpu_seconds + 1)
    lim.rlim_max = Cpu_seconds + 1;
  if (lim.rlim_cur > lim.rlim_max)
    lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_CPU, &lim);
}

// A run that ends early (exit) still leaves a whole header block.
void end_response()
{
  cgiEndHeaders();
  fflush(cgiOutput);
}

// The response ends here: the web server sees the end of the output and
// answers the browser while this process winds down.
void close_output()
{
  end_response();
  fclose(stdout);
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0 && null != STDOUT_FILENO) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  cgiOutput = nullptr;
}

} // namespace

int main(int argc, char **argv)
{
  limit_cpu();
  cgiInitHexValues();
  cgiReadEnvironment();
  cgiFields = nullptr;
  cgiInput = stdin;
  cgiOutput = stdout;
  cgiRestoredRequest = 0;
  atexit(end_response);

  int parsed = cgiParseRequest();
  if (parsed != CGI_PARSE_OK) {
    cgiFreeFields();
    if (parsed == CGI_PARSE_TOO_LARGE) {
      cgiPutStatus(413, "Content Too Large");
      cgiEndHeaders();
    }
    return VK_EXIT_FATAL;
  }

  int status = vk_main(argc, argv);
  cgiFreeFields();
  close_output();
  sleep(1);
  return status;
}
