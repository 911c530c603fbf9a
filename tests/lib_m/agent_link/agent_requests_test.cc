// Requests to the agent through the agent link, end to end: the test driver
// as the GUI (its answers delivered by an event loop), the real issues_kid
// on this host, the real central server with its login manager and daemons
// on the CSSC store. Shell commands, asynchronous requests with and without
// a borrowed daemon, and a file-layer exchange while an answer is pending.
#include "agent_link_rig.h"
#include "../../qn_server/server/daemon_program.h"

#include <dirent.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using namespace agentlink;
using qntest::RunResult;
using qntest::ServerRig;
using qntest::write_file;

const char Group[] = "++ISSUES++plain";

class AgentRequests : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    rig_ = new ServerRig();
    rig_->group(Group);
    rig_->env.set("QUARN_VCSD_STARTUP", "2");
    ok_ = rig_->start_lm() && rig_->start_server();
  }
  static void TearDownTestSuite()
  {
    delete rig_;
    rig_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(ok_) << rig_->server().err(); }

  // One run of the driver with the commands; never longer than the bound.
  RunResult drive(const std::vector<std::string> &commands, const std::vector<std::string> &options = {},
                  const Env *env = nullptr)
  {
    std::vector<std::string> argv{bin("qn_agent_link_driver")};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--");
    argv.insert(argv.end(), commands.begin(), commands.end());
    RunResult r = qntest::run(argv, env != nullptr ? *env : gui_env(*rig_), 60000);
    EXPECT_FALSE(r.timed_out) << r.out << r.err;
    return r;
  }

  static ServerRig *rig_;
  static bool ok_;
};

ServerRig *AgentRequests::rig_ = nullptr;
bool AgentRequests::ok_ = false;

// Files under a directory whose text holds the marker.
std::vector<std::string> files_holding(const std::string &dir, const std::string &marker)
{
  std::vector<std::string> found;
  DIR *d = opendir(dir.c_str());
  while (struct dirent *e = d != nullptr ? readdir(d) : nullptr) {
    const std::string path = dir + "/" + e->d_name;
    if (e->d_name[0] != '.' && read_file(path).find(marker) != std::string::npos)
      found.push_back(path);
  }
  if (d != nullptr)
    closedir(d);
  return found;
}

} // namespace

// qn_socket_system gives the command's exit status and removes the log the
// agent named; a script the agent runs sees the GUI's process id.
TEST_F(AgentRequests, ShellCommandsGiveTheirStatusAndLeaveNoLog)
{
  qntest::TempDir out("qnout");
  const std::string pid_file = out.file("pid");
  RunResult r = drive({"system", "echo marker-three; exit 3", "+", "system", "true", "+", "system",
                       "echo \"$QUARN_PID\" > " + pid_file, "+", "do", "54", "response=1",
                       "filename=echo marker-kept", "+", "answer", "20000"});
  std::vector<std::string> lines = results(r.out);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_GE(lines.size(), 3u) << r.out;
  const std::string driver_pid = lines[0].substr(4);
  const std::string tmp = lines[1].substr(4);
  EXPECT_EQ(count_results(lines, "system 3"), 1u) << r.out;
  EXPECT_EQ(count_results(lines, "system 0"), 2u) << r.out;
  EXPECT_EQ(read_file(pid_file), driver_pid + "\n") << r.out;
  EXPECT_TRUE(files_holding(tmp, "marker-three").empty()) << tmp;
  // A request's answer keeps its log for the program to show.
  const std::string answer = first_result(lines, "answer A ok flag=0");
  ASSERT_FALSE(answer.empty()) << r.out;
  const std::string log = answer.substr(answer.find("log=") + 4);
  EXPECT_NE(read_file(log).find("marker-kept"), std::string::npos) << log;
}

