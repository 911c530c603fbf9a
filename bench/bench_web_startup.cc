// The web interface's start-up behind lighttpd: a GET of an unknown command
// without a session (the whole start-up: rules, Server_status, connection,
// groups, subscription, descriptors, password mode; then the answer, which
// the login gate makes the login page, framed by the shipped page files),
// timed to the end of the response, should cost at most 1.3 times a
// static-file GET of the same bytes from the same lighttpd plus a fresh
// process that makes the same start-up exchanges through the library. The
// program's closing pause must not hold the response.
#include "bench_ratio.h"
#include "web_bench_rig.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "qn_passwd.h"

namespace {

using namespace qnbench;

const char Startup_only[] = "--startup-client";
const char Unknown_command[] = "/cgi-bin/IssueVantik?Zcmd=bench";
const char Static_page[] = "/Quarn_vk_lib/page.html";

// The baseline client: what the web program exchanges with the server at
// start, through the same library calls, in a process of its own.
int startup_client()
{
  return web_startup_client("startup-client", [](attr_desc_t **) {
    int mode = 0, exists = 0;
    return qn_pwd_mode(&mode) != 0 || (mode == USE_QN_PASSWD && qn_passwd_file_exists(&exists) != 0) ? 6 : 0;
  });
}

class Web {
 public:
  bool start()
  {
    web.rig.make_group("++ISSUES++");
    if (!web.start())
      return false;
    port = web.port;
    // Both answers must be what is timed: the static page holds the bytes of
    // the program's answer.
    expected = without_login_token(body_of(http_get(port, Unknown_command)));
    if (expected.find("<FORM") == std::string::npos)
      return false;
    write_text(web.docs() + "/Quarn_vk_lib/page.html", expected);
    return without_login_token(body_of(http_get(port, Unknown_command))) == expected &&
           body_of(http_get(port, Static_page)) == expected;
  }
  WebBenchRig web;
  int port = 0;
  std::string expected;
};

using Served = ServedWeb<Web>;

void BM_UnknownCommandThroughLighttpd(benchmark::State &state)
{
  const Web *web = Served::ready(state);
  if (web == nullptr)
    return;
  for (auto _ : state)
    if (without_login_token(body_of(http_get(web->port, Unknown_command))) != web->expected) {
      state.SkipWithError("the web interface gave another answer");
      break;
    }
}
BENCHMARK(BM_UnknownCommandThroughLighttpd)->Iterations(40)->UseRealTime();

void BM_StaticGetPlusStartupClient(benchmark::State &state)
{
  if (const Web *web = Served::ready(state))
    static_get_plus_client(state, web->port, Static_page, web->expected, "bench_web_startup", Startup_only, "start-up client");
}
BENCHMARK(BM_StaticGetPlusStartupClient)->Iterations(40)->UseRealTime();

} // namespace

QN_BENCH_RATIO("web start-up through lighttpd / static GET plus start-up client",
               "BM_UnknownCommandThroughLighttpd/iterations:40/real_time",
               "BM_StaticGetPlusStartupClient/iterations:40/real_time");

int main(int argc, char **argv)
{
  return Served::main(argc, argv, Startup_only, startup_client);
}
