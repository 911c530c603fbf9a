// Malformed items from a peer: each gets its result code and one clear
// message, never an exit, and the receiver reads no further than it must.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client_server.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_lzo.h"
#include "wire_test_util.h"

using namespace wiretest;

namespace {

const std::string Z8(8, '\0');

std::string hdr(int32_t nature, int32_t num)
{
  return header(nature, num) + "";
}

// The announced length counts the terminating zero: "ok" is announced as 3 and followed by 3
// bytes.
std::string str_item(const std::string &text)
{
  return header(STRING_RESPONSE, static_cast<int32_t>(text.size() + 1)) + text + std::string(1, '\0');
}

// What a receiver call made of the bytes: its code and whether the caller's
// result pointer was left empty.
struct Outcome {
  // The receive call's own return value, unchanged.
  int code;
  bool result_empty;
};

using Receiver = std::function<Outcome(int)>;

// Emptiness is noted before the text is freed, as the pointer may not be looked at afterwards.
// Freeing a null pointer does nothing, so success and failure share one path.
Outcome recv_string(int s)
{
  char *t = nullptr;
  int r = qn_recv_string(s, &t);
  bool empty = t == nullptr;
  free(t);
  return {r, empty};
}

Outcome recv_null_string(int s)
{
  char *t = nullptr;
  int r = qn_recv_null_string(s, &t);
  bool empty = t == nullptr;
  free(t);
  return {r, empty};
}

// Takes the array through the same steps as a string, but releases it with the array's own free
// function, also after a failed receive.
Outcome recv_array(int s)
{
  char **a = nullptr;
  int32_t n = 0;
  int r = qn_recv_string_array(s, &a, &n);
  bool empty = a == nullptr;
  qn_free_string_array(a);
  return {r, empty};
}

Outcome recv_null_array(int s)
{
  char **a = nullptr;
  int32_t n = 0;
  int r = qn_recv_null_string_array(s, &a, &n);
  bool empty = a == nullptr;
  qn_free_string_array(a);
  return {r, empty};
}

// Returns a receiver bound to the size the caller expects. The size is captured by value because
// the lambda outlives this call; the result counts as empty since a block has no pointer to hand
// back.
Receiver recv_block(int32_t size)
{
  return [size](int s) {
    std::string buf(static_cast<size_t>(size), '\0');
    return Outcome{qn_recv_data(s, size, buf.data()), true};
  };
}

Outcome recv_descs(int s)
{
  attr_desc_t **a = nullptr;
  int n = 0;
  int r = qn_recv_attr_desc_array(s, &a, &n);
  bool empty = a == nullptr;
  qn_free_attr_desc_array(a);
  return {r, empty};
}

// Copies the compressed bytes into a string and frees the library's buffer, so the rows can join
// them to headers.
std::string lzo_of(const std::string &plain)
{
  unsigned char *out = nullptr;
  unsigned len = 0;
  qn_compress(static_cast<unsigned>(plain.size()), plain.data(), &len, &out);
  std::string s(reinterpret_cast<char *>(out), len);
  free(out);
  return s;
}

// One malformed item, the receiver that gets it and what must come of it. The defaults suit a row
// that is read to its end, from a peer that stays connected, with the check in the outermost call.
struct BadRow {
  const char *name;
  std::string bytes;
  Receiver receive;
  int expected_code;
  // Looked for anywhere in the captured output, so a row may give just the fixed part of a line,
  // such as one that ends in a line number.
  std::string expected_message;
  // Bytes that must still wait in the socket afterwards.
  size_t left_unread = 0;
  // The peer closes after sending the bytes.
  bool close_after = false;
  // The failing check sits inside another operation, which adds its own
  // CHECK_RET line.
  bool enclosed = false;
};

} // namespace

