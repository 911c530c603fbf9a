// The scan of waiting bytes against what the library's own senders put on
// the wire: every prefix of a request is short, the request whole, and a
// bad size no receiver takes makes it malformed (served at once, refused by
// its handler).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "client_server.h"
#include "sock_transfer.h"
#include "transfer_cache.h"
#include "wire_bytes.h"
#include "wire_scan.h"

namespace {

// What the sender writes, as it travels.
std::string sent_by(const std::function<void(int)> &send_items)
{
  int sv[2];
  // A failed pair gives an empty string, which the size check in the test turns into a failure, so
  // the row cannot pass without having been scanned.
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
    return "";
  // Nothing reads until all is sent, so a row's bytes must fit in the socket's buffer, or a
  // blocking send would never return.
  send_items(sv[0]);
  flush_send_buffer();
  // With the writing end closed, read returns 0 after the last byte, which ends the loop below.
  close(sv[0]);
  std::string bytes;
  char buf[4096];
  for (ssize_t n; (n = read(sv[1], buf, sizeof buf)) > 0;)
    bytes.append(buf, static_cast<size_t>(n));
  close(sv[1]);
  return bytes;
}

// The two functions of a row must name the same items in the same order; neither covers the
// request header, which the test adds on both sides.
struct Row {
  const char *name;
  std::function<void(int)> send_items;
  std::function<void(wire_scan &)> scan;
};

void header(int sock)
{
  send_request(sock, request_t{MOD_UPDATE, 0, 0, 0});
}

const char *const Two[] = {"first reason", "second", nullptr};

const Row Rows[] = {
    {"a string", [](int s) { qn_send_string(s, "hello"); }, [](wire_scan &w) { w.string(); }},
    {"a null string and a number",
     [](int s) {
       qn_send_null_string(s, nullptr);
       qn_send_num(s, NUMERIC_RESPONSE, 7);
     },
     [](wire_scan &w) { w.null_string() && w.num(); }},
    {"two string arrays",
     [](int s) {
       qn_send_string_array(s, Two);
       // A null array has to scan as an array too, by the same call as a filled one.
       qn_send_string_array(s, nullptr);
     },
     [](wire_scan &w) { w.strings() && w.strings(); }},
    {"a counted block of items",
     [](int s) {
       qn_send_num(s, NUMERIC_RESPONSE, 2);
       qn_init_cache();
       qn_cache_append(std::string(300, 'i').data(), 300);
       qn_put_cache(s);
     },
     [](wire_scan &w) { w.counted_items(); }},
    {"a packed block",
     [](int s) {
       compress_data_enable(s);
       // The count is not tied to the filler: 5000 bytes do not divide into 3 equal items, yet the
       // scan must find the block's end.
       qn_send_num(s, NUMERIC_RESPONSE, 3);
       qn_init_cache();
       qn_cache_append(std::string(5000, 'p').data(), 5000);
       qn_put_cache(s);
       // Switched off before sent_by closes the descriptor, as the next row's socket pair may get
       // the same number.
       compress_data_disable(s);
     },
     [](wire_scan &w) { w.counted_items(); }},
    {"a block for one item after its header, then the texts",
     [](int s) {
       // No count travels ahead of this block, so the scan is told the 1 instead.
       qn_init_cache();
       qn_cache_append("item", 4);
       qn_put_cache(s);
       qn_send_string_array(s, Two);
       qn_send_string_array(s, Two);
     },
     [](wire_scan &w) { w.item_block(1) && w.strings() && w.strings(); }},
};

class WireScan : public ::testing::TestWithParam<Row> {};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Row's namespace.
void PrintTo(const Row &row, std::ostream *os)
{
  *os << row.name;
}

} // namespace

TEST_P(WireScan, EveryPrefixIsShortAndTheWholeIsWhole)
{
  const Row &row = GetParam();
  const std::string bytes = sent_by([&](int s) {
    header(s);
    row.send_items(s);
  });
  ASSERT_GT(bytes.size(), static_cast<size_t>(REQUEST_WIRE_SIZE));
  // Each length gets a fresh scan from the first byte, and the items are tried only once the
  // header is whole.
  auto scan = [&](size_t n) {
    wire_scan w(reinterpret_cast<const unsigned char *>(bytes.data()), n);
    request_t req;
    if (w.header(&req))
      row.scan(w);
    return w;
  };
  for (size_t n = 0; n < bytes.size(); n++) {
    wire_scan w = scan(n);
    EXPECT_FALSE(w.whole()) << n << " of " << bytes.size();
    EXPECT_TRUE(w.short_of_bytes()) << n;
  }
  // A malformed request counts as whole too, so whole() alone would not show that the row was
  // understood.
  EXPECT_TRUE(scan(bytes.size()).whole());
  EXPECT_FALSE(scan(bytes.size()).malformed());
}

INSTANTIATE_TEST_SUITE_P(Items, WireScan, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<Row> &info) {
                           std::string name;
                           // Test names take only letters, digits and underscores: "a string"
                           // becomes "a_string". Row names must still differ after this.
                           for (const char *p = info.param.name; *p != '\0'; p++)
                             name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// Sizes no receiver takes: the request is served as it is, whatever follows.
TEST(WireScan, BadSizesAreMalformedAndServed)
{
  struct Bad {
    const char *name;
    info_type_t kind;
    int32_t num;
    std::function<void(wire_scan &)> scan;
  } const rows[] = {
      {"a string of 2 GB", STRING_RESPONSE, 0x7fffffff, [](wire_scan &w) { w.string(); }},
      {"an empty string where one must hold its end", STRING_RESPONSE, 0, [](wire_scan &w) { w.string(); }},
      {"a number where a string must be", NUMERIC_RESPONSE, 5, [](wire_scan &w) { w.string(); }},
      {"a negative count of strings", NUMERIC_RESPONSE, -1, [](wire_scan &w) { w.strings(); }},
      {"a negative count of items", NUMERIC_RESPONSE, -3, [](wire_scan &w) { w.counted_items(); }},
  };
  for (const Bad &b : rows) {
    SCOPED_TRACE(b.name);
    // Only the item's kind and number are given, with no body behind them, so the verdict must
    // come from these alone and not from waiting for more.
    unsigned char item[INFO_WIRE_SIZE] = {};
    put32(item, static_cast<uint32_t>(b.kind));
    put32(item + 4, static_cast<uint32_t>(b.num));
    wire_scan w(item, sizeof item);
    b.scan(w);
    EXPECT_TRUE(w.malformed());
    EXPECT_TRUE(w.whole());
  }
}
