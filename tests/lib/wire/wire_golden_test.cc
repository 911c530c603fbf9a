// The exact bytes of every item kind and record, and what a receiver makes
// of them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <lzo/lzo1x.h>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "client_server.h"
#include "qn_daemon.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "sock_transfer.h"
#include "wire_test_util.h"

using namespace wiretest;

namespace {

// The zero time slot that closes a response header: four bytes of time and four more behind them.
// The string, number, array and data items in the table all carry it.
const std::string Z8 = "00000000 00000000";

// One item to send and the bytes it must put on the wire. send gets the near descriptor and
// returns the library's result, where 0 is success.
struct GoldenRow {
  const char *name;
  std::function<int(int)> send;
  std::string expected_hex;
};

// Takes the type as a plain int so that a row can use a number such as 150. Value-initialising d
// leaves the fields other than type and label zero or null.
attr_desc_t bare_desc(int type, const char *label)
{
  attr_desc_t d{};
  d.type = static_cast<attr_type_t>(type);
  d.label = const_cast<char *>(label);
  return d;
}

} // namespace

TEST(WireGolden, ItemBytesTable)
{
  // These arrays are static so that the table's lambdas can use them without a capture. A null
  // pointer ends an array; the count on the wire leaves it out.
  static const char *const empty_array[] = {nullptr};
  static const char *const one_entry[] = {"x", nullptr};
  static attr_desc_t state_text = bare_desc(STATE_TEXT, "s");
  static attr_desc_t unknown = bare_desc(150, "u");
  static const attr_desc_t *const descs[] = {&state_text, &unknown, nullptr};

  // The second word of a string header counts the terminator. "ab" gives kind 0x130, length 3, a
  // zero time slot, then 61 62 00. An empty string therefore has length 1, which leaves length 0
  // free to mean NULL. In the same way a null array wraps the plain one: an outer count of 1 says
  // that an array follows, 0 says NULL.
  const std::vector<GoldenRow> rows = {
      {"string ab", [](int s) { return qn_send_string(s, "ab"); },
       "00000130 00000003" + Z8 + "616200"},
      {"NULL string is the empty string", [](int s) { return qn_send_string(s, nullptr); },
       "00000130 00000001" + Z8 + "00"},
      {"NULL null string is a bare header", [](int s) { return qn_send_null_string(s, nullptr); },
       "00000130 00000000" + Z8},
      {"null string with text", [](int s) { return qn_send_null_string(s, "q"); },
       "00000130 00000002" + Z8 + "7100"},
      {"number -2", [](int s) { return qn_send_num(s, NUMERIC_RESPONSE, -2); },
       "0000012E FFFFFFFE" + Z8},
      {"number under another kind", [](int s) { return qn_send_num(s, WELCOME_ABOARD, 7); },
       "0000012D 00000007" + Z8},
      {"GIMME_SINCE header",
       [](int s) { return send_request(s, request_t{GIMME_SINCE, 0, 0x5F000000, 3}); },
       "00000456 00000000 5F000000 00000000 00000003 00000000"},
      {"time stamp keeps its low 32 bits",
       [](int s) { return send_request(s, request_t{HEARTBEAT, 1, 0x100000005LL, -1}); },
       "00000461 00000001 00000005 00000000 FFFFFFFF 00000000"},
      {"empty string array is the count alone", [](int s) { return qn_send_string_array(s, empty_array); },
       "0000012E 00000000" + Z8},
      {"string array of one", [](int s) { return qn_send_string_array(s, one_entry); },
       "0000012E 00000001" + Z8 + "00000130 00000002" + Z8 + "7800"},
      {"NULL null array", [](int s) { return qn_send_null_string_array(s, nullptr); },
       "0000012E 00000000" + Z8},
      {"empty null array", [](int s) { return qn_send_null_string_array(s, empty_array); },
       "0000012E 00000001" + Z8 + "0000012E 00000000" + Z8},
      {"small data block", [](int s) { return qn_send_data(s, 3, "abc"); },
       "00000131 00000003" + Z8 + "00000131 00000000" + Z8 + "616263"},
      {"STATE_TEXT and unknown descriptors carry type and label only",
       [](int s) { return qn_send_attr_desc_array(s, descs); },
       "0000012E 00000002" + Z8 + "0000012E 00000060" + Z8 + "00000130 00000002" + Z8 + "7300" +
           "0000012E 00000096" + Z8 + "00000130 00000002" + Z8 + "7500"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    // A new pair per row keeps bytes of one row out of the next. The far end is read after the
    // send has returned, so an item has to fit in the socket's buffer.
    SocketPair p;
    ASSERT_EQ(row.send(p.near_end), 0);
    // Passing the expected text through unhex and hex gives it the same spelling as the drained
    // bytes, so the blanks in the table are there for the reader alone.
    EXPECT_EQ(hex(drain(p.far_end)), hex(unhex(row.expected_hex)));
  }
}

TEST(WireGolden, HeadersDecode)
{
  SocketPair p;
  // A 24-byte request: kind, count 0x2A = 42, then two time slots of eight bytes. The second
  // halves hold 12345678 and FFFFFFFF, so a decoder that took a slot as one 64-bit value would
  // give a wrong time.
  ASSERT_TRUE(write_raw(p.far_end, unhex("00000456 0000002A FFFFFFFF 12345678 00000003 FFFFFFFF")));
  request_t r{};
  ASSERT_EQ(recv_request(p.near_end, &r), 0);
  EXPECT_EQ(r.nature, GIMME_SINCE);
  EXPECT_EQ(r.num, 42);
  // Widened without sign; the second half of a slot is ignored.
  EXPECT_EQ(r.time_stamp_sec, 4294967295LL);
  EXPECT_EQ(r.time_stamp_inc, 3);

  // A 16-byte response. The count is signed, so FFFFFFF6 reads as -10, while the time slot gives
  // 0x10 = 16.
  ASSERT_TRUE(write_raw(p.far_end, unhex("00000131 FFFFFFF6 00000010 00000000")));
  info_t i{};
  ASSERT_EQ(recv_response(p.near_end, &i), 0);
  EXPECT_EQ(i.nature, DATA_RESPONSE);
  EXPECT_EQ(i.num, -10);
  EXPECT_EQ(i.time_stamp, 16);
}

namespace {

// Takes an explicit length because wire images contain zero bytes, at which a plain C string would
// stop.
std::string bytes_of(const unsigned char *p, size_t n)
{
  return std::string(reinterpret_cast<const char *>(p), n);
}

} // namespace

// The header codec on its own, as the signal-context heartbeat, the daemon's
// reader and the login manager's peek use it: every byte of the image is
// written (the buffer starts as 0xAA), times keep their low 32 bits and come
// back widened without sign, and errno is left alone.
TEST(WireGolden, HeaderCodecTable)
{
  // The decoded times have columns of their own because a round trip does not always restore them:
  // 0x123456789 leaves as 23456789 and comes back as 0x23456789. nature and num must come back
  // equal to value.
  struct RequestRow {
    const char *name;
    request_t value;
    std::string wire;
    time_t sec_back, inc_back;
  };
  // A time of -1 goes out as FFFFFFFF and returns as 4294967295, since the reader widens without
  // sign. The last row shows that a kind is not checked against the known ones: -5 travels as
  // FFFFFFFB and decodes to -5.
  const std::vector<RequestRow> requests = {
      {"bare HEARTBEAT", {HEARTBEAT, 0, 0, 0}, "00000461 00000000" + Z8 + Z8, 0, 0},
      {"times beyond 32 bits",
       {GIMME_SINCE, -1, 0x123456789LL, 0xFFFFFFFFLL},
       "00000456 FFFFFFFF 23456789 00000000 FFFFFFFF 00000000",
       0x23456789LL,
       0xFFFFFFFFLL},
      {"negative time", {SERVER_TIME, 7, -1, -2}, "0000044E 00000007 FFFFFFFF 00000000 FFFFFFFE 00000000",
       4294967295LL, 4294967294LL},
      {"unknown code travels as is", {static_cast<request_type_t>(-5), 0x7FFFFFFF, 1, 2},
       "FFFFFFFB 7FFFFFFF 00000001 00000000 00000002 00000000", 1, 2},
  };
  for (const auto &row : requests) {
    SCOPED_TRACE(row.name);
    // Four bytes more than the encoder may use. They must still be AA afterwards, which catches a
    // write past REQUEST_WIRE_SIZE.
    unsigned char wire[REQUEST_WIRE_SIZE + 4];
    memset(wire, 0xAA, sizeof wire);
    // Set once before encoding and checked after decoding, so one comparison covers both
    // directions.
    errno = EINTR;
    encode_request(&row.value, wire);
    EXPECT_EQ(hex(bytes_of(wire, REQUEST_WIRE_SIZE)), hex(unhex(row.wire)));
    EXPECT_EQ(hex(bytes_of(wire + REQUEST_WIRE_SIZE, 4)), "AAAAAAAA");
    request_t back;
    // A field that the decoder forgot would show up as 0x55 bytes instead of passing by luck as
    // zero.
    memset(&back, 0x55, sizeof back);
    decode_request(wire, &back);
    EXPECT_EQ(errno, EINTR);
    EXPECT_EQ(back.nature, row.value.nature);
    EXPECT_EQ(back.num, row.value.num);
    EXPECT_EQ(back.time_stamp_sec, row.sec_back);
    EXPECT_EQ(back.time_stamp_inc, row.inc_back);
  }

  // The same checks for the shorter header, which has a single time slot and so a single
  // time_back.
  struct InfoRow {
    const char *name;
    info_t value;
    std::string wire;
    time_t time_back;
  };
  const std::vector<InfoRow> infos = {
      {"string header", {STRING_RESPONSE, 5, 0}, "00000130 00000005" + Z8, 0},
      {"negative count and a time", {DATA_RESPONSE, -10, 16}, "00000131 FFFFFFF6 00000010 00000000", 16},
      {"time beyond 32 bits", {NUMERIC_RESPONSE, 0, 0x1FFFFFFFFLL}, "0000012E 00000000 FFFFFFFF 00000000",
       0xFFFFFFFFLL},
  };
  for (const auto &row : infos) {
    SCOPED_TRACE(row.name);
    unsigned char wire[INFO_WIRE_SIZE + 4];
    memset(wire, 0xAA, sizeof wire);
    errno = EINTR;
    encode_info(&row.value, wire);
    EXPECT_EQ(hex(bytes_of(wire, INFO_WIRE_SIZE)), hex(unhex(row.wire)));
    EXPECT_EQ(hex(bytes_of(wire + INFO_WIRE_SIZE, 4)), "AAAAAAAA");
    info_t back;
    memset(&back, 0x55, sizeof back);
    decode_info(wire, &back);
    EXPECT_EQ(errno, EINTR);
    EXPECT_EQ(back.nature, row.value.nature);
    EXPECT_EQ(back.num, row.value.num);
    EXPECT_EQ(back.time_stamp, row.time_back);
  }

  // A reader ignores the second half of a time slot, whatever a peer put there.
  const std::string noisy = unhex("00000456 0000002A 00000001 DEADBEEF 00000002 FFFFFFFF");
  request_t r{};
  decode_request(reinterpret_cast<const unsigned char *>(noisy.data()), &r);
  EXPECT_EQ(r.time_stamp_sec, 1);
  EXPECT_EQ(r.time_stamp_inc, 2);
  info_t i{};
  // Starting 8 bytes in leaves exactly the 16 bytes decode_info reads: 00000001, DEADBEEF,
  // 00000002, FFFFFFFF. They become nature 1, a negative count and time 2, with the last word
  // ignored.
  decode_info(reinterpret_cast<const unsigned char *>(noisy.data() + 8), &i);
  EXPECT_EQ(i.nature, 1);
  EXPECT_EQ(i.num, static_cast<int32_t>(0xDEADBEEF));
  EXPECT_EQ(i.time_stamp, 2);
}

TEST(WireGolden, NullStringsAndArraysRoundTrip)
{
  SocketPair p;
  // The receivers take the address of a pointer that may already hold a string. This one comes
  // from malloc, as a receiver that frees or resizes the old value would need.
  char *text = strdup("old");
  ASSERT_EQ(qn_send_null_string(p.far_end, nullptr), 0);
  ASSERT_EQ(qn_recv_null_string(p.near_end, &text), 0);
  EXPECT_EQ(text, nullptr);

  ASSERT_EQ(qn_send_string(p.far_end, nullptr), 0);
  ASSERT_EQ(qn_recv_string(p.near_end, &text), 0);
  // The contrast with the null form above: qn_send_string turns NULL into an empty string, so the
  // receiver gets an allocated "" and the difference between NULL and empty is lost.
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  free(text);

  const char *const entries[] = {"one", "", "three words", nullptr};
  char **got = nullptr;
  // Starts at a value no array can have, so a count that was not written is noticed.
  int32_t count = -1;
  ASSERT_EQ(qn_send_string_array(p.far_end, entries), 0);
  ASSERT_EQ(qn_recv_string_array(p.near_end, &got, &count), 0);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(got[0], "one");
  EXPECT_STREQ(got[1], "");
  EXPECT_STREQ(got[2], "three words");
  // The received array has count + 1 slots, and the last is null. It can be walked without the
  // count, and sent again as it is.
  EXPECT_EQ(got[3], nullptr);

  // The null form: NULL gives count 0 and no array; the old one is released.
  ASSERT_EQ(qn_send_null_string_array(p.far_end, nullptr), 0);
  ASSERT_EQ(qn_recv_null_string_array(p.near_end, &got, &count), 0);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(count, 0);

  // Empty but not NULL. count is 0 in both cases, so the pointer alone tells them apart: null for
  // no array, a lone terminator for an empty one.
  const char *const none[] = {nullptr};
  ASSERT_EQ(qn_send_null_string_array(p.far_end, none), 0);
  ASSERT_EQ(qn_recv_null_string_array(p.near_end, &got, &count), 0);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got[0], nullptr);
  EXPECT_EQ(count, 0);
  qn_free_string_array(got);
}

