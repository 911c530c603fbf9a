// The program's agent requests, in-process against a socket pair that
// plays the agent: each action's record field by field (the whole 5,600
// bytes compared), which actions wait for an answer and which callbacks get
// it, and an unknown action that sends nothing.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "agent_actions.h"
#include "client_server.h"
#include "model_fixture.h"
#include "qn_daemon.h"
#include "qn_dirs.h"
#include "qn_test_support.h"

namespace {

const char Group[] = "++ISSUES++plain";

// The callbacks are plain functions without a context argument, so they count in globals. SetUp
// and the loops over rows set them back to zero.
int Successes = 0, Failures = 0;
void on_success(qn_response_t *)
{
  Successes++;
}
void on_failure(qn_response_t *)
{
  Failures++;
}

// True when poll() reports the descriptor within the time; a timeout or an error gives false.
bool readable(int fd, int timeout_ms)
{
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) == 1;
}

// Gives the code under test one end of a socket pair and keeps the other, sv_[1], to play the
// agent. Everything runs in one thread, so what a call will read must be written before the call
// is made.
class AgentActions : public ::testing::Test {
 protected:
  void SetUp() override
  {
    u_.use_here();
    u_.make_group(Group);
    ASSERT_EQ(qn_dir_prep(), 0);
    ASSERT_EQ(qn_set_group(Group), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0);
    qn_adopt_agent_socket(sv_[0]);
    perform_procs(on_success, on_failure);
    Successes = Failures = 0;
  }
  void TearDown() override { close(sv_[1]); }

  // Runs the call with the agent's acknowledgement already waiting and
  // returns the record the agent got.
  qn_request_t sent_by(const std::function<void()> &call)
  {
    // Queued first because call() runs in this same thread: if it waited for the acknowledgement,
    // nobody could send it any more.
    EXPECT_EQ(qn_send_num(sv_[1], NUMERIC_RESPONSE, 1), 0);
    call();
    request_t head{};
    // The records are read in the order they were sent, the general request and then the full one;
    // they wait in the socket's buffer until now.
    EXPECT_EQ(recv_request(sv_[1], &head), 0);
    EXPECT_EQ(head.nature, HANDLE_QN_REQUEST_FMT);
    qn_request_t got{};
    EXPECT_EQ(recv_qn_request(sv_[1], &got), 0);
    return got;
  }

  // An answer from the agent, handed to the link as the event loop would.
  void answer(int flag)
  {
    // Flag 0 counts as a success; the test below uses 3 for a failure.
    qn_response_t r{};
    r.flag = flag;
    ASSERT_EQ(send_qn_response(sv_[1], &r), 0);
    // Makes sure the answer has arrived before the catcher is called to read it.
    ASSERT_TRUE(readable(sv_[0], 5000));
    qn_socket_catcher(nullptr, nullptr, nullptr);
  }

  qntest::TempUniverse u_;
  int sv_[2] = {-1, -1};
};

// The array's size is deduced, so the text is cut to N - 1 characters and ended with a zero. Bytes
// after it keep the zeros from base(), which the whole-record comparison relies on.
template <size_t N>
void put(char (&field)[N], const char *text)
{
  snprintf(field, N, "%s", text);
}

qn_request_t base(int action, int response = 1)
{
  qn_request_t r;
  // Clears padding as well as fields, since the records are compared with memcmp.
  memset(&r, 0, sizeof r);
  r.action = action;
  r.response = response;
  put(r.group, Group);
  return r;
}

