// Introduction and modification requests byte for byte against a scripted
// peer standing in for the central server: the items each request sends,
// the answers it reads, and what the caller gets.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client_server.h"
#include "model_fixture.h"
#include "netform_fixture.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_reservations.h"
#include "script_peer.h"

using namespace scriptpeer;
using netform::Batch;
using netform::Descs;

namespace {

// A group with a check box, three platforms and a date: every item value
// kind that has a fixed width.
std::vector<netform::DescSpec> small_group()
{
  return {{CHECK_BOX, "Urgent", 0}, {X_OF_MANY, "Platforms", 3}, {TIME_STAMP, "Due", 0}};
}

// GoogleTest builds a fresh fixture object for each test, so an item changed in one test starts
// anew in the next. The order of the members matters: two is built from d, so d must be declared
// first.
class Reservations : public ::testing::Test {
 protected:
  netform::TransferSwitches sw;
  Descs d{small_group()};
  Batch two{d, 2, 4};
  // The count and the cache block of the two items, as the receiver reads
  // them.
  std::string two_items() { return num(2) + netform::encode_frame(d, two.items.data(), 2); }
};

// An introduction takes two rounds: the bare request is answered with 1 to go on or 0 to deny, and
// the items leave only after a 1. A second number then carries the outcome.
TEST_F(Reservations, IntroductionRequestOutcomes)
{
  // Maps the peer's second number to the result the caller sees: 0, -1 and -3 pass through, while
  // other numbers such as -2 or 7 become -99.
  struct Outcome {
    int32_t answer;
    int want;
    const char *debug_line;
  } outcomes[] = {
      {0, 0, ""},
      {-1, -1, "qn_intro_request: Not all unique!\n"},
      {-3, -3, ""},
      {-2, -99, ""}, // not an answer of an introduction
      {7, -99, ""},
  };
  // The rows share one connection in this order, so a call that read too little or too much of its
  // answer would upset the rows after it.
  std::vector<Row> rows;
  rows.push_back({"denied: nothing after the header",
                  {{req(INTRODUCTION_REQUEST), num(0)}},
                  [this] {
                    // Starts at a value that no outcome uses, so the 1 below must have been
                    // written by the call.
                    int result = -5;
                    // A denial is not a failed transfer: the call returns 0 and reports the denial
                    // through result, so callers have to check both.
                    EXPECT_EQ(qn_intro_request(two.items.data(), d.a, d.n, &result), 0);
                    EXPECT_EQ(result, 1);
                  },
                  "qn_intro_request: Request denied.\n"});
  // The lambdas run later, inside run, when the loop variable is gone; that is why o is captured
  // by value.
  for (const Outcome &o : outcomes)
    rows.push_back({"outcome",
                    {{req(INTRODUCTION_REQUEST), num(1)}, {two_items(), num(o.answer)}},
                    [this, o] {
                      SCOPED_TRACE(o.answer);
                      int result = 12345;
                      EXPECT_EQ(qn_intro_request(two.items.data(), d.a, d.n, &result), 0);
                      EXPECT_EQ(result, o.want);
                    },
                    o.debug_line});
  rows.push_back({"no items: the count 0 and no block",
                  {{req(INTRODUCTION_REQUEST), num(1)}, {num(0), num(0)}},
                  [this] {
                    // The calls take no item count, so an empty list is an array whose first entry
                    // is null. Both rounds still take place.
                    file_summary_t *none[] = {nullptr};
                    int result = 12345;
                    EXPECT_EQ(qn_intro_request(none, d.a, d.n, &result), 0);
                    EXPECT_EQ(result, 0);
                  },
                  ""});
  run(rows);
}

TEST_F(Reservations, IntroductionComplete)
{
  // Both lists end with a null pointer, and the count sent ahead of the strings comes from that:
  // one reason gives the number 1 and then the string.
  char reason0[] = "New port of the parser", issue0[] = "ISS-000017";
  char *reasons[] = {reason0, nullptr};
  char *issues[] = {issue0, nullptr};
  // The lambdas may capture locals by reference here because run makes all the calls before it
  // returns.
  run({
      {"abandoned: only the count 0, one number read",
       {{req(INTRODUCTION_COMPLETE) + num(0), num(1)}},
       [this] { EXPECT_EQ(qn_intro_complete(nullptr, d.a, d.n, nullptr, nullptr), 0); },
       ""},
      {"items, reasons and issues; the answer does not change the result",
       {{req(INTRODUCTION_COMPLETE) + two_items() + strs({reason0}) + strs({issue0}), num(0)}},
       [&] { EXPECT_EQ(qn_intro_complete(two.items.data(), d.a, d.n, reasons, issues), 0); },
       std::string("qn_intro_complete: Sending 0: '") + two.items[0]->filename + "'\nqn_intro_complete: Sending 1: '" +
           two.items[1]->filename + "'\n"},
      {"highest issue number",
       {{req(GET_HIGHEST_ISSUE_NUM), num(41)}},
       [] {
         int n = -1;
         EXPECT_EQ(qn_highest_issue_request(&n), 0);
         EXPECT_EQ(n, 41);
       },
       ""},
      // The peer answers only once both requests came: asked one after the
      // other, the second would never leave.
      {"the server's time and the highest number, both asked before either answer",
       {{req(SERVER_TIME) + req(GET_HIGHEST_ISSUE_NUM), num(static_cast<int32_t>(0x90000000u)) + num(42)}},
       [] {
         // 0x90000000 is 2415919104, above the largest signed 32-bit number. Widened with its sign
         // it would come out as -1879048192, a time before 1970.
         time_t t = 0;
         int n = -1;
         EXPECT_EQ(qn_server_time_and_highest(&t, &n), 0);
         EXPECT_EQ(t, static_cast<time_t>(0x90000000u)); // widened without sign
         EXPECT_EQ(n, 42);
       },
       ""},
  });
}

// Unlike an introduction, this request sends the items right behind the header with no go-ahead
// first, and -2 reaches the caller unchanged.
TEST_F(Reservations, ModificationRequestPassesOutcomesOn)
{
  std::vector<Row> rows;
  for (int32_t answer : {0, -1, -2, -3})
    rows.push_back({"outcome",
                    {{req(MOD_REQUEST) + two_items(), num(answer)}},
                    [this, answer] {
                      SCOPED_TRACE(answer);
                      int result = 12345;
                      EXPECT_EQ(qn_mod_request(two.items.data(), d.a, d.n, &result), 0);
                      EXPECT_EQ(result, answer);
                    },
                    answer != 0 ? "qn_mod_request: Denied... " + std::to_string(answer) + "\n" : ""});
  rows.push_back({"no items: the count 0 and no block",
                  {{req(MOD_REQUEST) + num(0), num(0)}},
                  [this] {
                    int result = 12345;
                    // Here a null list pointer stands for no items, where the empty introduction
                    // passes an array holding a null.
                    EXPECT_EQ(qn_mod_request(nullptr, d.a, d.n, &result), 0);
                    EXPECT_EQ(result, 0);
                  },
                  ""});
  // Servers answer these with either number kind.
  rows.push_back({"complete", {{req(MOD_COMPLETE), wiretest::header(SUCCESS_RESPONSE, 1)}},
                  [] { EXPECT_EQ(qn_mod_complete(), 0); }, ""});
  rows.push_back({"release", {{req(MOD_RELEASE_LOCK), num(1)}}, [] { EXPECT_EQ(qn_release_lock(), 0); }, ""});
  run(rows);
}

// The item goes alone, without a count, marked with this connection's
// number whatever the caller's copy held.
TEST_F(Reservations, ModificationUpdate)
{
  file_summary_t *item = two.items[0];
  // The mark must be set before encoding, since marked is a finished copy of the bytes and does
  // not follow later changes to the item.
  item->reserved = ScriptPeer::Conn_number;
  std::string marked = netform::encode_frame(d, &item, 1);
  // Confirms that the mark sits in bytes 28 to 31 of the block, high byte first, so the rows below
  // really test it. The explicit length 4 is needed because the literal starts with a zero byte.
  ASSERT_EQ(hex(netform::block_of(marked).substr(28, 4)), hex(std::string("\0\0\0\7", 4)));
  char reason0[] = "Fixed the crash", reason1[] = "second line";
  char *reasons[] = {reason0, reason1, nullptr};
  run({
      {"merged",
       {{req(MOD_UPDATE) + marked + strs({reason0, reason1}) + strs({}), num(1)}},
       [&] {
         // A number other than the connection's 7, so the check after the call shows that the
         // update overwrites the field in the caller's own item.
         item->reserved = 3;
         EXPECT_EQ(qn_mod_update(item, d.a, d.n, reasons, nullptr), 0);
         EXPECT_EQ(item->reserved, ScriptPeer::Conn_number);
       },
       ""},
      {"refused",
       {{req(MOD_UPDATE) + marked + strs({}) + strs({}), num(0)}},
       [&] {
         item->reserved = 0;
         // The answer and the return value run opposite ways: 1 from the peer gives 0, and 0 gives
         // 1. The two null lists go out as a count of 0 each.
         EXPECT_EQ(qn_mod_update(item, d.a, d.n, nullptr, nullptr), 1);
       },
       ""},
  });
}

// An answer of another kind, or a peer that leaves mid-request: the code of
// the step, after the CHECK_RET line naming the function.
TEST_F(Reservations, BrokenAnswers)
{
  struct Case {
    const char *name;
    std::vector<Talk> talk;
    // Ends the peer's side after the last exchange, so the client meets a closed connection
    // instead of an answer.
    bool close;
    std::function<int()> call;
    const char *who;
    int want; // 0: any transfer code
  } cases[] = {
      {"string where a number belongs",
       {{req(MOD_REQUEST) + two_items(), str("no")}},
       false,
       [this] {
         int result = 12345;
         int r = qn_mod_request(two.items.data(), d.a, d.n, &result);
         // On this failure result keeps the caller's value.
         EXPECT_EQ(result, 12345);
         return r;
       },
       "qn_mod_request",
       QN_WRONG_NATURE},
      {"peer gone before the outcome",
       {{req(INTRODUCTION_REQUEST), num(1)}, {two_items(), ""}},
       true,
       [this] {
         int result = 12345;
         int r = qn_intro_request(two.items.data(), d.a, d.n, &result);
         // The go-ahead was already read, and result is 0 although the outcome never came. A 0
         // here means success only if the return value is 0 too.
         EXPECT_EQ(result, 0);
         return r;
       },
       "qn_intro_request",
       0},
      {"peer gone before the answer of an update",
       {{req(MOD_UPDATE), ""}},
       true,
       [this] { return qn_mod_update(two.items[1], d.a, d.n, nullptr, nullptr); },
       "qn_mod_update",
       0},
  };
  // Each case gets its own peer, as a broken exchange leaves the connection unfit for another
  // call.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptPeer peer;
    // The script is written out when the peer connects, so the steps and the close must be added
    // before that, in the order they are to happen.
    play(peer, c.talk);
    if (c.close)
      peer.close('S');
    ASSERT_TRUE(peer.connect());
    model::Capture err(2);
    int r = c.call();
    std::string text = err.text();
    if (c.want != 0) {
      EXPECT_EQ(r, c.want);
    } else {
      // The peer may be gone while the client is still sending or only when it reads, so the exact
      // code can vary and a range is accepted.
      EXPECT_GE(r, QN_SEND_FAILED);
      EXPECT_LE(r, QN_ZERO_RECV);
    }
    // Takes the code actually returned, so the report and the return value must agree even where
    // only a range is known.
    expect_check_ret(text, "qn_reservations", c.who, r);
  }
}

} // namespace
