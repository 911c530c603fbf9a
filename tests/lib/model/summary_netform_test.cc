// The network form of item summaries byte for byte, the cache block around
// it, and what the receiver does with blocks a peer got wrong.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "bad_batches.h"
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

// The values here belong together with the bytes of golden_block(), so a change to one needs the
// same change in the other. Memory comes zeroed: whatever is not set, such as value 2, is 0 or
// NULL.
file_summary_t *golden_item(const Descs &d)
{
  auto *it = static_cast<file_summary_t *>(qn_calloc(1, sizeof(file_summary_t)));
  // Four different bytes make a wrong byte order visible in the frame.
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
  // Four slots for two states leave NULL entries behind the last one.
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

// Frees its item at the end of the scope, also when an ASSERT leaves the test early. It keeps only
// a reference to the descriptors, which therefore have to be declared before it.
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
  // The parts add up to 104 bytes. Checking the size first tells a mistake in the expected block
  // from one in the encoder.
  ASSERT_EQ(block.size(), 68u + 16 + 8 + 1 + 3 + 8);
  // The frame is the block's length, a flag of 0 for a plain block, then the block. Hex keeps a
  // mismatch readable.
  EXPECT_EQ(hex(frame), hex(header(DATA_RESPONSE, static_cast<int32_t>(block.size())) + header(DATA_RESPONSE, 0) + block));
}

TEST(SummaryNetform, GoldenFrameDecodes)
{
  Descs d(golden_descs());
  wiretest::SocketPair sp;
  ASSERT_TRUE(wiretest::write_raw(sp.far_end, plain_frame(golden_block())));
  // This call takes the whole block off the socket, and the items are then decoded out of the
  // cache. It has to come before the first item is asked for.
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
  // The pointer was set to 1 beforehand, so NULL here shows that a failing call clears the
  // caller's pointer itself.
  EXPECT_EQ(more, nullptr);
  EXPECT_NE(err.text().find("CHECK_RET in summary_netform"), std::string::npos);
}

// Times travel as a signed 32-bit slot and four zero bytes.
TEST(SummaryNetform, TimeSlots)
{
  TransferSwitches sw;
  Descs d({});
  // The same value goes into all three time fields. The four bytes of the number come highest
  // first: 1700000000 is 6553F100 in hex, and -1 is FFFFFFFF.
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
    // The times open the block at eight bytes each, so its first 24 bytes are the row's text three
    // times over.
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
    // With no states and no descriptors the receiver allocates neither array, so both stay NULL
    // rather than empty.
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
  // An empty cache sends its length of 0 and stops there: no flag and no block follow.
  EXPECT_EQ(hex(wiretest::drain(sp.far_end)), hex(header(DATA_RESPONSE, 0)));
}