// With vcsd_port set a daemon is borrowed for the request; the answer comes
// later through the event loop, to the success callback for flag 0 and to
// the failure callback otherwise. A request without an answer runs and
// calls nothing.
TEST_F(AgentRequests, AnswersComeThroughTheLoopToTheirCallbacks)
{
  const std::string text = "TITLE\tstored words\n";
  qntest::TempDir src("qnsrc");
  write_file(src.file("701"), text);
  const std::string archive = rig_->universe + "/DOMAIN_01/" + Group + "/Archive/SCCS";
  qntest::make_dirs(archive);
  RunResult made = qntest::run({qntest::cssc_dir() + "/admin", "-i" + src.file("701"), archive + "/s.701"}, Env());
  ASSERT_EQ(made.status, 0) << made.err;

  qntest::TempDir out("qnout");
  const std::string touched = out.file("touched");
  RunResult r = drive({"do", "12", "response=1", "vcsd_port=1", std::string("group=") + Group, "filename=701", "+",
                       "answer", "30000", "+", "do", "12", "response=1", "vcsd_port=1",
                       std::string("group=") + Group, "filename=no-such-item", "+", "answer", "30000", "+", "do",
                       "54", "response=0", "filename=touch " + touched, "+", "loop", "300", "+", "system", "true"});
  std::vector<std::string> lines = results(r.out);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_GE(lines.size(), 3u) << r.out;
  const std::string gui_pid = lines[0].substr(4);
  const std::string tmp = lines[1].substr(4);
  std::vector<std::string> answers;
  for (const std::string &l : lines)
    if (l.rfind("answer ", 0) == 0)
      answers.push_back(l);
  ASSERT_EQ(answers.size(), 2u) << r.out << r.err;
  EXPECT_EQ(answers[0].rfind("answer A ok flag=0 ", 0), 0u) << answers[0];
  EXPECT_EQ(read_file(tmp + "/701#" + gui_pid), text);
  EXPECT_EQ(answers[1].rfind("answer A fail flag=", 0), 0u) << answers[1];
  EXPECT_EQ(answers[1].find("flag=0 "), std::string::npos) << answers[1];
  EXPECT_TRUE(qntest::file_exists(touched));
  EXPECT_EQ(r.err.find("Server has rejected"), std::string::npos) << r.err;
}

// A file-layer exchange made while an answer is pending collects that
// answer first and gets its own result; the answer then reaches, once, the
// callbacks set at the time it is delivered, from the loop's next turn.
TEST_F(AgentRequests, AFileLayerCallWhileAnAnswerIsPendingGetsItsOwnResult)
{
  qntest::TempDir out("qnout");
  write_file(out.file("seven"), "1234567");
  RunResult r = drive({"do", "54", "response=1", "filename=sleep 0.3; exit 4", "+", "stat", out.file("seven"), "+",
                       "expand", "$QUARN_TMP/x", "+", "funcs", "B", "+", "loop", "1000"},
                      {"--debug"});
  std::vector<std::string> lines = results(r.out);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_GE(lines.size(), 2u) << r.out;
  const std::string tmp = lines[1].substr(4);
  const auto at = [&](const std::string &prefix) {
    for (size_t i = 0; i < lines.size(); i++)
      if (lines[i].rfind(prefix, 0) == 0)
        return static_cast<long>(i);
    return -1L;
  };
  EXPECT_EQ(first_result(lines, "stat "), "stat 0 7") << r.out;
  EXPECT_EQ(first_result(lines, "expand "), "expand 0 " + tmp + "/x") << r.out;
  EXPECT_EQ(count_results(lines, "answer "), 1u) << r.out;
  EXPECT_EQ(count_results(lines, "answer B fail flag=4 "), 1u) << r.out;
  EXPECT_GT(at("answer "), at("expand ")) << r.out;
  EXPECT_EQ(occurrences(r.out, "qn_remove_socket_monitor: qn_layer forced storage\n"), 1u) << r.out;
}

