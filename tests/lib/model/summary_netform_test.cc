// The network form of item summaries byte for byte, the cache block around
// it, and what the receiver does with blocks a peer got wrong.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "netform_fixture.h"
#include "qn_diag.h"
#include "qn_lzo.h"
#include "summary_netform.h"
#include "wire_test_util.h"

using namespace netform;
using wiretest::header;
using wiretest::hex;
using wiretest::unhex;

namespace {

// A group of a check box, three choices, three states and a time stamp.
std::vector<DescSpec> golden_descs()
{
  return {{CHECK_BOX, "Urgent", 0}, {X_OF_MANY, "Platforms", 3}, {STATE, "State", 3}, {TIME_STAMP, "Due", 0}};
}

const short Golden_open = 0x0102;

file_summary_t *golden_item(const Descs &d)
{
  auto *it = static_cast<file_summary_t *>(qn_calloc(1, sizeof(file_summary_t)));
  it->last_modified_sec = 0x01020304;
  it->last_modified_inc = 5;
  it->time_checked_in = -1;
  it->merge_result = MODIFIED;
  it->reserved = 7;
  it->level = 1;
  it->id = 0x1234;
  it->mode = 5;
  it->checksum = 0xDEADBEEF;
  it->is_a_branch = 1;
  it->is_binary = 1;
  it->expand_keywords = 1;
  it->meRejectedByFilter = 1;
  it->checked_out = 0;
  it->owner = qn_strdup("joe"); // not checked out: must not travel
  it->num_branches = 2;
  it->num_states = 2;
  it->fta_index = -1;
  it->ftc_index = 3;
  it->open = Golden_open;
  it->numFileAttach = 4;
  it->filename = qn_strdup("a/b.c");
  it->sortname = sortname("a/b.c");
  it->latest_version = qn_strdup("1.3");
  it->blessed_version = static_cast<char **>(qn_calloc(4, sizeof(char *)));
  it->blessed_version[0] = qn_strdup("1.1");
  it->blessed_version[1] = qn_strdup("1.2");
  it->attr_val = static_cast<attr_val_t *>(qn_calloc(d.n, sizeof(attr_val_t)));
  it->attr_val[0].checked = 1;
  it->attr_val[1].xom_selected = static_cast<qn_boolean_t *>(qn_calloc(3, 1));
  it->attr_val[1].xom_selected[0] = 1;
  it->attr_val[1].xom_selected[2] = 1;
  it->attr_val[3].time_stamp = 1700000000;
  return it;
}

std::string golden_block()
{
  std::string open(2, '\0');
  memcpy(open.data(), &Golden_open, 2); // the sender's own byte order
  return unhex("01020304 00000000"     // last_modified_sec
               "00000005 00000000"     // last_modified_inc
               "FFFFFFFF 00000000"     // time_checked_in -1
               "000000CA 00000007"     // merge_result, reserved
               "00000001 00001234"     // level, id
               "00000005 DEADBEEF"     // mode, checksum
               "00 01 00 00 01 01 01 00" // flags, padding
               "0002 0002 FFFF 0003") + // branches, states, fta, ftc
         open + unhex("0004") +         // numFileAttach
         std::string("a/b.c\0a\x01" "b.c\0" "1.3\0", 16) +
         std::string("1.1\0" "1.2\0", 8) + // two state texts, no owner
         unhex("01"                        // check box
               "01 00 01"                  // three choice flags
               "6553F100 00000000");       // time stamp
}

struct Owned {
  const Descs &d;
  file_summary_t *p;
  ~Owned() { qn_free_summary_item(d.a, p); }
};

TEST(SummaryNetform, GoldenFrame)
{
  TransferSwitches sw;
  Descs d(golden_descs());
  Owned it{d, golden_item(d)};
  std::string frame = encode_frame(d, &it.p, 1);
  std::string block = golden_block();
  ASSERT_EQ(block.size(), 68u + 16 + 8 + 1 + 3 + 8);
  EXPECT_EQ(hex(frame), hex(header(DATA_RESPONSE, static_cast<int32_t>(block.size())) + header(DATA_RESPONSE, 0) + block));
}

TEST(SummaryNetform, GoldenFrameDecodes)
{
  Descs d(golden_descs());
  wiretest::SocketPair sp;
  ASSERT_TRUE(wiretest::write_raw(sp.far_end, plain_frame(golden_block())));
  ASSERT_EQ(qn_get_cache(sp.near_end), 0);
  file_summary_t *got = nullptr;
  ASSERT_EQ(qn_get_file_summary_item(sp.near_end, d.a, d.n, 3, &got), 0);
  Owned g{d, got};
  Owned want{d, golden_item(d)};
  free(want.p->owner); // what a receiver of an item not checked out holds
  want.p->owner = nullptr;
  expect_same_item(d, want.p, got, "golden");
  EXPECT_EQ(got->time_checked_in, -1);
  ASSERT_NE(got->blessed_version, nullptr);
  EXPECT_EQ(got->blessed_version[2], nullptr);
  // The block is used up: one more item is a failure, not a read past it.
  file_summary_t *more = reinterpret_cast<file_summary_t *>(1);
  model::Capture err(2);
  EXPECT_EQ(qn_get_file_summary_item(sp.near_end, d.a, d.n, 3, &more), QN_WRONG_SIZE);
  EXPECT_EQ(more, nullptr);
  EXPECT_NE(err.text().find("CHECK_RET in summary_netform"), std::string::npos);
}

// Times travel as a signed 32-bit slot and four zero bytes.
TEST(SummaryNetform, TimeSlots)
{
  TransferSwitches sw;
  Descs d({});
  struct Row {
    time_t t;
    const char *wire;
  } rows[] = {
      {-1, "FFFFFFFF00000000"},
      {0, "0000000000000000"},
      {1, "0000000100000000"},
      {0x7FFFFFFF, "7FFFFFFF00000000"},
      {1700000000, "6553F10000000000"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.wire);
    Owned it{d, static_cast<file_summary_t *>(qn_calloc(1, sizeof(file_summary_t)))};
    it.p->last_modified_sec = row.t;
    it.p->last_modified_inc = row.t;
    it.p->time_checked_in = row.t;
    std::string block = block_of(encode_frame(d, &it.p, 1));
    ASSERT_GE(block.size(), 24u);
    EXPECT_EQ(hex(block.substr(0, 24)), std::string(row.wire) + row.wire + row.wire);

    wiretest::SocketPair sp;
    ASSERT_TRUE(wiretest::write_raw(sp.far_end, plain_frame(block)));
    ASSERT_EQ(qn_get_cache(sp.near_end), 0);
    file_summary_t *got = nullptr;
    ASSERT_EQ(qn_get_file_summary_item(sp.near_end, d.a, d.n, 0, &got), 0);
    Owned g{d, got};
    EXPECT_EQ(got->last_modified_sec, row.t);
    EXPECT_EQ(got->last_modified_inc, row.t);
    EXPECT_EQ(got->time_checked_in, row.t);
    EXPECT_EQ(got->blessed_version, nullptr);
    EXPECT_EQ(got->attr_val, nullptr);
    EXPECT_STREQ(got->filename, ""); // NULL names travel as empty texts
  }
}

TEST(SummaryNetform, EmptyCacheIsOneNumber)
{
  TransferSwitches sw;
  compress_data_enable(0);
  wiretest::SocketPair sp;
  qn_init_cache();
  ASSERT_EQ(qn_put_cache(sp.near_end), 0);
  EXPECT_EQ(hex(wiretest::drain(sp.far_end)), hex(header(DATA_RESPONSE, 0)));
}

// Compression on: a cache LZO cannot shorten goes plain with flag 0; one it
// can goes as {n}{1}{m} and m bytes that expand to the plain block.
TEST(SummaryNetform, CompressedFrames)
{
  TransferSwitches sw;
  Descs d(every_kind());
  Batch batch(d, 200);
  std::string plain = block_of(encode_frame(d, batch.items.data(), batch.size()));
  ASSERT_GT(plain.size(), 200u * 68);

  compress_data_enable(0);
  set_debug(1);
  wiretest::SocketPair sp;
  std::string raw = "\x8f\x13\xa7\x02\xd9\x5e\x71\xc4\x3b\xe0";
  model::Capture out(1);
  qn_init_cache();
  ASSERT_EQ(qn_cache_append(raw.data(), raw.size()), 0);
  ASSERT_EQ(qn_put_cache(sp.near_end), 0);
  std::string small = wiretest::drain(sp.far_end);

  qn_init_cache();
  for (int i = 0; i < batch.size(); i++)
    ASSERT_EQ(qn_put_file_summary_item(sp.near_end, d.a, d.n, batch.items[static_cast<size_t>(i)]), 0);
  ASSERT_EQ(qn_put_cache(sp.near_end), 0);
  std::string big = wiretest::drain(sp.far_end);
  std::string text = out.text();
  set_debug(0);

  EXPECT_EQ(hex(small), hex(header(DATA_RESPONSE, 10) + header(DATA_RESPONSE, 0) + raw));
  EXPECT_NE(text.find("cache compression failed [10]\n"), std::string::npos) << text;

  ASSERT_GT(big.size(), 48u);
  int32_t n = static_cast<int32_t>(plain.size());
  int32_t m = static_cast<int32_t>(big.size() - 48);
  EXPECT_EQ(hex(big.substr(0, 48)), hex(header(DATA_RESPONSE, n) + header(DATA_RESPONSE, 1) + header(DATA_RESPONSE, m)));
  EXPECT_LT(m, n);
  EXPECT_NE(text.find("cache compression passed [" + std::to_string(n) + "] [" + std::to_string(m) + "]\n"),
            std::string::npos)
      << text;
  std::string expanded(plain.size(), '\0');
  unsigned len = static_cast<unsigned>(expanded.size());
  ASSERT_EQ(qn_decompress(&len, expanded.data(), static_cast<unsigned>(m), big.data() + 48), 1);
  EXPECT_EQ(len, plain.size());
  EXPECT_TRUE(expanded == plain);

  // And the receiver takes the compressed frame back to the same items.
  wiretest::SocketPair back;
  ASSERT_TRUE(wiretest::write_raw(back.far_end, big));
  OwnedArray arr{d};
  ASSERT_EQ(qn_get_new_summary_array_stuff(back.near_end, d.a, &arr.a, batch.size()), 0);
  ASSERT_EQ(arr.size(), batch.size());
  for (int i = 0; i < batch.size(); i++)
    expect_same_item(d, batch.items[static_cast<size_t>(i)], arr.a[i], "item " + std::to_string(i));
}

// A count of 0 makes an array holding only the NULL entry and reads nothing.
TEST(SummaryNetform, ZeroCountReadsNoBlock)
{
  Descs d(every_kind());
  wiretest::SocketPair sp;
  OwnedArray arr{d};
  arr.a = static_cast<file_summary_t **>(qn_calloc(2, sizeof(file_summary_t *)));
  arr.a[0] = make_item(d, 3); // the caller's old array is released
  ASSERT_EQ(qn_get_new_summary_array_stuff(sp.near_end, d.a, &arr.a, 0), 0);
  ASSERT_NE(arr.a, nullptr);
  EXPECT_EQ(arr.a[0], nullptr);
  ASSERT_TRUE(wiretest::write_raw(sp.far_end, "x"));
  char c = 0;
  EXPECT_EQ(recv(sp.near_end, &c, 1, MSG_DONTWAIT), 1);
}

// ------------------------------------------------------------ bad input

std::string set16(std::string block, size_t at, uint16_t v)
{
  block[at] = static_cast<char>(v >> 8);
  block[at + 1] = static_cast<char>(v & 0xFF);
  return block;
}

std::string compressed_frame(int32_t announced, const std::string &plain)
{
  unsigned m = 0;
  unsigned char *out = nullptr;
  qn_compress(static_cast<unsigned>(plain.size()), plain.data(), &m, &out);
  std::string packed(reinterpret_cast<char *>(out), m);
  free(out);
  return header(DATA_RESPONSE, announced) + header(DATA_RESPONSE, 1) +
         header(DATA_RESPONSE, static_cast<int32_t>(m)) + packed;
}

TEST(SummaryNetform, BadBlocksAreRefused)
{
  Descs d(golden_descs());
  const std::string good = golden_block();
  const std::string two = good + good;
  const int32_t n = static_cast<int32_t>(good.size());
  const std::string xs(200, 'x');
  struct Row {
    const char *name;
    std::string frame;
    int count;
    int code;
    std::string message;
    int decoded; // entries left in the array
  } rows[] = {
      {"negative size", header(DATA_RESPONSE, -1), 1, QN_WRONG_SIZE, "qn_get_cache: Wrong size: -1\n", 0},
      {"size 2^31-1", header(DATA_RESPONSE, 0x7FFFFFFF), 1, QN_WRONG_SIZE,
       "qn_get_cache: Wrong size: 2147483647\n", 0},
      {"compressed length -1", header(DATA_RESPONSE, n) + header(DATA_RESPONSE, 1) + header(DATA_RESPONSE, -1), 1,
       QN_WRONG_SIZE, "qn_get_cache: Wrong size: -1, " + std::to_string(n) + "\n", 0},
      {"compressed length 2^31-1",
       header(DATA_RESPONSE, n) + header(DATA_RESPONSE, 1) + header(DATA_RESPONSE, 0x7FFFFFFF), 1, QN_WRONG_SIZE,
       "qn_get_cache: Wrong size: 2147483647, " + std::to_string(n) + "\n", 0},
      {"expands short of the size", compressed_frame(210, xs), 2, QN_WRONG_SIZE, "Decompress failed [200], [210]\n", 0},
      {"expands past the size", compressed_frame(150, xs), 2, QN_WRONG_SIZE, "Decompress failed [", 0},
      {"compressed garbage",
       header(DATA_RESPONSE, 100) + header(DATA_RESPONSE, 1) + header(DATA_RESPONSE, 10) +
           std::string("\x20\xff\x13\x00\x99\x42\x17\xee\x01\x80", 10),
       1, QN_WRONG_SIZE, "Decompress failed [", 0},
      {"block cut short", plain_frame(good).substr(0, 32 + 50), 1, QN_NOTHING_RECEIVED, "CHECK_RET in transfer_cache", 0},
      {"count -1", plain_frame(good), -1, QN_WRONG_SIZE, "unexpected item count... -1\n", 0},
      {"count 2^31-1", plain_frame(good), 0x7FFFFFFF, QN_WRONG_SIZE, "unexpected item count... 2147483647\n", 0},
      {"count above the block", plain_frame(good), 2, QN_WRONG_SIZE,
       "2 items cannot come in " + std::to_string(n) + " bytes\n", 0},
      {"name without its NUL", plain_frame(good.substr(0, 68) + "a/b.c"), 1, QN_WRONG_SIZE,
       "file name without its end\n", 0},
      {"states above the group's", plain_frame(set16(good, 58, 4)), 1, QN_WRONG_SIZE, "4 states, the group has 3\n", 0},
      {"negative states", plain_frame(set16(good, 58, 0xFFFF)), 1, QN_WRONG_SIZE, "-1 states, the group has 3\n", 0},
      {"block ends in the values", plain_frame(good.substr(0, good.size() - 4)), 1, QN_WRONG_SIZE,
       "block ends in a time stamp\n", 0},
      {"second item cut short", plain_frame(two.substr(0, two.size() - 10)), 2, QN_WRONG_SIZE,
       "qn_get_new_summary_array_stuff, 1 of 2", 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    wiretest::SocketPair sp;
    ASSERT_TRUE(wiretest::write_raw(sp.far_end, row.frame));
    sp.close_far();
    OwnedArray arr{d};
    model::Capture err(2);
    int r = qn_get_new_summary_array_stuff(sp.near_end, d.a, &arr.a, row.count);
    std::string text = err.text();
    EXPECT_EQ(r, row.code) << text;
    EXPECT_NE(text.find(row.message), std::string::npos) << text;
    EXPECT_NE(text.find("CHECK_RET in "), std::string::npos) << text;
    EXPECT_EQ(arr.size(), row.decoded);
    if (row.decoded > 0) {
      EXPECT_STREQ(arr.a[0]->filename, "a/b.c");
    }
  }
}

// The receive cache is kept between blocks: a short block after a long one
// still ends where it ends.
TEST(SummaryNetform, ShortBlockAfterLongOne)
{
  TransferSwitches sw;
  Descs d(golden_descs());
  wiretest::SocketPair sp;
  std::string good = golden_block();
  ASSERT_TRUE(wiretest::write_raw(sp.far_end, plain_frame(good + good + good)));
  ASSERT_TRUE(wiretest::write_raw(sp.far_end, plain_frame(good.substr(0, 80))));
  OwnedArray arr{d};
  ASSERT_EQ(qn_get_new_summary_array_stuff(sp.near_end, d.a, &arr.a, 3), 0);
  EXPECT_EQ(arr.size(), 3);
  model::Capture err(2);
  EXPECT_EQ(qn_get_new_summary_array_stuff(sp.near_end, d.a, &arr.a, 1), QN_WRONG_SIZE);
  EXPECT_EQ(arr.size(), 0);
}

} // namespace