TEST(WireGolden, StringWithoutTerminatorIsTerminated)
{
  // A peer that announces 3 bytes and sends no NUL among them.
  SocketPair p;
  ASSERT_TRUE(write_raw(p.far_end, unhex("00000130 00000003" + Z8 + "414243")));
  char *text = nullptr;
  ASSERT_EQ(qn_recv_string(p.near_end, &text), 0);
  // All three letters survive, so the terminator goes behind the announced bytes and not over the
  // last of them. The receiver needs four bytes of room for a length of 3.
  EXPECT_STREQ(text, "ABC");
  free(text);
}

namespace {

// Splits a data block off the wire: flag, announced compressed length and
// the bytes that followed.
struct RawBlock {
  // The -1 values stay when the wire is too short to split. They match no expected size or flag,
  // so the test fails there instead of reading on.
  int32_t size = -1, flag = -1, packed = -1;
  std::string bytes;
};

// Reads a big-endian signed word; s must hold four bytes from at on. The casts to unsigned char
// come first because a plain char such as F6 may be negative, and its sign bits would spill into
// the higher bytes. FF FF FF F6 gives -10.
int32_t be32(const std::string &s, size_t at)
{
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
                              static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])));
}

// A block begins with two 16-byte headers whose counts lie at offsets 4 and 20: the size of the
// data and the compression flag. With flag 1 a third header follows at 32, its count at 36 is the
// packed length, and the bytes start at 48 instead of 32.
RawBlock split_block(const std::string &wire)
{
  RawBlock b;
  if (wire.size() < 32)
    return b;
  b.size = be32(wire, 4);
  b.flag = be32(wire, 20);
  size_t at = 32;
  if (b.flag == 1) {
    b.packed = be32(wire, 36);
    at = 48;
  }
  b.bytes = wire.substr(at);
  return b;
}