namespace {

// A universe whose server has no daemon to lend: server_kid cannot start
// qn_vcsd, and a borrower is refused once it has waited 6 seconds.
class AgentNoDaemon : public ::testing::Test {
 protected:
  void SetUp() override
  {
    rig_.group(Group);
    rig_.env.set("QUARN_VCSD_STARTUP", "2").set("QUARN_VCSD_REQ_TO", "6");
    ASSERT_TRUE(rig_.start_lm());
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
  }
  ServerRig rig_;
  qntest::DaemonProgram no_daemons_{rig_, false};
};

} // namespace

// With no daemon free the refusal is said, the request still goes out with
// port 0, and the agent's failure answer arrives.
TEST_F(AgentNoDaemon, TheRequestGoesOutAndTheAgentsFailureArrives)
{
  RunResult r = qntest::run({bin("qn_agent_link_driver"), "--", "do", "12", "response=1", "vcsd_port=1",
                             std::string("group=") + Group, "filename=701", "+", "answer", "30000"},
                            gui_env(rig_), 60000);
  ASSERT_FALSE(r.timed_out);
  std::vector<std::string> lines = results(r.out);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(occurrences(r.err, "Server has rejected the request for a Vcs Daemon!\n"), 1u) << r.err;
  const std::string answer = first_result(lines, "answer A fail flag=1 ");
  ASSERT_FALSE(answer.empty()) << r.out << r.err;
  const std::string log = answer.substr(answer.find("log=") + 4);
  EXPECT_NE(read_file(log).find("perform_get(): No Vcs Daemon Connection"), std::string::npos) << read_file(log);
}