// Each row has a new socket pair, so bytes left unread by one cannot reach the next. Code, message
// and the number of bytes still waiting are checked together: the last shows that a refused length
// or kind stops the reading at once.
TEST(WireBadInput, Table)
{
  // It unpacks without error but to 1500 bytes, so against an expected 2000 only the comparison of
  // lengths can refuse it.
  const std::string packed_1500 = lzo_of(std::string(1500, 'a'));
  ASSERT_FALSE(packed_1500.empty());
  // The header before the bytes says whether they are packed: 0 here for plain ones, 1 in the
  // compressed rows, where a third header gives the packed length.
  const std::string block_100 = hdr(DATA_RESPONSE, 0) + std::string(100, 'b');

  // The unread counts follow from where the receiver stops. In the first row the header alone is
  // read, so "ab" and its zero leave 3. In the row of another size the announced 100 is refused
  // against 200, so the second header and its 100 bytes all stay.
  const std::vector<BadRow> rows = {
      {"string of numeric kind", hdr(NUMERIC_RESPONSE, 3) + "ab" + std::string(1, '\0'), recv_string,
       QN_WRONG_NATURE, "qn_recv_string: expected STRING_RESPONSE, got 302\n", 3},
      {"null string of numeric kind", hdr(NUMERIC_RESPONSE, 0), recv_null_string, QN_WRONG_NATURE,
       "qn_recv_null_string: expected STRING_RESPONSE, got 302\n"},
      {"string of length 0", hdr(STRING_RESPONSE, 0), recv_string, QN_WRONG_SIZE,
       "qn_recv_string: unexpected string size... 0\n"},
      {"string of negative length", hdr(STRING_RESPONSE, -5) + "xyz", recv_string, QN_WRONG_SIZE,
       "qn_recv_string: unexpected string size... -5\n", 3},
      {"string of absurd length", hdr(STRING_RESPONSE, 0x7FFFFFFF), recv_string, QN_WRONG_SIZE,
       "qn_recv_string: unexpected string size... 2147483647\n"},
      {"null string of negative length", hdr(STRING_RESPONSE, -1), recv_null_string, QN_WRONG_SIZE,
       "qn_recv_null_string: unexpected string size... -1\n"},
      {"null string of absurd length", hdr(STRING_RESPONSE, 0x40000000), recv_null_string, QN_WRONG_SIZE,
       "qn_recv_null_string: unexpected string size... 1073741824\n"},
      {"array of negative count", hdr(NUMERIC_RESPONSE, -1), recv_array, QN_WRONG_SIZE,
       "qn_recv_string_array: unexpected array size... -1\n"},
      {"array of absurd count", hdr(NUMERIC_RESPONSE, 0x7FFFFFFF), recv_array, QN_WRONG_SIZE,
       "qn_recv_string_array: unexpected array size... 2147483647\n"},
      {"null array of negative count", hdr(NUMERIC_RESPONSE, 1) + hdr(NUMERIC_RESPONSE, -3), recv_null_array,
       QN_WRONG_SIZE, "qn_recv_string_array: unexpected array size... -3\n", 0, false, true},
      {"array with a bad entry", hdr(NUMERIC_RESPONSE, 3) + str_item("a") + hdr(NUMERIC_RESPONSE, 1),
       recv_array, QN_WRONG_NATURE, "CHECK_RET in wire_items, line"},
      {"data block of numeric kind", hdr(NUMERIC_RESPONSE, 200), recv_block(200), QN_WRONG_NATURE,
       "qn_recv_data: Wrong nature: 302\n"},
      {"data block of another size", hdr(DATA_RESPONSE, 100) + block_100, recv_block(200), QN_WRONG_SIZE,
       "qn_recv_data: Wrong size: 100, 200\n", block_100.size()},
      {"corrupt compressed data",
       hdr(DATA_RESPONSE, 2000) + hdr(DATA_RESPONSE, 1) + hdr(DATA_RESPONSE, 50) + std::string(50, '\xEE'),
       recv_block(2000), QN_WRONG_SIZE, "Decompress failed ["},
      {"compressed data of another length",
       hdr(DATA_RESPONSE, 2000) + hdr(DATA_RESPONSE, 1) +
           hdr(DATA_RESPONSE, static_cast<int32_t>(packed_1500.size())) + packed_1500,
       recv_block(2000), QN_WRONG_SIZE, "Decompress failed [1500], [2000]\n"},
      {"absurd compressed length", hdr(DATA_RESPONSE, 2000) + hdr(DATA_RESPONSE, 1) + hdr(DATA_RESPONSE, 0x7FFFFFFF),
       recv_block(2000), QN_WRONG_SIZE, "qn_recv_data: Wrong size: 2147483647, 2000\n"},
      {"compressed length of 0", hdr(DATA_RESPONSE, 2000) + hdr(DATA_RESPONSE, 1) + hdr(DATA_RESPONSE, 0),
       recv_block(2000), QN_WRONG_SIZE, "qn_recv_data: Wrong size: 0, 2000\n"},
      {"descriptor array of negative count", hdr(NUMERIC_RESPONSE, -2), recv_descs, QN_WRONG_SIZE,
       "qn_recv_attr_desc_array: unexpected array size... -2\n"},
      {"descriptor with a bad label",
       hdr(NUMERIC_RESPONSE, 2) + hdr(NUMERIC_RESPONSE, STATE_TEXT) + str_item("ok") +
           hdr(NUMERIC_RESPONSE, TEXT_FIELD) + hdr(DATA_RESPONSE, 4),
       recv_descs, QN_WRONG_NATURE, "qn_recv_attr_desc_array, 1 of 2, ret=802\n"},
      {"string cut short by a closing peer", hdr(STRING_RESPONSE, 10) + "abc", recv_string, QN_NOTHING_RECEIVED,
       "CHECK_RET in wire_items, line", 0, true},
      {"header cut short by a closing peer", std::string(10, '\0'), recv_string, QN_NOTHING_RECEIVED,
       "recv_response, ret=804\n", 0, true},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    SocketPair p;
    ASSERT_TRUE(write_raw(p.far_end, row.bytes));
    // Closing the sending half gives the receiver an end of file while the pair stays open. The
    // other rows must fail on the bytes they have, since nothing more will come.
    if (row.close_after)
      shutdown(p.far_end, SHUT_WR);
    // Captured around the receive alone, so the text holds what that call printed.
    testing::internal::CaptureStderr();
    Outcome o = row.receive(p.near_end);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(o.code, row.expected_code);
    EXPECT_NE(err.find(row.expected_message), std::string::npos) << err;
    EXPECT_EQ(drain(p.near_end).size(), row.left_unread);
    // The inner array receive prints the message, and the null-array receive around it adds its
    // own line with the code it passes on, 803.
    if (row.enclosed) {
      EXPECT_NE(err.find("qn_recv_null_string_array, ret=803\n"), std::string::npos) << err;
    }
    if (o.code == QN_WRONG_NATURE || o.code == QN_WRONG_SIZE) {
      // Rows that expect a CHECK_RET or ", ret=" line fail in a nested call, where such lines
      // belong. For the remaining rows the check is in the outermost call, and a second line would
      // be noise.
      if (!row.enclosed && row.expected_message.find("CHECK_RET") == std::string::npos &&
          row.expected_message.find(", ret=") == std::string::npos) {
        EXPECT_EQ(err.find("CHECK_RET"), std::string::npos) << "a check prints only its own message";
      }
    }
  }
}