// Compression on: a cache LZO cannot shorten goes plain with flag 0; one it
// can goes as {n}{1}{m} and m bytes that expand to the plain block.
TEST(SummaryNetform, CompressedFrames)
{
  TransferSwitches sw;
  Descs d(every_kind());
  Batch batch(d, 200);
  // The plain block has to be taken before compression is switched on below, because it is the
  // reference for both the length and the expanded bytes.
  std::string plain = block_of(encode_frame(d, batch.items.data(), batch.size()));
  ASSERT_GT(plain.size(), 200u * 68);

  // Despite the argument 0, this call turns compression on: the large cache below goes out with
  // flag 1.
  compress_data_enable(0);
  // The messages about compression that the test looks for are printed in debug mode, and Capture
  // takes them from descriptor 1. Debug mode is switched off again below so that later tests stay
  // quiet.
  set_debug(1);
  wiretest::SocketPair sp;
  // Ten bytes with no repeats give the compressor nothing to shorten.
  std::string raw = "\x8f\x13\xa7\x02\xd9\x5e\x71\xc4\x3b\xe0";
  model::Capture out(1);
  qn_init_cache();
  ASSERT_EQ(qn_cache_append(raw.data(), raw.size()), 0);
  ASSERT_EQ(qn_put_cache(sp.near_end), 0);
  // Draining after each frame keeps the two apart, so the next drain starts at the first byte of
  // the second frame.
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
  // Three headers of 16 bytes come before the compressed data, so everything past byte 48 is the
  // compressed length m.
  int32_t m = static_cast<int32_t>(big.size() - 48);
  EXPECT_EQ(hex(big.substr(0, 48)), hex(header(DATA_RESPONSE, n) + header(DATA_RESPONSE, 1) + header(DATA_RESPONSE, m)));
  EXPECT_LT(m, n);
  EXPECT_NE(text.find("cache compression passed [" + std::to_string(n) + "] [" + std::to_string(m) + "]\n"),
            std::string::npos)
      << text;
  std::string expanded(plain.size(), '\0');
  // The length goes in as the room available and comes back as the number of bytes written, so it
  // is set before the call and checked after it.
  unsigned len = static_cast<unsigned>(expanded.size());
  ASSERT_EQ(qn_decompress(&len, expanded.data(), static_cast<unsigned>(m), big.data() + 48), 1);
  EXPECT_EQ(len, plain.size());
  // Compared as a plain truth value, because a mismatch would otherwise print more than 13,600
  // bytes of binary data.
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
  // Two zeroed slots hold one item and the closing NULL, so the array passed in is a complete one.
  arr.a = static_cast<file_summary_t **>(qn_calloc(2, sizeof(file_summary_t *)));
  arr.a[0] = make_item(d, 3); // the caller's old array is released
  ASSERT_EQ(qn_get_new_summary_array_stuff(sp.near_end, d.a, &arr.a, 0), 0);
  ASSERT_NE(arr.a, nullptr);
  EXPECT_EQ(arr.a[0], nullptr);
  ASSERT_TRUE(wiretest::write_raw(sp.far_end, "x"));
  char c = 0;
  // Nothing had been sent when the array was asked for, so a call that waited for a block would
  // have hung. The byte sent afterwards arrives untouched, and MSG_DONTWAIT keeps this check from
  // blocking.
  EXPECT_EQ(recv(sp.near_end, &c, 1, MSG_DONTWAIT), 1);
}

// ------------------------------------------------------------ bad input

TEST(SummaryNetform, BadBlocksAreRefused)
{
  Descs d(golden_descs());
  for (const BadBatch &row : bad_batches()) {
    SCOPED_TRACE(row.name);
    wiretest::SocketPair sp;
    ASSERT_TRUE(wiretest::write_raw(sp.far_end, row.frame));
    // With the far end closed, a receiver that wants more bytes than the frame holds meets the end
    // of the stream instead of waiting forever.
    sp.close_far();
    OwnedArray arr{d};
    model::Capture err(2);
    int r = qn_get_new_summary_array_stuff(sp.near_end, d.a, &arr.a, row.count);
    std::string text = err.text();
    EXPECT_EQ(r, row.code) << text;
    EXPECT_NE(text.find(row.message), std::string::npos) << text;
    EXPECT_NE(text.find("CHECK_RET in "), std::string::npos) << text;
    // Items decoded before the bad one stay in the caller's array, still closed by NULL, and are
    // released with it.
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
  // Three blocks of 104 bytes fill the cache with 312. The next frame brings only the first 80
  // bytes of an item, while the bytes that would complete it may still lie in the cache from
  // before. A reader that went by the old length could finish the item, so the second call has to
  // fail.
  ASSERT_TRUE(wiretest::write_raw(sp.far_end, plain_frame(good + good + good)));
  ASSERT_TRUE(wiretest::write_raw(sp.far_end, plain_frame(good.substr(0, 80))));
  OwnedArray arr{d};
  ASSERT_EQ(qn_get_new_summary_array_stuff(sp.near_end, d.a, &arr.a, 3), 0);
  EXPECT_EQ(arr.size(), 3);
  model::Capture err(2);
  EXPECT_EQ(qn_get_new_summary_array_stuff(sp.near_end, d.a, &arr.a, 1), QN_WRONG_SIZE);
  // The three items of the first call are gone as well: the same array was passed in again, and
  // the failed call leaves it with no items.
  EXPECT_EQ(arr.size(), 0);
}

} // namespace