namespace {

// The same universe with the test's fake agent in the place of issues_kid.
class AgentRequestsFake : public AgentRequests {
 protected:
  // A driver run against a fake agent that serves the answers given.
  RunResult drive_fake(FakeAgent &fake, const std::string &answers, const std::vector<std::string> &commands)
  {
    Env e = gui_env(*rig_);
    fake.set_on(e, "serve");
    e.set("QN_FAKE_ANSWERS", answers);
    return drive(commands, {"--kid", bin("qn_fake_gui_agent")}, &e);
  }
};

uint32_t word_at(const std::string &bytes, size_t at)
{
  uint32_t v = 0;
  for (size_t i = 0; i < 4; i++)
    v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

} // namespace

// A request leaves as the header 1143 and the whole 5600-byte record, the
// daemon borrowed for it named in the record; text fields filled to their
// last byte leave as they are.
TEST_F(AgentRequestsFake, ARequestLeavesAsItsHeaderAndTheWholeRecord)
{
  FakeAgent fake;
  RunResult r = drive_fake(fake, "ok,fail",
                           {"do", "12", "response=1", "vcsd_port=1", std::string("group=") + Group, "filename=abc",
                            "+", "answer", "20000", "+", "do", "54", "response=1", "fill=dir_name", "fill=folder",
                            "fill=filename2", "fill=filename", "fill=group", "fill=issues", "fill=rev2", "fill=rev",
                            "fill=title", "fill=vcsd_ip", "+", "answer", "20000"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> lines = results(r.out);
  EXPECT_EQ(count_results(lines, "answer A ok flag=0 rid=1.1 log=fake.log"), 1u) << r.out;
  EXPECT_EQ(count_results(lines, "answer A fail flag=7 rid=1.2 log=fake.log"), 1u) << r.out;

  const std::string bytes = fake.bytes();
  const std::string gui_pid = lines[0].substr(4);
  const std::string start = number_item(302, static_cast<uint32_t>(atoi(gui_pid.c_str()))) + header(1177);
  ASSERT_EQ(bytes.size(), start.size() + 2 * (24 + 5600)) << fake.events();
  EXPECT_EQ(bytes.substr(0, start.size()), start);
  EXPECT_EQ(bytes.substr(start.size(), 24), header(1143));
  const std::string first = read_file(fake.file("record.1"));
  ASSERT_EQ(first.size(), 5600u);
  EXPECT_EQ(bytes.substr(start.size() + 24, 5600), first);
  EXPECT_EQ(word_at(first, 0), 12u);
  EXPECT_EQ(word_at(first, 24), 1u);
  const uint32_t port = word_at(first, 32);
  EXPECT_GT(port, 0u);
  EXPECT_NE(port, 1u);
  EXPECT_EQ(std::string(first.c_str() + 5533), "127.0.0.1");
  EXPECT_EQ(std::string(first.c_str() + 3119), "abc");
  EXPECT_EQ(std::string(first.c_str() + 4144), Group);

  const std::string filled = read_file(fake.file("record.2"));
  ASSERT_EQ(filled.size(), 5600u);
  EXPECT_EQ(word_at(filled, 32), 0u);
  EXPECT_EQ(filled.substr(44, 5598 - 44), std::string(5598 - 44, 'x'));
  EXPECT_EQ(filled.substr(5598), std::string(2, '\0'));
}

// What the agent does wrong ends the program with the message of the step
// it broke (status 1), or is dropped, never a hang; a command too long for
// the record is refused before anything is sent.
TEST_F(AgentRequestsFake, BadAnswersAndBadRequests)
{
  const std::string long_command(1100, 'a');
  struct Row {
    const char *name;
    const char *answers;
    std::vector<std::string> commands;
    int status;
    std::string message;
  };
  const std::string bad_return = "qn_socket_catcher():  Bad return from recv_qn_response() [";
  const Row rows[] = {
      {"closed while the answer is pending", "ackclose", {"do", "54", "response=1", "+", "answer", "20000"}, 1,
       bad_return},
      {"no acknowledgement", "noack", {"do", "54", "response=1"}, 1, "qn_socket_do_this(): error receiving okay.\n"},
      {"an answer cut short, the agent silent", "short", {"do", "54", "response=1", "+", "answer", "40000"}, 1,
       bad_return + "808]\n"},
      {"closed in the middle of an answer", "midclose", {"do", "54", "response=1", "+", "answer", "20000"}, 1,
       bad_return},
      {"closed in the middle of an answer collected early", "midclose",
       {"do", "54", "response=1", "+", "stat", "/"}, 1, bad_return},
      {"closed with no request pending", "ackclose", {"do", "54", "response=0", "+", "loop", "20000"}, 1,
       bad_return},
      {"an answer with no request pending", "unasked",
       {"do", "54", "response=1", "+", "answer", "20000", "+", "loop", "600"}, 0,
       "qn_socket_catcher(): an answer came with no request pending [flag 0]; dropped\n"},
      {"a shell command without acknowledgement", "noack", {"system", "true"}, 1,
       "qn_socket_system(): Error receiving okay.\n"},
      {"a shell command whose agent closes", "ackclose", {"system", "true"}, 1,
       "qn_socket_system():  Bad return from recv_qn_response() ["},
      {"a shell command too long for the record", "ok", {"system", long_command, "+", "system", "true"}, 0,
       "qn_socket_system(): command of 1100 bytes refused; at most 1024\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    FakeAgent fake;
    RunResult r = drive_fake(fake, row.answers, row.commands);
    EXPECT_EQ(r.status, row.status) << r.out << r.err;
    EXPECT_EQ(occurrences(r.err, row.message), 1u) << r.err;
    std::vector<std::string> lines = results(r.out);
    if (row.status == 0) {
      EXPECT_EQ(count_results(lines, "answer "), std::string(row.answers) == "unasked" ? 1u : 0u) << r.out;
      EXPECT_EQ(first_result(lines, "done"), "done") << r.out;
    }
  }
  {
    SCOPED_TRACE("the refused command never reached the agent");
    FakeAgent fake;
    RunResult r = drive_fake(fake, "ok", {"system", long_command, "+", "system", "exit 5"});
    std::vector<std::string> lines = results(r.out);
    EXPECT_EQ(count_results(lines, "system -1"), 1u) << r.out;
    EXPECT_EQ(count_results(lines, "system 0"), 1u) << r.out;
    EXPECT_EQ(occurrences(fake.events(), "record "), 1u) << fake.events();
  }
}
