// String items taken in ahead of their reader: exactly the whole string
// items that have come, never a byte of what follows them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_server.h"
#include "sock_transfer.h"
#include "wire_test_util.h"

using namespace wiretest;

namespace {

std::string string_item(const std::string &text)
{
  return header(STRING_RESPONSE, static_cast<int32_t>(text.size() + 1)) + text + std::string(1, '\0');
}

} // namespace

TEST(TakeStringsAhead, TakesWholeStringItemsAndNothingAfterThem)
{
  struct row_t {
    const char *name;
    std::string sent;
    int wanted;
    int taken;
    std::string left;  // what stays in the kernel
  };
  const std::string a = string_item("alpha"), b = string_item("b c"), next = header(DATA_RESPONSE, 7);
  const row_t rows[] = {
      {"all wanted, a number after them", a + b + next, 5, 2, next},
      {"fewer wanted than came", a + b, 1, 1, b},
      {"a string cut short stays", a + b.substr(0, 18), 5, 1, b.substr(0, 18)},
      {"a header cut short stays", a + b.substr(0, 7), 5, 1, b.substr(0, 7)},
      {"a NULL string is no string item", header(STRING_RESPONSE, 0) + a, 5, 0, header(STRING_RESPONSE, 0) + a},
      {"nothing came", "", 5, 0, ""},
      {"none wanted", a, 0, 0, a},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    SocketPair p;
    ASSERT_TRUE(write_raw(p.far_end, row.sent));
    EXPECT_EQ(qn_take_strings_ahead(p.near_end, row.wanted), row.taken);
    size_t held = 0;
    qn_held_bytes(p.near_end, &held);
    EXPECT_EQ(held, row.sent.size() - row.left.size());
    EXPECT_EQ(drain(p.near_end), row.left);
    qn_drop_held(p.near_end);
  }
}

// The held items are what the receives give out, in order, then the
// socket's own bytes; with something held nothing more is taken.
TEST(TakeStringsAhead, ReceivesGiveOutTheHeldItemsFirst)
{
  SocketPair p;
  std::string sent;
  for (int i = 0; i < 3000; i++)
    sent += string_item("entry " + std::to_string(i));
  sent += header(DATA_RESPONSE, 42);
  ASSERT_TRUE(write_raw(p.far_end, sent));
  const int taken = qn_take_strings_ahead(p.near_end, 3000);
  ASSERT_GT(taken, 0);
  EXPECT_EQ(qn_take_strings_ahead(p.near_end, 3000), 0);
  for (int i = 0; i < 3000; i++) {
    if (i >= taken)
      qn_take_strings_ahead(p.near_end, 3000 - i);
    char *text = nullptr;
    ASSERT_EQ(qn_recv_string(p.near_end, &text), 0) << i;
    EXPECT_STREQ(text, ("entry " + std::to_string(i)).c_str());
    free(text);
  }
  info_type_t nature;
  int32_t n = 0;
  ASSERT_EQ(qn_recv_num(p.near_end, &nature, &n), 0);
  EXPECT_EQ(n, 42);
  qn_drop_held(p.near_end);
}

// Runs of held string items given out at once: whole items only, in order;
// a held item of another kind, and the bytes after it, stay for the
// receives.
TEST(TakeStringsAhead, HeldStringsGoOutAsARun)
{
  SocketPair p;
  const std::string sent = string_item("one") + string_item("") + string_item("three") + header(DATA_RESPONSE, 5) +
                           string_item("after");
  ASSERT_TRUE(write_raw(p.far_end, sent));
  char buf[4096];
  ssize_t n = recv(p.near_end, buf, sizeof buf, 0);
  ASSERT_EQ(n, static_cast<ssize_t>(sent.size()));
  ASSERT_EQ(qn_hold_bytes(p.near_end, buf, static_cast<size_t>(n)), 0);
  std::vector<std::string> run;
  EXPECT_EQ(qn_take_held_strings(p.near_end, 2, &run), 2);
  EXPECT_EQ(run, (std::vector<std::string>{"one", ""}));
  EXPECT_EQ(qn_take_held_strings(p.near_end, 10, &run), 1);
  EXPECT_EQ(run.back(), "three");
  EXPECT_EQ(qn_take_held_strings(p.near_end, 10, &run), 0);
  info_type_t nature;
  int32_t num = 0;
  ASSERT_EQ(qn_recv_num(p.near_end, &nature, &num), 0);
  EXPECT_EQ(num, 5);
  EXPECT_EQ(qn_take_held_strings(p.near_end, 10, &run), 1);
  EXPECT_EQ(run.back(), "after");
  size_t held = 0;
  qn_held_bytes(p.near_end, &held);
  EXPECT_EQ(held, 0u);
}
