// IssueVantik: run by the web server once per HTTP request as a CGI program.
// This entry reads the request and hands it to the page entry vk_main.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "cgi_limits.h"
#include "cgi_output.h"
#include "cgi_request.h"
#include "vk_startup.h"

namespace {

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
  cgiLimitCpu();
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
    } else if (parsed == CGI_PARSE_TIMED_OUT) {
      fprintf(stderr, "%s: the request body did not come whole within %d seconds; the request is dropped\n",
              VK_PROGRAM_NAME, CGI_BODY_WAIT_SECONDS);
      cgiPutStatus(408, "Request Timeout");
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
