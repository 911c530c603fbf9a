// The web program's session requests byte for byte against a scripted peer
// standing in for the central server: what each sends, what it reads back,
// and what the caller gets, refusals and a peer that stops answering
// included.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client_server.h"
#include "model_fixture.h"
#include "qn_z_funcs.h"
#include "script_peer.h"

using namespace scriptpeer;

namespace {

// A row's exchanges in order: an answer that the client waits for before it
// sends more is an exchange of its own.
struct Row {
  const char *name;
  // Each Talk pairs the bytes sent with the answer to them. Z_IDENTIFY needs two when accepted,
  // because the client sends its second part after it has read a nonzero number.
  std::vector<Talk> talk;
  std::function<void()> call;
};

// Fields joined by a run of "*=" pairs. The small-buffer row depends on how it begins: its first
// seven characters are "ann*=*=".
const char Zid[] = "ann*=*=*=*=*=3*=*=*=*=*=1700000000*=*=*=*=*=00ff";

// All rows run over one connection in table order, so an answer read short or too far also spoils
// the rows after it.
TEST(WebSessionRequests, EveryRequestOfTheSet)
{
  const std::vector<Row> rows = {
      {"Z_CONNECTION", {{req(Z_CONNECTION), num(0)}}, [] { EXPECT_EQ(qn_z_connection(), 0); }},
      {"Z_IDENTIFY",
       {{req(Z_IDENTIFY) + str("127.0.0.1 ann IssueVantik 4242, v5.4 0"), num(9)},
        {str("ann") + num(5) + num(1440), num(Z_SUCCESS) + str(Zid)}},
       [] {
         // Old content in the buffer shows whether the call overwrites it.
         char zid[1024] = "old";
         // An impossible pointer, so the null check below proves that the call cleared it.
         char *error = reinterpret_cast<char *>(1);
         // The host, user, program and number travel in the identity string, the number with a
         // comma after it. The user, 5 and 1440 follow in the second exchange.
         EXPECT_EQ(qn_z_identify("IssueVantik", "127.0.0.1", 4242, "ann", zid, sizeof zid, 5, 1440, &error), Z_SUCCESS);
         EXPECT_STREQ(zid, Zid);
         EXPECT_EQ(error, nullptr);
       }},
      {"Z_IDENTIFY without a program name, no slot free",
       {{req(Z_IDENTIFY) + str("h bob Mystery-guest 7, v5.4 0"), num(3)},
        {str("bob") + num(5) + num(5), num(Z_NO_SLOT) + str("")}},
       [] {
         char zid[1024] = "old";
         char *error = nullptr;
         // Having no free slot is a result of the second exchange, not a refusal of the
         // connection: error stays null and the buffer is emptied.
         EXPECT_EQ(qn_z_identify(nullptr, "h", 7, "bob", zid, sizeof zid, 5, 5, &error), Z_NO_SLOT);
         EXPECT_STREQ(zid, "");
         EXPECT_EQ(error, nullptr);
       }},
      {"Z_IDENTIFY refused",
       {{req(Z_IDENTIFY) + str("h cy IssueVantik 8, v5.4 0"), num(0) + str("The database server is in Admin Mode.")}},
       [] {
         char zid[1024] = "old";
         char *error = nullptr;
         // A 0 in the first answer ends the call with 1. The reason goes to error, the buffer is
         // emptied and the second exchange does not take place, so its bytes are not in this row.
         EXPECT_EQ(qn_z_identify("IssueVantik", "h", 8, "cy", zid, sizeof zid, 5, 5, &error), 1);
         ASSERT_NE(error, nullptr);
         EXPECT_STREQ(error, "The database server is in Admin Mode.");
         EXPECT_STREQ(zid, "");
         free(error);
       }},
      {"Z_IDENTIFY into a small buffer",
       {{req(Z_IDENTIFY) + str("h dee IssueVantik 9, v5.4 0"), num(4)},
        {str("dee") + num(5) + num(5), num(Z_SUCCESS) + str(Zid)}},
       [] {
         char zid[8];
         char *error = nullptr;
         EXPECT_EQ(qn_z_identify("IssueVantik", "h", 9, "dee", zid, sizeof zid, 5, 5, &error), Z_SUCCESS);
         // Eight bytes hold seven characters and the terminator. The result is still Z_SUCCESS, so
         // a caller cannot tell from it that the value was cut.
         EXPECT_STREQ(zid, "ann*=*=");
       }},
      {"Z_VERIFY_ZID", {{req(Z_VERIFY_ZID) + str(Zid), num(Z_SUCCESS) + str("ann") + num(3) + str("filter_sort.3")}},
       [] {
         char *user = nullptr, *fs = nullptr;
         int slot = -1;
         EXPECT_EQ(qn_z_verify_zid(Zid, &user, &slot, &fs), Z_SUCCESS);
         EXPECT_STREQ(user, "ann");
         EXPECT_EQ(slot, 3);
         EXPECT_STREQ(fs, "filter_sort.3");
         free(user);
         free(fs);
       }},
      {"Z_VERIFY_ZID not valid", {{req(Z_VERIFY_ZID) + str("x"), num(Z_LOGIN_REQUIRED) + str("x") + num(0) + str("")}},
       [] {
         char *user = nullptr, *fs = nullptr;
         int slot = -1;
         // The user, slot and file name follow the status even when it is not Z_SUCCESS. They must
         // be read to keep the connection in step, and both strings are the caller's to free.
         EXPECT_EQ(qn_z_verify_zid("x", &user, &slot, &fs), Z_LOGIN_REQUIRED);
         EXPECT_STREQ(user, "x");
         EXPECT_EQ(slot, 0);
         EXPECT_STREQ(fs, "");
         free(user);
         free(fs);
       }},
      {"Z_STORE_FILE", {{req(Z_STORE_FILE) + num(3) + str("/u/Vantik/vk.tmp") + num(CURRENT_FS_FILE), str("filter_sort.3")}},
       [] {
         char *name = nullptr;
         EXPECT_EQ(z_store_file(3, "/u/Vantik/vk.tmp", CURRENT_FS_FILE, &name), 0);
         EXPECT_STREQ(name, "filter_sort.3");
         free(name);
       }},
      {"Z_STORE_FILE refused", {{req(Z_STORE_FILE) + num(4) + str("/u/Vantik/vk.tmp") + num(VK_OPTIONS_FILE), str("")}},
       [] {
         char *name = nullptr;
         // A refusal shows as an empty name while the result is still 0; callers have to check the
         // name.
         EXPECT_EQ(z_store_file(4, "/u/Vantik/vk.tmp", VK_OPTIONS_FILE, &name), 0);
         EXPECT_STREQ(name, "");
         free(name);
       }},
      {"Z_DISCONNECT", {{req(Z_DISCONNECT) + num(3), num(0)}}, [] { EXPECT_EQ(qn_z_disconnect(3), 0); }},
      {"Z_DISCONNECT of a slot not shown", {{req(Z_DISCONNECT) + num(4), num(Z_LOGIN_REQUIRED)}},
       [] { EXPECT_EQ(qn_z_disconnect(4), Z_LOGIN_REQUIRED); }},
  };
  // play queues the exchanges of a row; the whole script has to stand before the client connects.
  ScriptPeer peer;
  for (const Row &row : rows)
    play(peer, row.talk);
  ASSERT_TRUE(peer.connect());
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    row.call();
  }
  // Checks the bytes the peer received against the script, which the rows themselves do not see.
  EXPECT_EQ(peer.finish(), peer.wanted());
}

