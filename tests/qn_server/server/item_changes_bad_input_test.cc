// Introductions and modifications that a peer gets wrong: batches the
// receiving library refuses end only that connection, and the others are
// served with nothing lost or held; requests of a connection without a group
// are answered and keep it in step.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "bad_batches.h"
#include "item_client.h"

using namespace itemtest;

namespace {

class ItemBadInput : public ::testing::Test {
 protected:
  void SetUp() override
  {
    std::string gold = rig.group("++ISSUES++gold");
    write_file(gold + "/Tables/Attributes", netform::golden_issue_attributes());
    write_file(gold + "/Info/g.c", info_text(time(nullptr) - 100));
    ASSERT_TRUE(rig.start_lm());
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
    good = std::make_unique<ItemClient>(rig, "++ISSUES++gold", 4200);
    ASSERT_TRUE(good->ok());
  }
  // A raw client of the group, identified and subscribed.
  std::unique_ptr<WireClient> raw(bool subscribe = true)
  {
    auto c = std::make_unique<WireClient>();
    EXPECT_TRUE(c->open(rig.server_port()));
    EXPECT_GT(c->identify(identity("Issues", 4300 + serial++)), 0);
    if (subscribe) {
      int answer = -1;
      EXPECT_EQ(c->request(SUBSCRIBE, good->index), 0);
      EXPECT_EQ(c->recv_num(&answer), 0);
      EXPECT_EQ(answer, 0);
    }
    return c;
  }
  // The good client is served as before: nothing is held, the baton is free.
  void others_are_served()
  {
    EXPECT_TRUE(good->answers());
    EXPECT_EQ(good->mod_request({"g.c"}), 0);
    EXPECT_EQ(good->release_lock(), 0);
    EXPECT_EQ(good->intro_request({}), QN_INTRO_ACCEPTED);
    EXPECT_EQ(good->intro_complete({}), 1);
  }

  ServerRig rig;
  std::unique_ptr<ItemClient> good;
  int serial = 0;
};

} // namespace

TEST_F(ItemBadInput, BadBatchesEndOnlyTheirConnection)
{
  std::vector<netform::BadBatch> rows = netform::bad_batches(netform::golden_issue_block());
  rows.push_back({"count 10,000,000", netform::plain_frame(netform::golden_issue_block()), 10000000, QN_WRONG_SIZE,
                  "10000000 items cannot come in", 0, false});
  {
    // The rows' good item as it is decodes in this group: each row fails on
    // its own fault.
    auto c = raw();
    const std::string frame = netform::plain_frame(netform::golden_issue_block());
    int answer = 99;
    ASSERT_EQ(c->request(MOD_REQUEST), 0);
    ASSERT_EQ(c->send_num(1), 0);
    ASSERT_EQ(send(c->sock(), frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    ASSERT_EQ(c->recv_num(&answer), 0);
    EXPECT_EQ(answer, -2); // no item a/b.c
  }
  struct Request {
    int code;
    bool counted;    // a count precedes the batch
    bool go_ahead;   // the server answers 1 before the count
    bool texts;      // the reasons and issues follow the batch
  } const requests[] = {
      {MOD_REQUEST, true, false, false},
      {MOD_UPDATE, false, false, true},
      {INTRODUCTION_REQUEST, true, true, false},
      {INTRODUCTION_COMPLETE, true, false, true},
  };
  for (const Request &req : requests) {
    for (const netform::BadBatch &row : rows) {
      // Without a count the batch holds one item.
      if (!req.counted && row.count != 1)
        continue;
      SCOPED_TRACE(std::string(row.name) + " in request " + std::to_string(req.code));
      size_t log_before = rig.server().err().size();
      auto c = raw();
      ASSERT_EQ(c->request(req.code), 0);
      if (req.go_ahead) {
        int answer = -1;
        ASSERT_EQ(c->recv_num(&answer), 0);
        ASSERT_EQ(answer, 1);
      }
      if (req.counted) {
        ASSERT_EQ(c->send_num(row.count), 0);
      }
      ASSERT_EQ(send(c->sock(), row.frame.data(), row.frame.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(row.frame.size()));
      // The request is whole (it is served only then): two empty lists.
      if (req.texts && !row.cut) {
        ASSERT_EQ(c->send_num(0), 0);
        ASSERT_EQ(c->send_num(0), 0);
      }
      if (row.cut)
        shutdown(c->sock(), SHUT_WR);
      EXPECT_TRUE(c->closed_by_peer());
      std::string log = rig.server().err().substr(log_before);
      EXPECT_NE(log.find(row.message), std::string::npos) << log;
      EXPECT_NE(log.find("CHECK_RET in "), std::string::npos) << log;
      others_are_served();
    }
  }
  EXPECT_TRUE(rig.server().running());
}

// A connection that has not subscribed gets its items read and a refusal.
TEST_F(ItemBadInput, WithoutAGroup)
{
  auto c = raw(false);
  const std::string frame = netform::plain_frame(netform::golden_issue_block());
  auto send_frame = [&] {
    return send(c->sock(), frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
  };
  auto send_texts = [&] {
    const char *reasons[] = {"MODIFY\tann\t1.2\tOpen", nullptr};
    const char *issues[] = {nullptr};
    return qn_send_string_array(c->sock(), reasons) == 0 && qn_send_string_array(c->sock(), issues) == 0;
  };
  auto text = [&] {
    std::string t;
    return c->request(GET_ERROR_STRINGS) == 0 && c->recv_string(&t) == 0 ? t : "<none>";
  };
  int answer = 99;

  ASSERT_EQ(c->request(MOD_REQUEST), 0);
  ASSERT_EQ(c->send_num(1), 0);
  ASSERT_TRUE(send_frame());
  ASSERT_EQ(c->recv_num(&answer), 0);
  EXPECT_EQ(answer, -2);
  EXPECT_EQ(text(), "mod_request: this connection has not subscribed to a group\n");

  ASSERT_EQ(c->request(MOD_UPDATE), 0);
  ASSERT_TRUE(send_frame());
  ASSERT_TRUE(send_texts());
  ASSERT_EQ(c->recv_num(&answer), 0);
  EXPECT_EQ(answer, 0);

  ASSERT_EQ(c->request(INTRODUCTION_REQUEST), 0);
  ASSERT_EQ(c->recv_num(&answer), 0);
  EXPECT_EQ(answer, 0);

  ASSERT_EQ(c->request(INTRODUCTION_COMPLETE), 0);
  ASSERT_EQ(c->send_num(1), 0);
  ASSERT_TRUE(send_frame());
  ASSERT_TRUE(send_texts());
  ASSERT_EQ(c->recv_num(&answer), 0);
  EXPECT_EQ(answer, 0);

  for (int code : {MOD_COMPLETE, MOD_RELEASE_LOCK}) {
    ASSERT_EQ(c->request(code), 0);
    ASSERT_EQ(c->recv_num(&answer), 0);
    EXPECT_EQ(answer, 1);
  }
  int t = 0;
  ASSERT_EQ(c->request(SERVER_TIME), 0);
  ASSERT_EQ(c->recv_num(&t), 0);
  EXPECT_GT(t, 0);
  others_are_served();
}
