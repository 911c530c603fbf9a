// Two processes over loopback TCP: every item kind and record goes to the
// peer program and comes back, plainly, compressed, scrambled and buffered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>

#include "client_server.h"
#include "qn_daemon.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_test_support.h"
#include "sock_transfer.h"
#include "wire_test_util.h"

using namespace qntest;
using wiretest::SwitchesOff;

namespace {

// Echo kinds understood by the peer program (NOTHING header, kind in num).
enum {
  // These numbers travel in the request and are read by a separate program, so a change here needs
  // the same change there.
  ECHO_NUM = 1,
  ECHO_STRING = 2,
  ECHO_NULL_STRING = 3,
  ECHO_STRING_ARRAY = 4,
  ECHO_NULL_STRING_ARRAY = 5,
  ECHO_DATA = 6,
  ECHO_ATTR_DESC = 7,
  ECHO_RESPONSE_RECORD = 8,
};

// Announces the item that follows, so the peer knows which receive to call. arg carries the size
// for ECHO_DATA, whose receiver must know the length beforehand.
int ask(int sock, int kind, time_t arg = 0)
{
  return send_request(sock, request_t{NOTHING, kind, arg, 0});
}

// Sends a request code with its other fields zero, for commands and switches that need no
// argument.
int tell(int sock, request_type_t code)
{
  return send_request(sock, request_t{code, 0, 0, 0});
}

// Owns a peer process and the one connection to it. The constructor only prepares the two; start()
// has to succeed before sock() is of use.
class Peer {
 public:
  explicit Peer(const char *mode, Env env = Env())
      : ports_(1), proc_({bin("qn_wire_peer"), mode, std::to_string(ports_.base())}, env)
  {
  }
  bool start()
  {
    // Connecting before the peer reports that it is listening could be refused, so its output is
    // awaited first.
    if (!proc_.start() || !proc_.wait_for_out("listening"))
      return false;
    sock_ = connect_loopback(ports_.base());
    return sock_ > 0;
  }
  ~Peer()
  {
    // Closed before the process is stopped; after a failed start there is no socket to close.
    if (sock_ > 0)
      close(sock_);
    proc_.stop();
  }
  int sock() const { return sock_; }
  Process &proc() { return proc_; }

 private:
  // Must stay declared before proc_: members are initialised in this order, and the process's
  // arguments contain the port.
  PortBlock ports_;
  Process proc_;
  int sock_ = -1;
};

// The generator's output for a given seed is fixed by the standard, so a failing block is the same
// in the next run. Such bytes hardly compress, unlike the runs of one letter used beside them.
std::string random_bytes(size_t n, unsigned seed)
{
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto &c : s)
    c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Every descriptor kind plus one outside the table.
struct DescFixture {
  // The descriptors point at these members, so the fixture must outlive their use and must not be
  // copied.
  check_attr_desc_t check{1};
  text_attr_desc_t text{40, 50, 3, 1};
  text_attr_desc_t text2{-1, 30, 4, 0};
  label_attr_desc_t label{5, const_cast<char *>("fixed")};
  label_attr_desc_t pane{7, const_cast<char *>("Caption")};
  time_attr_desc_t time{const_cast<char *>("%m/%d/%Y %T"), 1, 3, 1, 0, 1, 0, 1, const_cast<char *>("Open")};
  char *choices[4] = {const_cast<char *>("low"), const_cast<char *>("medium"), const_cast<char *>("high"), nullptr};
  // The empty names are entries like any other; the null pointer ends the list.
  char *files[4] = {const_cast<char *>("prio"), const_cast<char *>(""), const_cast<char *>(""), nullptr};
  list_attr_desc_t with_files{3, choices, 4, files};
  list_attr_desc_t without_files{3, choices, 0, nullptr};
  std::vector<attr_desc_t> descs;
  std::vector<attr_desc_t *> ptrs;

