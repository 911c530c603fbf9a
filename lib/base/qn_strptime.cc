// The library's own strptime. The C library's follows the process's locale
// (names, white space) and differs in its bounds; time texts stored in files
// and typed into filters must read the same in every program, so names are
// always English and white space is ASCII.
#include <cstdint>
#include <cstring>
#include <ctime>

#include "qn_strptime.h"

namespace {

const char *const Day_names[7] = {
  "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
};

const char *const Month_names[12] = {
  "January", "February", "March", "April", "May", "June",
  "July", "August", "September", "October", "November", "December",
};

struct Parse {
  struct tm *tm;
  bool twelve_hour = false; // the hour came from %I
  bool pm = false;          // %p read "PM"
};

inline bool is_space(unsigned char c)
{
  return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool is_digit(unsigned char c)
{
  return c >= '0' && c <= '9';
}

inline unsigned char to_lower(unsigned char c)
{
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

const char *skip_space(const char *s)
{
  while (is_space(static_cast<unsigned char>(*s)))
    s++;
  return s;
}

// Digits are taken while the value so far times 10 stays within hi, so that
// "123" read as an hour gives 12 and leaves the 3.
const char *read_number(const char *s, int lo, int hi, int *value)
{
  if (!is_digit(static_cast<unsigned char>(*s)))
    return nullptr;
  int v = *s++ - '0';
  while (is_digit(static_cast<unsigned char>(*s)) && v * 10 <= hi)
    v = v * 10 + (*s++ - '0');
  if (v < lo || v > hi)
    return nullptr;
  *value = v;
  return s;
}

bool same_letters(const char *s, const char *name, size_t n)
{
  for (size_t i = 0; i < n; i++)
    if (to_lower(static_cast<unsigned char>(s[i])) != to_lower(static_cast<unsigned char>(name[i])))
      return false; // also stops at the end of s
  return true;
}

// The full name first, then its three-letter abbreviation; only the letters
// matched are used ("Sept" leaves the t).
const char *read_name(const char *s, const char *const *names, int count, int *index)
{
  for (int i = 0; i < count; i++) {
    size_t len = strlen(names[i]);
    if (same_letters(s, names[i], len)) {
      *index = i;
      return s + len;
    }
    if (same_letters(s, names[i], 3)) {
      *index = i;
      return s + 3;
    }
  }
  return nullptr;
}

// Seconds since the epoch, unbounded but for the range of time_t and of the
// calendar conversion.
const char *read_epoch(const char *s, struct tm *tm)
{
  if (!is_digit(static_cast<unsigned char>(*s)))
    return nullptr;
  int64_t v = 0;
  while (is_digit(static_cast<unsigned char>(*s))) {
    int d = *s++ - '0';
    if (v > (INT64_MAX - d) / 10)
      return nullptr;
    v = v * 10 + d;
  }
  time_t t = static_cast<time_t>(v);
  if (!localtime_r(&t, tm))
    return nullptr;
  return s;
}

const char *parse(const char *s, const char *fmt, Parse &p);

// Reads the text of one conversion character; the position after it, or
// NULL when the text does not match.
const char *read_conversion(const char *s, char c, Parse &p)
{
  struct tm *tm = p.tm;
  int v = 0;
  switch (c) {
  case '%':
    if (*s != '%')
      return nullptr;
    s++;
    break;
  case 'a':
  case 'A':
    s = read_name(s, Day_names, 7, &v);
    if (s)
      tm->tm_wday = v;
    break;
  case 'b':
  case 'B':
  case 'h':
    s = read_name(s, Month_names, 12, &v);
    if (s)
      tm->tm_mon = v;
    break;
  case 'c':
    s = parse(s, "%a %b %e %H:%M:%S %Y", p);
    break;
  case 'C':
  case 'g':
    s = read_number(s, 0, 99, &v);
    break;
  case 'd':
  case 'e':
    s = read_number(s, 1, 31, &v);
    if (s)
      tm->tm_mday = v;
    break;
  case 'D':
  case 'x':
    s = parse(s, "%m/%d/%y", p);
    break;
  case 'G':
    if (!is_digit(static_cast<unsigned char>(*s)))
      return nullptr;
    while (is_digit(static_cast<unsigned char>(*s)))
      s++;
    break;
  case 'H':
    s = read_number(s, 0, 23, &v);
    if (s) {
      tm->tm_hour = v;
      p.twelve_hour = false;
    }
    break;
  case 'I':
    s = read_number(s, 1, 12, &v);
    if (s) {
      tm->tm_hour = v % 12;
      p.twelve_hour = true;
    }
    break;
  case 'j':
    s = read_number(s, 1, 366, &v);
    if (s)
      tm->tm_yday = v - 1;
    break;
  case 'm':
    s = read_number(s, 1, 12, &v);
    if (s)
      tm->tm_mon = v - 1;
    break;
  case 'M':
    s = read_number(s, 0, 59, &v);
    if (s)
      tm->tm_min = v;
    break;
  case 'n':
  case 't':
    s = skip_space(s);
    break;
  case 'p':
    if ((to_lower(static_cast<unsigned char>(s[0])) == 'a' ||
         to_lower(static_cast<unsigned char>(s[0])) == 'p') &&
        to_lower(static_cast<unsigned char>(s[1])) == 'm') {
      p.pm = to_lower(static_cast<unsigned char>(s[0])) == 'p';
      s += 2;
    } else {
      return nullptr;
    }
    break;
  case 'r':
    s = parse(s, "%I:%M:%S %p", p);
    break;
  case 'R':
    s = parse(s, "%H:%M", p);
    break;
  case 's':
    s = read_epoch(s, tm);
    break;
  case 'S':
    s = read_number(s, 0, 61, &v);
    if (s)
      tm->tm_sec = v;
    break;
  case 'T':
  case 'X':
    s = parse(s, "%H:%M:%S", p);
    break;
  case 'U':
  case 'V':
  case 'W':
    s = read_number(s, 0, 53, &v);
    break;
  case 'u':
    s = read_number(s, 1, 7, &v);
    if (s)
      tm->tm_wday = v % 7;
    break;
  case 'w':
    s = read_number(s, 0, 6, &v);
    if (s)
      tm->tm_wday = v;
    break;
  case 'y':
    s = read_number(s, 0, 99, &v);
    if (s)
      tm->tm_year = v < 50 ? v + 100 : v;
    break;
  case 'Y':
    s = read_number(s, 0, 9999, &v);
    if (s)
      tm->tm_year = v - 1900;
    break;
  case 'Z':
    break;
  default:
    return nullptr;
  }
  return s;
}

const char *parse(const char *s, const char *fmt, Parse &p)
{
  while (*fmt) {
    unsigned char f = static_cast<unsigned char>(*fmt);
    if (is_space(f)) {
      s = skip_space(s);
      fmt++;
      continue;
    }
    if (f != '%') {
      if (*s != *fmt)
        return nullptr;
      s++;
      fmt++;
      continue;
    }

    char c = fmt[1];
    if (c == '\0')
      return nullptr;
    fmt += 2;
    if (c == 'E' || c == 'O') {
      const char *allowed = c == 'E' ? "cCyYxX" : "deHIMmSUVWwy";
      char next = *fmt;
      if (next == '\0' || !strchr(allowed, next))
        return nullptr;
      c = next;
      fmt++;
    }

    s = read_conversion(s, c, p);
    if (!s)
      return nullptr;
  }
  return s;
}

} // namespace

const char *qn_strptime(const char *text, const char *fmt, struct tm *tm)
{
  if (!text || !fmt || !tm)
    return nullptr;
  if (!is_space(static_cast<unsigned char>(*fmt)))
    text = skip_space(text);
  Parse p{tm};
  const char *end = parse(text, fmt, p);
  if (!end)
    return nullptr;
  if (p.twelve_hour && p.pm)
    tm->tm_hour += 12;
  return end;
}