// The fixed seed makes the same bytes on each run, so whether a block shrinks cannot change
// between runs.
std::string random_bytes(size_t n, unsigned seed)
{
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto &c : s)
    c = static_cast<char>(gen() & 0xFF);
  return s;
}

} // namespace

TEST(WireGolden, DataBlockCompressionTable)
{
  struct Row {
    const char *name;
    std::string data;
    bool compression_on;
    int expected_flag;
  };
  // The limit lies between 1024 and 1025 bytes. Being above it is not enough: 2000 random bytes
  // are tried with compression on and still go plain, since packing them gains nothing.
  const std::vector<Row> rows = {
      {"1024 compressible bytes are never compressed", std::string(1024, 'a'), true, 0},
      {"1025 compressible bytes are compressed", std::string(1025, 'a'), true, 1},
      {"compression off sends plain", std::string(5000, 'a'), false, 0},
      {"2000 random bytes stay plain", random_bytes(2000, 7), true, 0},
      {"a large text compresses", std::string(200000, 'x') + random_bytes(100, 3), true, 1},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    // With no switch installed the setting belongs to the whole process, so each row sets it anew,
    // and it is turned off after the loop for the tests that follow.
    if (row.compression_on)
      compress_data_enable(0);
    else
      compress_data_disable(0);
    SocketPair p;
    int size = static_cast<int>(row.data.size());
    // Nobody reads until this returns. The 200100-byte row gets through because its long run of x
    // shrinks to a small block.
    ASSERT_EQ(qn_send_data(p.near_end, size, row.data.data()), 0);
    std::string wire = drain(p.far_end);
    RawBlock b = split_block(wire);
    EXPECT_EQ(b.size, size);
    // Stops the test on a mismatch, because the flag decides how the bytes below are to be read.
    ASSERT_EQ(b.flag, row.expected_flag);
    if (b.flag == 1) {
      ASSERT_EQ(static_cast<size_t>(b.packed), b.bytes.size());
      EXPECT_LT(b.packed, size);
      // The bytes are plain LZO1X: the library itself expands them.
      std::string out(row.data.size(), '\0');
      // Holds the room in out on the way in and the expanded length on the way back. The safe
      // variant refuses to write beyond it.
      lzo_uint out_len = out.size();
      ASSERT_EQ(lzo1x_decompress_safe(reinterpret_cast<const unsigned char *>(b.bytes.data()), b.bytes.size(),
                                      reinterpret_cast<unsigned char *>(out.data()), &out_len, nullptr),
                LZO_E_OK);
      EXPECT_EQ(out_len, row.data.size());
      EXPECT_TRUE(out == row.data);
    } else {
      EXPECT_TRUE(b.bytes == row.data);
    }
    // And a receiver gets the block back whole.
    ASSERT_TRUE(write_raw(p.far_end, wire));
    // The plain size is not discovered while receiving: the caller passes the size it expects and
    // a buffer to match. The captured bytes are replayed over the same pair in the other
    // direction.
    std::string back(row.data.size(), '\0');
    ASSERT_EQ(qn_recv_data(p.near_end, size, back.data()), 0);
    EXPECT_TRUE(back == row.data);
  }
  compress_data_disable(0);
}

