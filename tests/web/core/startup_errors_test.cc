// Runs that end during start-up, as a web server would start them: the exact
// page and exit status for a missing documents directory, rules files that
// cannot be found or may not be read, a rules file without a universe, and a
// universe whose server is not running; and the developer's pause at the
// start of a run.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "web_rig.h"

using namespace qntest;

namespace {

const char Fatal_title[] = "<H2>***IssueVantik v5.4.01 Error***</H2>\n";
const char Fatal_end[] = "<B>This is a fatal error.</B>Please check your installation and try again.";

struct Expect {
  const char *name;
  CgiRun run;
  std::string page;
  int status;
};

void check_all(const WebRig &rig, std::vector<Expect> &cases)
{
  std::vector<CgiRun> runs;
  for (const Expect &c : cases)
    runs.push_back(c.run);
  std::vector<CgiResult> got = rig.run_cgi_all(runs);
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(got[i].headers, Vk_header_block);
    EXPECT_EQ(got[i].page, cases[i].page);
    EXPECT_EQ(got[i].status, cases[i].status);
  }
}

std::string missing(const std::string &path)
{
  return "<H2>Rules File Error</H2>\nCould not find rules file \"" + path + "\".\n";
}

TEST(StartupErrors, DocumentsDirectory)
{
  WebRig rig{Env()};
  WebRig bare{Env()};
  std::filesystem::remove_all(bare.docs());
  std::vector<Expect> cases = {
      {"no DOCUMENT_ROOT", rig.cgi_get(""),
       std::string(Fatal_title) + "DOCUMENT_ROOT is not defined.\n" + Fatal_end, 255},
      {"no Quarn_vk_lib", bare.cgi_get(""),
       std::string(Fatal_title) + "Unable to find the documents directory \"Quarn_vk_lib\".\n\n" + Fatal_end +
           "Note: the path was set up during IssueVantik installation based on user input.",
       255},
  };
  cases[0].run.env.unset("DOCUMENT_ROOT");
  check_all(rig, cases);

  // A web server always sets DOCUMENT_ROOT; through lighttpd the missing
  // documents directory gives the same page.
  ASSERT_TRUE(bare.start()) << bare.server_output();
  HttpResponse served = bare.get(WebRig::script_name());
  EXPECT_EQ(served.status, 200) << served.headers;
  EXPECT_EQ(served.body, cases[1].page);
}

TEST(StartupErrors, RulesFiles)
{
  WebRig rig{Env()};
  const std::string docs = rig.docs();
  write_file(docs + "/norules", "# nothing but a comment\nGROUP\tBugs\n");
  write_file(docs + "/a/rules", "UNIVERSE\t/nowhere\n");
  write_file(docs + "/rules", "UNIVERSE\t/nowhere\n");
  write_file(rig.doc_root() + "/outside.rules", "UNIVERSE\t/nowhere\n");
  std::filesystem::create_symlink(rig.doc_root() + "/outside.rules", docs + "/link.rules");
  const std::string long_name(4000, 'r');
  std::vector<Expect> cases = {
      {"missing file, its path escaped", rig.cgi_get("Zrules=x%3Cb%3E%26y"), missing("x&lt;b&gt;&amp;y"), 255},
      {"an absolute path", rig.cgi_get("Zrules=%2Fetc%2Fpasswd"), missing("/etc/passwd"), 255},
      {"a .. part", rig.cgi_get("Zrules=a%2F..%2Frules"), missing("a/../rules"), 255},
      {"a .. part at the end", rig.cgi_get("Zrules=a%2F.."), missing("a/.."), 255},
      {"a NUL byte", rig.cgi_get("Zrules=rules%00.txt"), missing("rules"), 255},
      {"a link out of the documents", rig.cgi_get("Zrules=link.rules"), missing("link.rules"), 255},
      {"4,000 characters", rig.cgi_get("Zrules=" + long_name), missing(long_name), 255},
      {"no UNIVERSE", rig.cgi_get("Zrules=norules"),
       "<H2>Rules File Error</H2>\n<B>FATAL!</B> No UNIVERSE rule defined in rules file "
       "norules.<H2>Error: No UNIVERSE rule defined in rules file norules.</H2>\n",
       255},
      {"a rules file inside a folder", rig.cgi_get("Zrules=a%2Frules"),
       "/nowhere: Server_status file is missing.  POSSIBLY the database server is not running. \n", 0},
  };
  check_all(rig, cases);
}

TEST(StartupErrors, ServerNotRunning)
{
  TempUniverse u;
  WebRig rig{u.env()};
  const std::string universe = u.universe;
  write_file(rig.docs() + "/rules", "UNIVERSE\t" + universe + "\n");
  write_file(rig.docs() + "/gone.rules", "UNIVERSE\t" + universe + "/gone\n");
  // A Server_status left behind by a server that is gone: nobody listens at
  // its ports.
  write_file(universe + "/Server_status", "SERVER_HOSTNAME:\tlocalhost\nSERVER_HOST_IP:\t127.0.0.1\n"
                                          "QUARN_PORT_NUMBER:\t" + std::to_string(u.port()) +
                                              "\nQUARN_KID_NUMBER:\t" + std::to_string(u.port() + 1) + "\n");
  std::vector<Expect> cases = {
      {"no Server_status", rig.cgi_get("Zrules=gone.rules"),
       universe + "/gone: Server_status file is missing.  POSSIBLY the database server is not running. \n", 0},
      {"a stale Server_status", rig.cgi_get(""),
       shipped_error_page("<H2>Error: Database server is not running for " + universe + "\n</H2>\n"), 0},
  };
  check_all(rig, cases);
}

} // namespace

namespace {

// A field of /proc/<pid>/status, "" when it cannot be read.
std::string status_field(pid_t pid, const std::string &name)
{
  const std::string text = read_file("/proc/" + std::to_string(pid) + "/status");
  size_t at = text.find("\n" + name + ":\t");
  if (at == std::string::npos)
    return "";
  at += name.size() + 3;
  return text.substr(at, text.find('\n', at) - at);
}

TEST(StartupErrors, TheDevelopersPauseAndTheFileMask)
{
  WebRig rig{Env()};
  CgiRun run = rig.cgi_get("Zrules=paused");
  run.env.set("QUARN_VK_PAUSE", "1");
  Process p({rig.doc_root() + WebRig::script_name()}, run.env, rig.doc_root() + "/cgi-bin");
  ASSERT_TRUE(p.start());
  // The run sets its mask, takes SIGCONT and waits for it.
  const unsigned long sigcont_bit = 1ul << (SIGCONT - 1);
  ASSERT_TRUE(wait_until([&] {
    return strtoul(status_field(p.pid(), "SigCgt").c_str(), nullptr, 16) & sigcont_bit;
  }));
  EXPECT_EQ(status_field(p.pid(), "Umask"), "0007");
  // The run's processor time is bounded.
  const std::string limits = read_file("/proc/" + std::to_string(p.pid()) + "/limits");
  EXPECT_NE(limits.find("Max cpu time              20                   21                   seconds"),
            std::string::npos)
      << limits;
  ASSERT_TRUE(wait_until([&] { return status_field(p.pid(), "State").rfind("S", 0) == 0; }));
  EXPECT_TRUE(p.running());
  EXPECT_EQ(p.out(), "") << "it waits before it writes anything";
  p.signal(SIGCONT);
  ASSERT_TRUE(p.wait());
  EXPECT_EQ(p.exit_status(), 255);
  EXPECT_EQ(split_cgi_output(p.out()).page, missing("paused"));
}

} // namespace