TEST_F(AgentActions, EachActionFillsItsFields)
{
  struct Row {
    const char *name;
    std::function<void()> call;
    qn_request_t want;
  };
  qn_request_t a12 = base(12);
  put(a12.filename, "src/a.c"), put(a12.dir_name, "/tmp/d"), put(a12.rev, "1.4");
  qn_request_t a13 = base(13);
  put(a13.filename, "I...-..3"), put(a13.dir_name, "/w"), put(a13.title, "ann bob");
  // The numbers after the recipients are the operation and the origin: 0, 1 here becomes operation
  // 0 and ORIGIN_REMOTE, while 1, 0 for action 25 becomes operation 1 and ORIGIN_LOCAL.
  a13.operation = 0, a13.origin = ORIGIN_REMOTE;
  qn_request_t a22 = base(22);
  // The command travels in dir_name, and title and revisions must each hold one blank, not be
  // empty.
  put(a22.dir_name, "qn_issue_print -f 'I...-..3'"), put(a22.title, " "), put(a22.rev, " "), put(a22.rev2, " ");
  a22.pid = 4242;
  qn_request_t a25 = base(25);
  put(a25.filename, "I...-..7"), put(a25.title, "carl");
  a25.operation = 1, a25.origin = ORIGIN_LOCAL;
  qn_request_t a29 = base(29);
  // The first argument goes to dir_name and the second to filename, the reverse of action 12.
  put(a29.dir_name, "my_script -x"), put(a29.filename, "/tmp/list");
  qn_request_t a30 = base(30, 0);
  put(a30.dir_name, "/other/universe");
  qn_request_t a32 = base(32, 0);
  put(a32.filename, "/tmp/mod"), put(a32.title, "dan"), a32.operation = 1;
  qn_request_t a56 = base(56);
  put(a56.filename, "b.c"), put(a56.dir_name, "/tmp/e"), put(a56.rev, "1.2"), put(a56.rev2, "1.5");
  Row rows[] = {
      {"12 a version of a file", [] { perform(12, "src/a.c", "/tmp/d", "1.4", 0); }, a12},
      {"13 a new issue", [] { perform(13, "I...-..3", "/w", "ann bob", 0, 1, 0); }, a13},
      {"22 a command with blanks for title and revisions",
       [] { perform(22, "", "qn_issue_print -f 'I...-..3'", 4242, 0); }, a22},
      {"25 a modification", [] { perform(25, "I...-..7", "carl", 1, 0, 0); }, a25},
      {"29 a command over a list", [] { perform(29, "my_script -x", "/tmp/list"); }, a29},
      {"30 a universe switch without an answer", [] { perform(30, "/other/universe"); }, a30},
      {"32 an after-script without an answer", [] { perform(32, "/tmp/mod", "dan", 1); }, a32},
      {"56 a file with two revisions", [] { perform(56, "b.c", "/tmp/e", "1.2", 0, "1.5"); }, a56},
  };
  for (Row &row : rows) {
    SCOPED_TRACE(row.name);
    qn_request_t got = sent_by(row.call);
    // Also catches stray bytes behind a text's ending zero, which a comparison of strings would
    // miss.
    EXPECT_EQ(memcmp(&got, &row.want, sizeof got), 0)
        << "action " << got.action << " filename [" << got.filename << "] dir [" << got.dir_name << "] title ["
        << got.title << "] rev [" << got.rev << "] rev2 [" << got.rev2 << "] group [" << got.group << "] pid "
        << got.pid << " op " << got.operation << " origin " << got.origin << " response " << got.response;
    // The answer, when one is owed, reaches the callbacks; otherwise it is
    // dropped unseen.
    model::Capture err(2);
    // Action 56 is answered with a failure and the others with success, so both callbacks are
    // exercised.
    answer(row.want.action == 56 ? 3 : 0);
    const std::string text = err.text();
    if (row.want.response) {
      EXPECT_EQ(Successes + Failures, 1);
      EXPECT_EQ(Failures, row.want.action == 56 ? 1 : 0);
      EXPECT_EQ(text, "");
    } else {
      EXPECT_EQ(Successes + Failures, 0);
      EXPECT_NE(text.find("an answer came with no request pending"), std::string::npos) << text;
    }
    Successes = Failures = 0;
  }
}

TEST_F(AgentActions, AnUnknownActionSendsNothing)
{
  model::Capture err(2);
  perform(41, "x", "y");
  EXPECT_EQ(err.text(), "Hey, I don't know how to perform Number 41!!\n");
  // No acknowledgement was queued for this call, and 100 ms of silence at the agent's end shows
  // that nothing was sent.
  EXPECT_FALSE(readable(sv_[1], 100));
}

TEST_F(AgentActions, TextsLongerThanTheirFieldsAreCut)
{
  const std::string long_name(2000, 'n');
  qn_request_t got = sent_by([&] { perform(12, long_name.c_str(), "/d", "1.1", 0); });
  // One byte of the field is kept for the ending zero.
  EXPECT_EQ(std::string(got.filename), long_name.substr(0, sizeof got.filename - 1));
  EXPECT_STREQ(got.dir_name, "/d");
}

// Mail recipients that do not fit the record's field are cut after the last
// whole address that fits, for each action that carries them; one address
// longer than the field leaves none.
TEST_F(AgentActions, MailListsAreCutAtAWholeAddress)
{
  // Each address has 9 characters and each separator 2, so the loop stops after 55 addresses with
  // 603 characters.
  std::string list;
  for (int i = 0; list.size() < 600; i++)
    list += (i ? ", " : "") + std::string("reader") + std::to_string(100 + i);
  const size_t room = sizeof(qn_request_t::title) - 1;
  // Finds the last separator starting at or before room, so the text in front of it has at most
  // room characters and ends with a whole address.
  const size_t cut = list.rfind(", ", room);
  ASSERT_NE(cut, std::string::npos);
  // Ends at a separator that starts before room, so this list fits and must come through uncut.
  const std::string exact = list.substr(0, list.rfind(", ", room - 1));
  const std::string one_long(400, 'x');
  struct Row {
    const char *name;
    std::function<void()> call;
    std::string want;
  } rows[] = {
      {"13 long", [&] { perform(13, "I...-..3", "/w", list.c_str(), 0, 0, 0); }, list.substr(0, cut)},
      {"25 long", [&] { perform(25, "I...-..7", list.c_str(), 1, 0, 0); }, list.substr(0, cut)},
      {"32 long", [&] { perform(32, "I...-..7", list.c_str(), 1); }, list.substr(0, cut)},
      {"13 exactly the room", [&] { perform(13, "I...-..3", "/w", exact.c_str(), 0, 0, 0); }, exact},
      {"25 one address too long", [&] { perform(25, "I...-..7", one_long.c_str(), 1, 0, 0); }, ""},
  };
  for (Row &row : rows) {
    SCOPED_TRACE(row.name);
    qn_request_t got = sent_by(row.call);
    EXPECT_EQ(std::string(got.title), row.want);
    // Action 32 asks for no answer, so none is sent for it.
    if (got.response) {
      answer(0);
      Successes = Failures = 0;
    }
  }
}

} // namespace
