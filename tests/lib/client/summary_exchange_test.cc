// Item-summary batches between two processes over loopback: a large batch
// each way with compression off and on, the changed-since request against a
// peer that answers as the central server does, and a peer that survives a
// bad batch.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "model_fixture.h"
#include "netform_fixture.h"
#include "qn_diag.h"
#include "qn_server_conn.h"
#include "qn_test_support.h"
#include "summary_netform.h"

using namespace netform;
using namespace qntest;

namespace {

class PeerConn {
 public:
  PeerConn() : proc_({bin("qn_netform_peer")}, u_.env()) {}
  ~PeerConn()
  {
    if (sock_ > 0)
      close(sock_);
    proc_.stop();
  }
  bool start()
  {
    if (!proc_.start() || !proc_.wait_for_out("listening\n"))
      return false;
    return reconnect();
  }
  bool reconnect()
  {
    if (sock_ > 0)
      close(sock_);
    sock_ = connect_loopback(u_.port());
    return sock_ > 0;
  }
  // A bound on every wait for the peer, so a reader that wants more than
  // was sent fails instead of hanging.
  void receive_timeout(int seconds)
  {
    timeval tv{seconds, 0};
    setsockopt(sock_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  int sock() const { return sock_; }
  Process &proc() { return proc_; }

 private:
  TempUniverse u_;
  Process proc_;
  int sock_ = -1;
};

// Sends the descriptors and a batch; the peer keeps the items and sends
// them back.
int load(int sock, const Descs &d, file_summary_t *const *items, int count)
{
  int r = send_request(sock, request_t{NOTHING, 1, 0, 0});
  if (r == 0)
    r = qn_send_attr_desc_array(sock, d.a);
  if (r == 0)
    r = qn_send_num(sock, NUMERIC_RESPONSE, count);
  if (r != 0 || count == 0)
    return r;
  qn_init_cache();
  for (int i = 0; i < count && r == 0; i++)
    r = qn_put_file_summary_item(sock, d.a, d.n, items[i]);
  return r == 0 ? qn_put_cache(sock) : r;
}

int read_back(int sock, const Descs &d, file_summary_t ***array, int *count)
{
  info_type_t nature;
  int32_t n = 0;
  int r = qn_recv_num(sock, &nature, &n);
  if (r == 0) {
    *count = n;
    r = qn_get_new_summary_array_stuff(sock, d.a, array, n);
  }
  return r;
}

class Exchange : public ::testing::TestWithParam<bool> {};

TEST_P(Exchange, TenThousandItemsEachWay)
{
  const bool compress = GetParam();
  TransferSwitches sw;
  Descs d(every_kind());
  Batch batch(d, 10000);
  PeerConn peer;
  ASSERT_TRUE(peer.start());
  if (compress) {
    ASSERT_EQ(send_request(peer.sock(), request_t{COMPRESS_DATA_REQ, 0, 0, 0}), 0);
    compress_data_enable(0);
  }
  ASSERT_EQ(load(peer.sock(), d, batch.items.data(), batch.size()), 0);
  OwnedArray back{d};
  int count = -1;
  ASSERT_EQ(read_back(peer.sock(), d, &back.a, &count), 0);
  ASSERT_TRUE(peer.proc().wait_for_out("loaded 10000\n"));
  ASSERT_EQ(count, 10000);
  ASSERT_EQ(back.size(), 10000);
  for (int i = 0; i < batch.size(); i++) {
    expect_same_item(d, batch.items[static_cast<size_t>(i)], back.a[i], "item " + std::to_string(i));
    if (HasFailure())
      break;
  }
  // A five-state group: an item with two states holds five slots, the last
  // three empty.
  file_summary_t *two = back.a[2];
  ASSERT_EQ(two->num_states, 2);
  EXPECT_STREQ(two->blessed_version[0], "1.1");
  EXPECT_STREQ(two->blessed_version[1], "1.2");
  for (int s = 2; s < 5; s++)
    EXPECT_EQ(two->blessed_version[s], nullptr);
  // The owner of an item not checked out stays behind.
  EXPECT_EQ(back.a[0]->checked_out, 0);
  EXPECT_EQ(back.a[0]->owner, nullptr);
  EXPECT_STREQ(back.a[1]->owner, "alice");
}

INSTANTIATE_TEST_SUITE_P(Compression, Exchange, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "On" : "Off"; });

// A peer given a batch it cannot decode reports it and goes on serving.
TEST(SummaryExchange, PeerSurvivesBadBatch)
{
  TransferSwitches sw;
  Descs d(every_kind());
  PeerConn peer;
  ASSERT_TRUE(peer.start());
  ASSERT_EQ(send_request(peer.sock(), request_t{NOTHING, 1, 0, 0}), 0);
  ASSERT_EQ(qn_send_attr_desc_array(peer.sock(), d.a), 0);
  ASSERT_EQ(qn_send_num(peer.sock(), NUMERIC_RESPONSE, 1), 0);
  qn_init_cache();
  std::string junk(100, 'j'); // no NUL anywhere: the names never end
  ASSERT_EQ(qn_cache_append(junk.data(), junk.size()), 0);
  ASSERT_EQ(qn_put_cache(peer.sock()), 0);
  ASSERT_TRUE(peer.proc().wait_for_out("load failed 803\n"));
  ASSERT_TRUE(peer.proc().wait_for_out("closed\n"));
  EXPECT_TRUE(peer.proc().running());

  ASSERT_TRUE(peer.reconnect());
  Batch batch(d, 3);
  ASSERT_EQ(load(peer.sock(), d, batch.items.data(), batch.size()), 0);
  OwnedArray back{d};
  int count = 0;
  ASSERT_EQ(read_back(peer.sock(), d, &back.a, &count), 0);
  EXPECT_EQ(back.size(), 3);
  ASSERT_TRUE(peer.proc().wait_for_out("loaded 3\n"));
}

// The changed-since request on the process's server connection; one test,
// since the connection is adopted once per process.
TEST(SummaryExchange, ChangedSince)
{
  if (server_socket() != 0)
    GTEST_SKIP() << "an earlier test of this process adopted a server connection";
  TransferSwitches sw;
  Descs d(every_kind());
  PeerConn peer;
  ASSERT_TRUE(peer.start());
  peer.receive_timeout(10);
  set_db_sock(peer.sock(), 0, 1);
  ASSERT_EQ(server_socket(), peer.sock());

  Batch first(d, 30);
  {
    OwnedArray echo{d};
    int count = 0;
    ASSERT_EQ(load(peer.sock(), d, first.items.data(), first.size()), 0);
    ASSERT_EQ(read_back(peer.sock(), d, &echo.a, &count), 0);
  }

  // 0, 0 fetches every item.
  OwnedArray held{d};
  int num = -1;
  set_debug(1);
  model::Capture out(1);
  int r = qn_get_summary_array_since(d.a, &held.a, &num, 0, 0);
  std::string text = out.text();
  set_debug(0);
  ASSERT_EQ(r, 0);
  EXPECT_NE(text.find("qn_get_summary_array_since: 30 coming!\n"), std::string::npos) << text;
  ASSERT_TRUE(peer.proc().wait_for_out("since 0 0\n"));
  ASSERT_EQ(num, 30);
  for (int i = 0; i < 30; i++)
    expect_same_item(d, first.items[static_cast<size_t>(i)], held.a[i], "item " + std::to_string(i));

  // The stamp travels in the header: only later items come.
  OwnedArray newer{d};
  ASSERT_EQ(qn_get_summary_array_since(d.a, &newer.a, &num, 1700000020, 3), 0);
  ASSERT_TRUE(peer.proc().wait_for_out("since 1700000020 3\n"));
  std::vector<std::string> want;
  for (int i = 0; i < 30; i++) {
    const file_summary_t *it = first.items[static_cast<size_t>(i)];
    if (it->last_modified_sec > 1700000020 || (it->last_modified_sec == 1700000020 && it->last_modified_inc > 3))
      want.push_back(it->filename);
  }
  ASSERT_EQ(num, static_cast<int>(want.size()));
  for (int i = 0; i < num; i++)
    EXPECT_EQ(newer.a[i]->filename, want[static_cast<size_t>(i)]);

  // Merged into the held array: the overlap is replaced, the rest is new.
  Batch second(d, 10, 25);
  {
    OwnedArray echo{d};
    int count = 0;
    ASSERT_EQ(load(peer.sock(), d, second.items.data(), second.size()), 0);
    ASSERT_EQ(read_back(peer.sock(), d, &echo.a, &count), 0);
  }
  OwnedArray got{d};
  ASSERT_EQ(qn_get_summary_array_since(d.a, &got.a, &num, 1700000024, 6), 0);
  ASSERT_EQ(num, 10);
  ASSERT_EQ(sum_merge(&held.a, &got.a, d.a), 0);
  EXPECT_EQ(got.a, nullptr);
  ASSERT_EQ(held.size(), 35);
  int modified = 0, fresh = 0;
  for (int i = 0; i < 35; i++) {
    modified += held.a[i]->merge_result == MODIFIED;
    fresh += held.a[i]->merge_result == NEW_GUY;
  }
  EXPECT_EQ(modified, 5);
  EXPECT_EQ(fresh, 5);

  // A count of 0 reads no block; the connection stays in step.
  OwnedArray none{d};
  ASSERT_EQ(qn_get_summary_array_since(d.a, &none.a, &num, 2000000000, 0), 0);
  EXPECT_EQ(num, 0);
  ASSERT_NE(none.a, nullptr);
  EXPECT_EQ(none.a[0], nullptr);
  OwnedArray last{d};
  ASSERT_EQ(qn_get_summary_array_since(d.a, &last.a, &num, 1700000030, 6), 0);
  EXPECT_EQ(num, 4);

  // A peer that has gone: the transfer code and the CHECK_RET report.
  peer.proc().stop();
  model::Capture err(2);
  OwnedArray gone{d};
  r = qn_get_summary_array_since(d.a, &gone.a, &num, 0, 0);
  text = err.text();
  EXPECT_GE(r, 800);
  EXPECT_LE(r, 807);
  EXPECT_NE(text.find("CHECK_RET in summary_netform, line "), std::string::npos) << text;
  EXPECT_NE(text.find(": qn_get_summary_array_since, ret="), std::string::npos) << text;
}

} // namespace