// A program may keep the switch per connection: the installed switch
// decides for each socket; without one the flag is the process's.
TEST(WireGolden, DataBlockFollowsTheInstalledSwitch)
{
  // Static because the lambdas below capture nothing. It would keep its content if the test were
  // repeated in one process, hence the clear.
  static std::set<int> on;
  on.clear();
  // The three functions turn compression on, turn it off and report it. The first two return the
  // new state, which compress_data_enable and compress_data_disable pass back to their callers.
  const compress_switch_t per_socket = {
      [](int sock) {
        on.insert(sock);
        return 1;
      },
      [](int sock) {
        on.erase(sock);
        return 0;
      },
      [](int sock) { return on.count(sock) ? 1 : 0; },
  };
  const std::string data(5000, 'a');
  SocketPair asked, other;
  // Sends the same 5000 bytes and returns the flag found on the wire. It uses EXPECT because an
  // ASSERT cannot return from a function that yields a value.
  auto flag_sent = [&](const SocketPair &p) {
    EXPECT_EQ(qn_send_data(p.near_end, static_cast<int>(data.size()), data.data()), 0);
    return split_block(drain(p.far_end)).flag;
  };

  // Clears the process flag first. After the switch is removed, a status of 0 then shows that the
  // installed switch never touched it.
  compress_data_disable(0);
  set_compress_switch(&per_socket);
  EXPECT_EQ(compress_data_enable(asked.near_end), 1);
  EXPECT_EQ(get_compress_status(asked.near_end), 1);
  EXPECT_EQ(get_compress_status(other.near_end), 0);
  EXPECT_EQ(flag_sent(asked), 1);
  EXPECT_EQ(flag_sent(other), 0);
  EXPECT_EQ(compress_data_disable(asked.near_end), 0);
  EXPECT_EQ(flag_sent(asked), 0);

  compress_data_enable(asked.near_end);
  // Also needed before the test ends: per_socket is a local, and its address was handed to the
  // library.
  set_compress_switch(nullptr);
  EXPECT_EQ(get_compress_status(asked.near_end), 0); // the process flag was never set
  // With the switch gone the socket argument no longer matters. Enabling through other makes asked
  // compress as well.
  compress_data_enable(other.near_end);
  EXPECT_EQ(flag_sent(asked), 1);
  EXPECT_TRUE(on.count(asked.near_end) == 1 && on.count(other.near_end) == 0) << "the installed switch is gone";
  compress_data_disable(0);
}

