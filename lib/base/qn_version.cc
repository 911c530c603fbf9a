// Version-number arithmetic. Texts are read whole, whatever their length;
// numbers saturate instead of overflowing.
#include "qn_version.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "qn_errors.h"

namespace {

// Numbers far above any real release; saturating there keeps +1 and
// differences free of overflow.
constexpr long long VER_NUM_MAX = 1000000000000000000LL;

struct ver_parts {
  std::string text[4]; // release, level, branch, sequence as written
  int count = 0;       // parts present
};

// Leading decimal digits as a number, 0 when there are none.
long long part_number(const std::string &s)
{
  long long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9')
      break;
    n = n >= VER_NUM_MAX / 10 ? VER_NUM_MAX : n * 10 + (c - '0');
  }
  return n;
}

// The first three parts end at a '.'; the fourth is the rest of the text up
// to a newline.
ver_parts version_disect(const char *version)
{
  ver_parts p;
  if (version == nullptr)
    return p;
  std::string s(version);
  s = s.substr(0, s.find('\n'));
  size_t pos = 0;
  for (int i = 0; i < 4; i++) {
    if (pos > s.size())
      break;
    size_t dot = i < 3 ? s.find('.', pos) : std::string::npos;
    if (dot == std::string::npos) {
      p.text[i] = s.substr(pos);
      p.count = i + 1;
      break;
    }
    p.text[i] = s.substr(pos, dot - pos);
    p.count = i + 1;
    pos = dot + 1;
  }
  return p;
}

int clamp_int(long long n)
{
  if (n > INT_MAX)
    return INT_MAX;
  if (n < INT_MIN)
    return INT_MIN;
  return static_cast<int>(n);
}

} // namespace

int ver_gt(const char *v1, const char *v2)
{
  ver_parts a = version_disect(v1);
  ver_parts b = version_disect(v2);
  for (int i = 0; i < 4; i++) {
    long long x = part_number(a.text[i]);
    long long y = part_number(b.text[i]);
    if (x != y)
      return x > y ? 1 : 0;
  }
  return 0;
}

int ver_cmp(const char *v1, const char *v2)
{
  if (v1 != nullptr && v2 != nullptr && strcmp(v1, v2) == 0)
    return 0;
  if (v1 == nullptr && v2 == nullptr)
    return 0;
  return ver_gt(v1, v2) ? 1 : -1;
}

int delta_ver(const char *v1, const char *v2)
{
  return clamp_int(part_number(version_disect(v2).text[1]) - part_number(version_disect(v1).text[1]));
}

int major_ver(const char *version)
{
  return clamp_int(part_number(version_disect(version).text[0]));
}

char *increment_version(const char *version)
{
  ver_parts p = version_disect(version);
  std::string next;
  switch (p.count) {
  case 0:
  case 1:
    // A bare release counts as level 0.
    next = p.text[0] + ".1";
    break;
  case 2:
    next = p.text[0] + "." + std::to_string(part_number(p.text[1]) + 1);
    break;
  case 3:
    // A branch without a sequence counts as sequence 0, as in comparisons,
    // so the next is the branch's first delta.
    next = p.text[0] + "." + p.text[1] + "." + p.text[2] + ".1";
    break;
  default:
    next = p.text[0] + "." + p.text[1] + "." + p.text[2] + "." + std::to_string(part_number(p.text[3]) + 1);
    break;
  }
  size_t size = next.size() + 1 > QN_VERSION_SIZE ? next.size() + 1 : QN_VERSION_SIZE;
  char *out = static_cast<char *>(qn_calloc(1, static_cast<int>(size)));
  memcpy(out, next.c_str(), next.size() + 1);
  return out;
}