  DescFixture()
  {
    // Appends a zeroed descriptor, so the info pointers that a row does not set stay null, and
    // returns it for the one that it does.
    auto add = [this](int type, const char *label) -> attr_desc_t & {
      attr_desc_t d{};
      d.type = static_cast<attr_type_t>(type);
      d.label = const_cast<char *>(label);
      descs.push_back(d);
      return descs.back();
    };
    // Room for more than the 15 entries added, so no append moves the earlier ones.
    descs.reserve(16);
    add(ONE_OF_MANY, "one").l_info = &with_files;
    add(ONE_OF_MANY_STACK, "stack").l_info = &without_files;
    add(X_OF_MANY, "some").l_info = &with_files;
    add(TEXT_FIELD, "Title").t_info = &text;
    add(CHECK_BOX, "flag").c_info = &check;
    add(STATE, "state").l_info = &without_files;
    add(STATE_TEXT, "state text");
    add(BINARY, "binary");
    add(LABEL, "label").lbl_info = &label;
    add(TIME_STAMP, "due").time_info = &time;
    add(X_OF_MANY_LIST, "xlist").l_info = &with_files;
    add(ONE_OF_MANY_LIST, "olist").l_info = &without_files;
    add(TEXT, "text").t_info = &text2;
    add(TEXT_PANE, "TEXT1").lbl_info = &pane;
    // A type number outside the table with no details: its number and label must still come
    // through.
    add(250, "future");
    // Taken once the vector is complete, as growth could leave earlier pointers dangling.
    for (auto &d : descs)
      ptrs.push_back(&d);
    // The sender is given no count, so the null pointer marks the end.
    ptrs.push_back(nullptr);
  }
};

// A null wanted list demands a null one back, not an empty one.
void expect_vectors_equal(char **got, char **want)
{
  if (want == nullptr) {
    EXPECT_EQ(got, nullptr);
    return;
  }
  ASSERT_NE(got, nullptr);
  int i = 0;
  for (; want[i] != nullptr; i++) {
    ASSERT_NE(got[i], nullptr);
    EXPECT_STREQ(got[i], want[i]);
  }
  // The loop has matched the wanted entries; a null here shows that the received list has no more
  // than those.
  EXPECT_EQ(got[i], nullptr);
}

void expect_same_desc(const attr_desc_t *got, const attr_desc_t *want)
{
  SCOPED_TRACE(want->label);
  EXPECT_EQ(got->type, want->type);
  EXPECT_STREQ(got->label, want->label);
  // Presence is compared first, without ending the function. The contents are then read only where
  // both sides have them, so a lost detail is reported as a failure and not as a crash.
  EXPECT_EQ(got->t_info != nullptr, want->t_info != nullptr);
  EXPECT_EQ(got->c_info != nullptr, want->c_info != nullptr);
  EXPECT_EQ(got->lbl_info != nullptr, want->lbl_info != nullptr);
  EXPECT_EQ(got->l_info != nullptr, want->l_info != nullptr);
  EXPECT_EQ(got->time_info != nullptr, want->time_info != nullptr);
  if (got->t_info && want->t_info) {
    EXPECT_EQ(got->t_info->max_len, want->t_info->max_len);
    EXPECT_EQ(got->t_info->nWidth, want->t_info->nWidth);
    EXPECT_EQ(got->t_info->nHeight, want->t_info->nHeight);
    EXPECT_EQ(got->t_info->required, want->t_info->required);
  }
  if (got->c_info && want->c_info) {
    EXPECT_EQ(got->c_info->dflt, want->c_info->dflt);
  }
  if (got->lbl_info && want->lbl_info) {
    EXPECT_STREQ(got->lbl_info->value, want->lbl_info->value);
    EXPECT_EQ(got->lbl_info->max_len, want->lbl_info->max_len);
  }
  if (got->time_info && want->time_info) {
    const time_attr_desc_t &g = *got->time_info, &w = *want->time_info;
    EXPECT_STREQ(g.fmt, w.fmt);
    EXPECT_EQ(g.has_time, w.has_time);
    EXPECT_EQ(g.inc, w.inc);
    EXPECT_EQ(g.preload, w.preload);
    EXPECT_EQ(g.update, w.update);
    EXPECT_EQ(g.required, w.required);
    EXPECT_EQ(g.verify, w.verify);
    EXPECT_EQ(g.writable, w.writable);
    EXPECT_STREQ(g.state, w.state);
  }
  // The lists go through expect_vectors_equal, which also tells a missing file list from one with
  // empty names.
  if (got->l_info && want->l_info) {
    EXPECT_EQ(got->l_info->num_choices, want->l_info->num_choices);
    EXPECT_EQ(got->l_info->num_rows, want->l_info->num_rows);
    expect_vectors_equal(got->l_info->choice_string, want->l_info->choice_string);
    expect_vectors_equal(got->l_info->choice_file_list, want->l_info->choice_file_list);
  }
}

// One pass of the item kinds that every switch setting must carry.
void exchange_items(int s, const std::string &tag)
{
  SCOPED_TRACE(tag);
  info_type_t nature;
  int32_t num;
  ASSERT_EQ(ask(s, ECHO_NUM), 0);
  // A negative number shows that the sign survives, and the kind must come back along with it.
  ASSERT_EQ(qn_send_num(s, SUCCESS_RESPONSE, -123456), 0);
  ASSERT_EQ(qn_recv_num(s, &nature, &num), 0);
  EXPECT_EQ(nature, SUCCESS_RESPONSE);
  EXPECT_EQ(num, -123456);

  char *text = nullptr;
  ASSERT_EQ(ask(s, ECHO_STRING), 0);
  ASSERT_EQ(qn_send_string(s, "a string with\ttab and \xC3\xA9"), 0);
  ASSERT_EQ(qn_recv_string(s, &text), 0);
  EXPECT_STREQ(text, "a string with\ttab and \xC3\xA9");

  ASSERT_EQ(ask(s, ECHO_NULL_STRING), 0);
  ASSERT_EQ(qn_send_null_string(s, nullptr), 0);
  // text is still set from the receive before, so the null seen below must have been stored by
  // this call.
  ASSERT_EQ(qn_recv_null_string(s, &text), 0);
  EXPECT_EQ(text, nullptr);

  const std::string long_text(300000, 'L');
  ASSERT_EQ(ask(s, ECHO_NULL_STRING), 0);
  ASSERT_EQ(qn_send_null_string(s, long_text.c_str()), 0);
  ASSERT_EQ(qn_recv_null_string(s, &text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(long_text == text);
  free(text);

  // The empty string in the middle must arrive as an entry of its own, so the count is 3; the
  // closing null is not counted.
  const char *const entries[] = {"alpha", "", "gamma", nullptr};
  char **arr = nullptr;
  int32_t count = 0;
  ASSERT_EQ(ask(s, ECHO_STRING_ARRAY), 0);
  ASSERT_EQ(qn_send_string_array(s, entries), 0);
  ASSERT_EQ(qn_recv_string_array(s, &arr, &count), 0);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(arr[0], "alpha");
  EXPECT_STREQ(arr[1], "");
  EXPECT_STREQ(arr[2], "gamma");

  ASSERT_EQ(ask(s, ECHO_NULL_STRING_ARRAY), 0);
  ASSERT_EQ(qn_send_null_string_array(s, nullptr), 0);
  // An absent array has to overwrite both earlier results, the pointer with null and the count 3
  // with 0.
  ASSERT_EQ(qn_recv_null_string_array(s, &arr, &count), 0);
  EXPECT_EQ(arr, nullptr);
  EXPECT_EQ(count, 0);

  // Runs of one letter and random bytes, long and short, so with compression on there are blocks
  // that shrink well and blocks that hardly do.
  for (const std::string &block : {std::string(1025, 'c'), random_bytes(2000, 1), std::string(1 << 20, 'm'),
                                   random_bytes(70000, 2), std::string(7, 's')}) {
    // The size goes ahead in the request because qn_recv_data is told the length it should expect,
    // and refuses another.
    ASSERT_EQ(ask(s, ECHO_DATA, static_cast<time_t>(block.size())), 0);
    ASSERT_EQ(qn_send_data(s, static_cast<int32_t>(block.size()), block.data()), 0);
    std::string back(block.size(), '\0');
    ASSERT_EQ(qn_recv_data(s, static_cast<int32_t>(back.size()), back.data()), 0);
    EXPECT_TRUE(back == block) << block.size();
  }

  // The same blocks a piece at a time on this side; the peer reads and
  // answers them whole.
  for (const std::string &block : {std::string(1025, 'c'), random_bytes(300000, 3), std::string(1 << 20, 'm'),
                                   std::string(7, 's')}) {
    const auto size = static_cast<int32_t>(block.size());
    ASSERT_EQ(ask(s, ECHO_DATA, static_cast<time_t>(size)), 0);
    size_t at = 0;
    // The sender asks for the next len bytes and the callback returns a pointer to them, moving on
    // by that amount. The pointer leads into block itself, so it stays valid throughout the send.
    ASSERT_EQ(qn_send_data_pieces(s, size,
                                  [&](int32_t len) {
                                    EXPECT_LE(len, QN_DATA_PIECE);
                                    const char *p = block.data() + at;
                                    at += static_cast<size_t>(len);
                                    return p;
                                  }),
              0);
    // The pieces asked for add up to the block, with nothing skipped or asked for twice.
    EXPECT_EQ(at, block.size());
    std::string back;
    // Here the pieces are handed out in order, and appending them rebuilds the block.
    ASSERT_EQ(qn_recv_data_pieces(s, size, [&](const char *bytes, int32_t len) { back.append(bytes, len); }), 0);
    EXPECT_TRUE(back == block) << block.size();
  }
}

} // namespace

// The whole test runs over one connection, so a byte too many or too few in one step would spoil
// the steps after it. The order of the requests is therefore part of the test.
TEST(WireExchange, EveryItemKindAndRecord)
{
  SwitchesOff off;
  Env env;
  // The peer gets its own values, different from those set in this process further down, so it can
  // be told whose value arrived.
  env.set("USER", "peer_user").set("QUARN_ISSUES", "PEER-7,PEER-8");
  Peer peer("echo", env);
  ASSERT_TRUE(peer.start());
  int s = peer.sock();

  exchange_items(s, "plain");

  // Attribute descriptors of every kind.
  DescFixture fx;
  attr_desc_t **descs = nullptr;
  int n = 0;
  ASSERT_EQ(ask(s, ECHO_ATTR_DESC), 0);
  ASSERT_EQ(qn_send_attr_desc_array(s, fx.ptrs.data()), 0);
  ASSERT_EQ(qn_recv_attr_desc_array(s, &descs, &n), 0);
  // The 15 descriptors of the fixture, without the closing null.
  ASSERT_EQ(n, 15);
  for (int i = 0; i < n; i++)
    expect_same_desc(descs[i], fx.ptrs[static_cast<size_t>(i)]);
  // The received array also ends in a null pointer, beyond the counted entries.
  EXPECT_EQ(descs[n], nullptr);
  qn_free_attr_desc_array(descs);

  // The agent request record comes back field for field.
  qn_request_t req;
  // Zeroed so that the bytes behind each short text are known, as the comparison below takes in
  // whole fields.
  memset(&req, 0, sizeof req);
  req.action = 55;
  req.response = 1;
  req.vcsd_port = 16200;
  req.mode = 0644;
  req.origin = ORIGIN_REMOTE;
  strcpy(req.dir_name, "/work/dir");
  strcpy(req.filename, "file name.c");
  strcpy(req.group, "tasks");
  strcpy(req.issues, "ISS1 ISS2");
  strcpy(req.rev, "1.2");
  strcpy(req.vcsd_ip, "127.0.0.1");
  ASSERT_EQ(tell(s, HANDLE_QN_REQUEST_FMT), 0);
  ASSERT_EQ(send_qn_request(s, &req), 0);
  qn_request_t back;
  ASSERT_EQ(recv_qn_request(s, &back), 0);
  // The comparison stops where pad begins, so the content of that field does not matter.
  EXPECT_EQ(memcmp(&back, &req, offsetof(qn_request_t, pad)), 0);

  qn_response_t res;
  memset(&res, 0, sizeof res);
  res.flag = -999;
  res.flag2 = 3;
  strcpy(res.log_file_name, "/tmp/cmd.log");
  strcpy(res.sccs_rid, "1.7");
  strcpy(res.delta, "fixed it");
  qn_response_t res_back;
  ASSERT_EQ(ask(s, ECHO_RESPONSE_RECORD), 0);
  ASSERT_EQ(send_qn_response(s, &res), 0);
  ASSERT_EQ(recv_qn_response(s, &res_back), 0);
  // Compared in full, which works because res was zeroed before its fields were set.
  EXPECT_EQ(memcmp(&res_back, &res, sizeof res), 0);

  // Version command: each side learns the other's USER and QUARN_ISSUES.
  setenv("USER", "test_user", 1);
  // Set after the peer was started, so the peer can learn these two values only through the
  // request.
  setenv("QUARN_ISSUES", "TEST-1", 1);
  vcs_request_t v;
  memset(&v, 0, sizeof v);
  v.vcs_cmd = 37;
  strcpy(v.filename, "src/a.c");
  ASSERT_EQ(tell(s, VCS_COMMAND), 0);
  ASSERT_EQ(send_vcs_request(s, &v), 0);
  vcs_request_t vb;
  ASSERT_EQ(recv_vcs_request(s, &vb), 0);
  EXPECT_EQ(vb.vcs_cmd, 37);
  EXPECT_STREQ(vb.filename, "src/a.c");
  // v.user_name was left empty, so this name was filled in by the peer's sending side from its own
  // USER.
  EXPECT_STREQ(vb.user_name, "peer_user");
  ASSERT_NE(getenv("QUARN_ISSUES"), nullptr);
  // Receiving the record has replaced this process's TEST-1 with the peer's value.
  EXPECT_STREQ(getenv("QUARN_ISSUES"), "PEER-7,PEER-8");
  // The peer's output arrives through another channel than its answer, so it is waited for.
  EXPECT_TRUE(peer.proc().wait_for_out(
      "received QUARN_ISSUES=[TEST-1] user_name=[test_user] filename=[src/a.c] vcs_cmd=[37]"))
      << peer.proc().out();

  // Compressed, then scrambled, then buffered on both sides.
  ASSERT_EQ(tell(s, COMPRESS_DATA_REQ), 0);
  compress_data_enable(s);
  exchange_items(s, "compressed");
  ASSERT_EQ(tell(s, COMPRESS_DATA_OFF_REQ), 0);
  compress_data_disable(s);

  // The same order matters here: the request to start leaves unscrambled and the one to stop
  // scrambled.
  ASSERT_EQ(tell(s, ENCRYPT_DATA_REQ), 0);
  encrypt_data_enable(s);
  exchange_items(s, "scrambled");
  ASSERT_EQ(tell(s, ENCRYPT_DATA_OFF_REQ), 0);
  encrypt_data_disable();

  ASSERT_EQ(tell(s, BUFFER_DATA_REQ), 0);
  buffer_send_data_enable();
  exchange_items(s, "buffered");
  // Sent while buffering is still on, so this request has to get out of the buffer by itself.
  ASSERT_EQ(tell(s, BUFFER_DATA_OFF_REQ), 0);
  buffer_send_data_disable();

  // Ends the peer in the regular way; exit status 0 shows that it had no complaint about the
  // exchange.
  ASSERT_EQ(tell(s, QUARN_SERVER_DOWN), 0);
  ASSERT_TRUE(peer.proc().wait());
  EXPECT_EQ(peer.proc().exit_status(), 0) << peer.proc().out() << peer.proc().err();
}

// The same dead connection is tried in both directions, and each has a code of its own: 804 for
// receiving and 800 for sending.
TEST(WireExchange, ClosedPeerGives804)
{
  SwitchesOff off;
  Peer peer("close");
  ASSERT_TRUE(peer.start());
  // Without this wait the receive could start before the peer has closed.
  ASSERT_TRUE(peer.proc().wait_for_out("closed"));
  info_type_t nature;
  int32_t num;
  testing::internal::CaptureStderr();
  EXPECT_EQ(qn_recv_num(peer.sock(), &nature, &num), QN_NOTHING_RECEIVED);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("qn_recv_num, ret=804\n"), std::string::npos) << err;

  // Sending into the closed connection ends in 800, without SIGPIPE.
  const std::string block(1 << 16, 'q');
  int r = 0;
  testing::internal::CaptureStderr();
  // The first sends may succeed, because the kernel accepts bytes before it learns that the other
  // side is gone. The loop stops at the first error, or after 50 blocks of 64 KiB.
  for (int i = 0; i < 50 && r == 0; i++)
    r = send_all(peer.sock(), block.data(), static_cast<int32_t>(block.size()), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, QN_SEND_FAILED);
}

// The peer accepts but reads nothing, so the buffers between the two fill up and the sender has to
// give up by itself.
TEST(WireExchange, PeerThatNeverReadsGives805)
{
  SwitchesOff off;
  Peer peer("sink");
  ASSERT_TRUE(peer.start());
  ASSERT_TRUE(peer.proc().wait_for_out("accepted"));
  // With a full buffer a blocking socket would hold the send inside the kernel, and the sender's
  // own pauses and limit would never come into play.
  wiretest::set_nonblocking(peer.sock());
  // A 1 ms step keeps the growing pauses short: a second only once a
  // thousand passes have blocked within this send.
  setenv("QUARN_SEND_BACKOFF_MS", "1", 1);
  // 64 MiB, meant to be far more than the socket buffers take, and still within the 32-bit length
  // passed below.
  const std::string big(64 << 20, 'n');
  testing::internal::CaptureStderr();
  int r = send_all(peer.sock(), big.data(), static_cast<int32_t>(big.size()), 0);
  std::string err = testing::internal::GetCapturedStderr();
  // Giving up has its own code, 805, apart from the 800 of a broken connection.
  EXPECT_EQ(r, QN_NOTHING_SENT);
  EXPECT_NE(err.find("send_all() - ZIP!\n"), std::string::npos) << err;
}