TEST(WireGolden, EmptyDataBlockIsHeadersOnly)
{
  SocketPair p;
  ASSERT_EQ(qn_send_data(p.near_end, 0, nullptr), 0);
  std::string wire = drain(p.far_end);
  // The flag header is sent even for a size of 0, so a reader can always expect both headers.
  EXPECT_EQ(hex(wire), hex(unhex("00000131 00000000" + Z8 + "00000131 00000000" + Z8)));
  ASSERT_TRUE(write_raw(p.far_end, wire));
  // Stands in for the buffer; it must keep its z, as no data byte may be written for an empty
  // block.
  char dummy = 'z';
  EXPECT_EQ(qn_recv_data(p.near_end, 0, &dummy), 0);
  EXPECT_EQ(dummy, 'z');
}

TEST(WireGolden, AgentRequestRecord)
{
  qn_request_t req;
  // Clears the whole record, not just the fields set below, so that the later memcmp compares
  // known bytes.
  memset(&req, 0, sizeof req);
  req.action = -3;
  req.pid = 4242;
  req.mode = 0x80000001u;
  req.origin = ORIGIN_REMOTE;
  strcpy(req.filename, "dir/file.c");
  strcpy(req.vcsd_ip, "127.0.0.1");
  strcpy(req.title, "A title");
  qn_request_t before = req;

  SocketPair p;
  ASSERT_EQ(send_qn_request(p.near_end, &req), 0);
  // The caller's record is left as it was.
  EXPECT_EQ(memcmp(&before, &req, sizeof req), 0);
  std::string wire = drain(p.far_end);
  // The record travels at a fixed size with no item header in front, so a field is found by its
  // offset alone.
  ASSERT_EQ(wire.size(), 5600u);
  // Numbers go out big-endian: action -3 is FFFFFFFD at 0, pid 4242 is 1092 hex at 16, and mode
  // and origin sit side by side from 36. The texts start at 3119 and 5533, which are no multiples
  // of four, and are compared with their terminators.
  EXPECT_EQ(hex(wire.substr(0, 4)), "FFFFFFFD");
  EXPECT_EQ(hex(wire.substr(16, 4)), "00001092");
  EXPECT_EQ(hex(wire.substr(36, 8)), "8000000100000001");
  EXPECT_EQ(wire.substr(3119, 11), std::string("dir/file.c", 11));
  EXPECT_EQ(wire.substr(5533, 10), std::string("127.0.0.1", 10));

  ASSERT_TRUE(write_raw(p.far_end, wire));
  qn_request_t got;
  memset(&got, 0x55, sizeof got);
  ASSERT_EQ(recv_qn_request(p.near_end, &got), 0);
  EXPECT_EQ(got.action, -3);
  EXPECT_EQ(got.pid, 4242);
  EXPECT_EQ(got.mode, 0x80000001u);
  EXPECT_EQ(got.origin, ORIGIN_REMOTE);
  EXPECT_STREQ(got.filename, "dir/file.c");
  EXPECT_STREQ(got.title, "A title");
}

