#ifndef BAD_BATCHES_H
#define BAD_BATCHES_H

// The golden item of the summary transfer tests and the batches a peer can
// get wrong around it, as one table: the receiving library's tests and the
// central server's run the same rows.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "netform_fixture.h"
#include "qn_errors.h"
#include "qn_lzo.h"

namespace netform {

// A group of a check box, three choices, three states and a time stamp.
inline std::vector<DescSpec> golden_descs()
{
  return {{CHECK_BOX, "Urgent", 0}, {X_OF_MANY, "Platforms", 3}, {STATE, "State", 3}, {TIME_STAMP, "Due", 0}};
}

// An issues group's Attributes file with the same descriptors after the
// title its first attribute must be.
inline const char *golden_issue_attributes()
{
  return "TEXT_FIELD\tTitle\t40\n"
         "CHECK_BOX\tUrgent\tno\n"
         "X_OF_MANY\tPlatforms\tchoice0,choice1,choice2\n"
         "STATE\tState\tchoice0,choice1,choice2\n"
         "TIME_STAMP\tDue\t%Y/%m/%d\n";
}

const short Golden_open = 0x0102;

inline std::string golden_block()
{
  std::string open(2, '\0');
  memcpy(open.data(), &Golden_open, 2); // the sender's own byte order
  return wiretest::unhex("01020304 00000000"     // last_modified_sec
                         "00000005 00000000"     // last_modified_inc
                         "FFFFFFFF 00000000"     // time_checked_in -1
                         "000000CA 00000007"     // merge_result, reserved
                         "00000001 00001234"     // level, id
                         "00000005 DEADBEEF"     // mode, checksum
                         "00 01 00 00 01 01 01 00" // flags, padding
                         "0002 0002 FFFF 0003") + // branches, states, fta, ftc
         open + wiretest::unhex("0004") +         // numFileAttach
         std::string("a/b.c\0a\x01" "b.c\0" "1.3\0", 16) +
         std::string("1.1\0" "1.2\0", 8) + // two state texts, no owner
         wiretest::unhex("01"                        // check box
                         "01 00 01"                  // three choice flags
                         "6553F100 00000000");       // time stamp
}

// The golden item in that issues group: an empty title before its values.
inline std::string golden_issue_block()
{
  std::string block = golden_block();
  return block.insert(block.size() - 12, 1, '\0');
}

inline std::string set16(std::string block, size_t at, uint16_t v)
{
  block[at] = static_cast<char>(v >> 8);
  block[at + 1] = static_cast<char>(v & 0xFF);
  return block;
}

inline std::string compressed_frame(int32_t announced, const std::string &plain)
{
  unsigned m = 0;
  unsigned char *out = nullptr;
  qn_compress(static_cast<unsigned>(plain.size()), plain.data(), &m, &out);
  std::string packed(reinterpret_cast<char *>(out), m);
  free(out);
  return wiretest::header(DATA_RESPONSE, announced) + wiretest::header(DATA_RESPONSE, 1) +
         wiretest::header(DATA_RESPONSE, static_cast<int32_t>(m)) + packed;
}

struct BadBatch {
  const char *name;
  std::string frame;   // the cache block's frame as sent
  int count;           // the item count announced before it
  int code;            // the receiver's result
  std::string message; // part of what the receiver reports
  int decoded;         // entries left in the array
  bool cut;            // the frame ends before its announced bytes
};

// The rows around a good block of one item of a group with three states
// whose last value is a time stamp.
inline std::vector<BadBatch> bad_batches(const std::string &good = golden_block())
{
  using wiretest::header;
  const std::string two = good + good;
  const int32_t n = static_cast<int32_t>(good.size());
  const std::string xs(200, 'x');
  return {
      {"negative size", header(DATA_RESPONSE, -1), 1, QN_WRONG_SIZE, "qn_get_cache: Wrong size: -1\n", 0, false},
      {"size 2^31-1", header(DATA_RESPONSE, 0x7FFFFFFF), 1, QN_WRONG_SIZE, "qn_get_cache: Wrong size: 2147483647\n",
       0, false},
      {"compressed length -1", header(DATA_RESPONSE, n) + header(DATA_RESPONSE, 1) + header(DATA_RESPONSE, -1), 1,
       QN_WRONG_SIZE, "qn_get_cache: Wrong size: -1, " + std::to_string(n) + "\n", 0, false},
      {"compressed length 2^31-1",
       header(DATA_RESPONSE, n) + header(DATA_RESPONSE, 1) + header(DATA_RESPONSE, 0x7FFFFFFF), 1, QN_WRONG_SIZE,
       "qn_get_cache: Wrong size: 2147483647, " + std::to_string(n) + "\n", 0, false},
      {"expands short of the size", compressed_frame(210, xs), 2, QN_WRONG_SIZE, "Decompress failed [200], [210]\n", 0,
       false},
      {"expands past the size", compressed_frame(150, xs), 2, QN_WRONG_SIZE, "Decompress failed [", 0, false},
      {"compressed garbage",
       header(DATA_RESPONSE, 100) + header(DATA_RESPONSE, 1) + header(DATA_RESPONSE, 10) +
           std::string("\x20\xff\x13\x00\x99\x42\x17\xee\x01\x80", 10),
       1, QN_WRONG_SIZE, "Decompress failed [", 0, false},
      {"block cut short", plain_frame(good).substr(0, 32 + 50), 1, QN_NOTHING_RECEIVED, "CHECK_RET in transfer_cache",
       0, true},
      {"count -1", plain_frame(good), -1, QN_WRONG_SIZE, "unexpected item count... -1\n", 0, false},
      {"count 2^31-1", plain_frame(good), 0x7FFFFFFF, QN_WRONG_SIZE, "unexpected item count... 2147483647\n", 0,
       false},
      {"count above the block", plain_frame(good), 2, QN_WRONG_SIZE,
       "2 items cannot come in " + std::to_string(n) + " bytes\n", 0, false},
      {"name without its NUL", plain_frame(good.substr(0, 68) + "a/b.c"), 1, QN_WRONG_SIZE,
       "file name without its end\n", 0, false},
      {"states above the group's", plain_frame(set16(good, 58, 4)), 1, QN_WRONG_SIZE, "4 states, the group has 3\n", 0,
       false},
      {"negative states", plain_frame(set16(good, 58, 0xFFFF)), 1, QN_WRONG_SIZE, "-1 states, the group has 3\n", 0,
       false},
      {"block ends in the values", plain_frame(good.substr(0, good.size() - 4)), 1, QN_WRONG_SIZE,
       "block ends in a time stamp\n", 0, false},
      {"second item cut short", plain_frame(two.substr(0, two.size() - 10)), 2, QN_WRONG_SIZE,
       "qn_get_new_summary_array_stuff, 1 of 2", 1, false},
  };
}

} // namespace netform

#endif