// A peer that stops inside an answer: the transfer code after the CHECK_RET
// line naming the function, and texts the caller may free.
TEST(WebSessionRequests, PeerGoneMidAnswer)
{
  ScriptPeer peer;
  peer.expect('S', req(Z_VERIFY_ZID) + str(Zid));
  // The answer breaks off after the user: the slot and the file name are still owed.
  peer.send('S', num(Z_SUCCESS) + str("ann"));
  peer.close('S');
  ASSERT_TRUE(peer.connect());
  char *user = nullptr, *fs = nullptr;
  int slot = -1;
  model::Capture err(2);
  // The call fails on the missing slot, although the status it had already read was Z_SUCCESS. The
  // transfer code must win, or the caller would take a half-read answer for a valid login.
  const int r = qn_z_verify_zid(Zid, &user, &slot, &fs);
  const std::string text = err.text();
  EXPECT_GE(r, 800);
  EXPECT_LE(r, 808);
  EXPECT_NE(text.find("CHECK_RET in qn_z_funcs, line "), std::string::npos) << text;
  EXPECT_NE(text.find("qn_z_verify_zid, ret=" + std::to_string(r)), std::string::npos) << text;
  // The slot went in as -1 and comes back as 0, so on failure the caller does not keep its old
  // value.
  EXPECT_EQ(slot, 0);
  // Whether or not a text had arrived, the pointers can be handed to free.
  free(user);
  free(fs);
}

} // namespace