TEST(WireGolden, ReceivedRecordTextsAreTerminated)
{
  // A peer that fills every byte of the record.
  SocketPair p;
  ASSERT_TRUE(write_raw(p.far_end, std::string(1072, 'A')));
  qn_response_t r;
  ASSERT_EQ(recv_qn_response(p.near_end, &r), 0);
  // Two 4-byte flags, then texts of 1024, 20 and 20 bytes make 8 + 1024 + 20 + 20 = 1072. The last
  // byte of each text is overwritten with the terminator, which leaves 1023, 19 and 19 characters.
  EXPECT_EQ(strlen(r.log_file_name), 1023u);
  EXPECT_EQ(strlen(r.sccs_rid), 19u);
  EXPECT_EQ(strlen(r.delta), 19u);
}

TEST(WireGolden, AgentResponseRecord)
{
  qn_response_t r;
  memset(&r, 0, sizeof r);
  r.flag = -999;
  r.flag2 = 2;
  strcpy(r.log_file_name, "/tmp/log");
  strcpy(r.sccs_rid, "1.4");
  strcpy(r.delta, "delta text");
  SocketPair p;
  ASSERT_EQ(send_qn_response(p.near_end, &r), 0);
  std::string wire = drain(p.far_end);
  ASSERT_EQ(wire.size(), 1072u);
  // -999 is FFFFFC19. The texts follow the two flags: log_file_name from 8, sccs_rid at 8 + 1024 =
  // 1032, and delta at 1032 + 20 = 1052.
  EXPECT_EQ(hex(wire.substr(0, 8)), "FFFFFC1900000002");
  EXPECT_EQ(wire.substr(1032, 4), std::string("1.4", 4));
  EXPECT_EQ(wire.substr(1052, 11), std::string("delta text", 11));
}