// Entry 0 is sound and entry 1 has the wrong kind, so the array fails after part of it was built.
// The caller must see none of that part.
TEST(WireBadInput, FailedEntryLeavesNoArrayAndNamesTheEntry)
{
  SocketPair p;
  ASSERT_TRUE(write_raw(p.far_end, hdr(NUMERIC_RESPONSE, 3) + str_item("a") + hdr(NUMERIC_RESPONSE, 1)));
  char **a = nullptr;
  // A value no count can have, so the check below shows that a failed receive leaves n alone.
  int32_t n = -7;
  testing::internal::CaptureStderr();
  int r = qn_recv_string_array(p.near_end, &a, &n);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, QN_WRONG_NATURE);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(n, -7);
  // The entry's own message says what was wrong, and the array's line says where: index 1, counted
  // from 0, of 3.
  EXPECT_NE(err.find("qn_recv_string: expected STRING_RESPONSE, got 302\n"), std::string::npos);
  EXPECT_NE(err.find("qn_recv_string_array, 1 of 3, ret=802\n"), std::string::npos);
}

// A peer that hangs up inside a string leaves the caller nothing to free,
// for a short text and for one cut in its second receive slice.
TEST(WireBadInput, CutStringLeavesNothing)
{
  // announced is the length in the header and sent the number of text bytes that really follow.
  struct row_t {
    const char *name;
    int32_t announced;
    size_t sent;
  };
  // The second row stops five bytes past the first MiB of an announced three, so the cut comes
  // after much of the text has arrived.
  const row_t rows[] = {
    {"short text", 10, 3},
    {"cut in its second slice", 3 * 1024 * 1024, 1024 * 1024 + 5},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    SocketPair p;
    const std::string bytes = hdr(STRING_RESPONSE, r.announced) + std::string(r.sent, 'x');
    // A writer of its own, since the pair holds less than the text.
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      // The child only writes. It leaves through _exit so that the test program's exit handlers do
      // not run twice.
      close(p.near_end);
      _exit(write_raw(p.far_end, bytes) ? 0 : 1);
    }
    // The parent's copy of the far end has to go, or the child's exit would not close the
    // connection and the receive would never see its end.
    p.close_far();
    char *t = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(qn_recv_string(p.near_end, &t), QN_NOTHING_RECEIVED);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(t, nullptr);
    free(t);
    int status = -1;
    // Reaped after the receive: a writer blocked on a full socket can finish only once its bytes
    // are read, so waiting first could hang. Status 0 shows that the bytes were all written.
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_EQ(status, 0);
  }
}
