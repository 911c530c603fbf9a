// Text panes of an issue stored and fetched byte for byte against a scripted
// peer standing in for the central server; fetched panes come reflowed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../client/script_peer.h"
#include "client_server.h"
#include "model_fixture.h"
#include "text_panes.h"

using namespace scriptpeer;

namespace {

// File suffixes run one higher than pane numbers: pane 0 is kept in .1 and pane 1 in .2, under
// Latest of the universe that the test sets up.
const std::string Pane1 = "++ISSUES++/Latest/I...-..7.1";
const std::string Pane2 = "++ISSUES++/Latest/I...-..7.2";

// Takes over the buffer: copies the text, then frees it. Null becomes "<NULL>", because a
// std::string must not be built from a null pointer, and so that an absent pane cannot pass for an
// empty one.
std::string take(char *text)
{
  std::string s = text != nullptr ? text : "<NULL>";
  free(text);
  return s;
}

// Each row pairs what the client must send with what the peer answers, then gives the calls that
// cause the exchange. A store takes two steps, the path and then the text, and a nonzero answer to
// either becomes the result.
TEST(TextPanes, StoreAndFetch)
{
  model::Universe u;
  u.group("++ISSUES++");
  const std::string word(100, 'x');
  run({
      {"pane 0 is stored as file .1",
       {{req(PUT_DB_FILE) + str(Pane1), num(0)}, {str("The printer jams.\n"), num(0)}},
       [] { EXPECT_EQ(write_latest_text("I...-..7", "The printer jams.\n", 0), 0); },
       ""},
      {"pane 1 is stored as file .2; the server's write error is returned",
       {{req(PUT_DB_FILE) + str(Pane2), num(0)}, {str("second"), num(4)}},
       [] { EXPECT_EQ(write_latest_text("I...-..7", "second", 1), 4); },
       ""},
      {"a refused first answer: the text is not sent",
       {{req(PUT_DB_FILE) + str(Pane1), num(3)}},
       [] { EXPECT_EQ(write_latest_text("I...-..7", "never sent", 0), 3); },
       ""},
      {"no pane 3: nothing is sent",
       {},
       [] {
         // Panes are numbered 0 and 1, so 2 is the first number out of range; it gives 1 and a
         // message.
         model::Capture err(2);
         EXPECT_EQ(write_latest_text("I...-..7", "text", 2), 1);
         EXPECT_EQ(err.text(), "write_latest_text(): Invalid pane number [2].\n");
       },
       ""},
      {"both panes fetched, reflowed at 80",
       {{req(GET_DB_FILE) + str(Pane1), num(0) + str(word + "\n")},
        {req(GET_DB_FILE) + str(Pane2), num(0) + str("a\tb\n")}},
       [&] {
         char *panes[2] = {nullptr, nullptr};
         ASSERT_EQ(get_latest_text("I...-..7", panes), 0);
         // The 100 x's break after 81 characters, one more than the 80 in the row's name: 81, a
         // newline, the other 19, then the text's own newline.
         EXPECT_EQ(take(panes[0]), word.substr(0, 81) + "\n" + word.substr(81) + "\n");
         EXPECT_EQ(take(panes[1]), "a\tb\n");
       },
       ""},
      {"an empty pane is an empty text",
       {{req(GET_DB_FILE) + str(Pane1), num(0) + str("")}, {req(GET_DB_FILE) + str(Pane2), num(0) + str("")}},
       [] {
         char *panes[2] = {nullptr, nullptr};
         ASSERT_EQ(get_latest_text("I...-..7", panes), 0);
         EXPECT_EQ(take(panes[0]), "");
         EXPECT_EQ(take(panes[1]), "");
       },
       ""},
      {"a missing pane 2: 1 and neither pane",
       {{req(GET_DB_FILE) + str(Pane1), num(0) + str("first\n")}, {req(GET_DB_FILE) + str(Pane2), num(1)}},
       [] {
         // Non-null start values prove that the call itself clears both pointers on failure, even
         // the first, whose text had already arrived. The test neither follows nor frees them.
         char *panes[2] = {reinterpret_cast<char *>(1), reinterpret_cast<char *>(1)};
         EXPECT_EQ(get_latest_text("I...-..7", panes), 1);
         EXPECT_EQ(panes[0], nullptr);
         EXPECT_EQ(panes[1], nullptr);
       },
       ""},
      {"a missing pane 1: pane 2 is not asked for",
       {{req(GET_DB_FILE) + str(Pane1), num(1)}},
       [] {
         char *panes[2] = {reinterpret_cast<char *>(1), reinterpret_cast<char *>(1)};
         EXPECT_EQ(get_latest_text("I...-..7", panes), 1);
         EXPECT_EQ(panes[0], nullptr);
         EXPECT_EQ(panes[1], nullptr);
       },
       ""},
  });
}

} // namespace