TEST(WireGolden, VersionCommandRecord)
{
  // Two values on the wire come from the sender's environment and not from v: USER replaces
  // user_name, and QUARN_ISSUES follows the record as a null string.
  setenv("USER", "wire_tester", 1);
  setenv("QUARN_ISSUES", "ISS0042", 1);
  vcs_request_t v;
  memset(&v, 0, sizeof v);
  v.vcs_cmd = 12;
  v.pid = 77;
  strcpy(v.group_name, "tasks");
  strcpy(v.filename, "src/main.c");
  strcpy(v.user_name, "overwritten");
  SocketPair p;
  ASSERT_EQ(send_vcs_request(p.near_end, &v), 0);
  std::string wire = drain(p.far_end);
  // The fixed record, a 16-byte string header, and the seven characters of ISS0042 with their
  // terminator.
  ASSERT_EQ(wire.size(), 1476u + 16u + 8u);
  EXPECT_EQ(hex(wire.substr(0, 4)), "0000000C");
  EXPECT_EQ(hex(wire.substr(16, 4)), "0000004D");
  EXPECT_EQ(wire.substr(20, 6), std::string("tasks", 6));
  EXPECT_EQ(wire.substr(384, 11), std::string("src/main.c", 11));
  // user_name at 1409 holds USER, with nothing left of the caller's text.
  EXPECT_EQ(wire.substr(1409, 65), "wire_tester" + std::string(54, '\0'));
  EXPECT_EQ(hex(wire.substr(1476)), hex(unhex("00000130 00000008" + Z8) + "ISS0042" + std::string(1, '\0')));

  // An unset QUARN_ISSUES travels as a NULL null string.
  unsetenv("QUARN_ISSUES");
  ASSERT_EQ(send_vcs_request(p.near_end, &v), 0);
  wire = drain(p.far_end);
  // A NULL null string is a header without a body, so just 16 bytes follow the record.
  ASSERT_EQ(wire.size(), 1476u + 16u);
  EXPECT_EQ(hex(wire.substr(1476)), hex(unhex("00000130 00000000" + Z8)));

  // The receiver takes QUARN_ISSUES into its environment.
  setenv("QUARN_ISSUES", "before", 1);
  ASSERT_TRUE(write_raw(p.far_end, wire.substr(0, 1476) + unhex("00000130 00000005" + Z8) + "I-77" +
                                       std::string(1, '\0')));
  vcs_request_t got;
  // Reads the record and the string behind it in one call. The bytes are the record captured above
  // with a new trailing string of length 5, "I-77" and its terminator.
  ASSERT_EQ(recv_vcs_request(p.near_end, &got), 0);
  EXPECT_EQ(got.vcs_cmd, 12);
  EXPECT_STREQ(got.user_name, "wire_tester");
  // Sender and receiver share one process environment here. Finding I-77 instead of the value set
  // above proves that the receiver replaced it.
  ASSERT_NE(getenv("QUARN_ISSUES"), nullptr);
  EXPECT_STREQ(getenv("QUARN_ISSUES"), "I-77");
}

TEST(WireGolden, SwapEnumTable)
{
  struct Row {
    int size;
    int32_t in, out;
  };
  // The values hold for a little-endian host. With size 2 the low bytes 34 12 are swapped and the
  // upper half is cleared, so 0x7FFF1234 becomes 0x3412. Sizes 1 and 3 leave the value alone.
  const Row rows[] = {
      {4, 0x11223344, 0x44332211},
      {2, 0x7FFF1234, 0x3412},
      {1, 0x11223344, 0x11223344},
      {3, 0x11223344, 0x11223344},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.size);
    int32_t v = row.in;
    testing::internal::CaptureStderr();
    swap_enum(SWAP_TO_NETWORK, &v, row.size);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(v, row.out);
    // Compares two truth values: the message must appear for size 3 and must be absent for the
    // other sizes.
    EXPECT_EQ(err.find("Odd size passed to swap_enum() - 3\n") != std::string::npos, row.size == 3);
  }
}
