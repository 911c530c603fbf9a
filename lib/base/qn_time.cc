#include "qn_time.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "qn_diag.h"
#include "qn_errors.h"

// Labels are samples of the last day of 1999.
const date_format_t date_format[15] = {
  {"Custom", ""},
  {"Default", "%c"},
  {"Friday December 31, 1999", "%A %B %e, %Y"},
  {"December 31, 1999", "%B %e, %Y"},
  {"12/31/1999", "%m/%d/%Y"},
  {"12/31/1999 13:20", "%m/%d/%Y %H:%M"},
  {"1999/12/31", "%Y/%m/%d"},
  {"1999/12", "%Y/%m"},
  {"1999", "%Y"},
  {"December", "%B"},
  {"12", "%m"},
  {"52", "%U"},
  {"31", "%d"},
  {"Friday", "%A"},
  {nullptr, nullptr},
};

const char *const Time_fmt[13] = {
  "%c", "%C", "%H", "%I", "%k", "%l", "%M", "%p", "%r", "%R", "%S", "%T", "%X",
};

namespace {

constexpr size_t Time_text_size = 512;
const char Standard_fmt[] = "%Y/%m/%d,%H:%M:%S";

} // namespace

const char *qn_timestring(time_t t)
{
  static char buf[Time_text_size];
  if (t > 999999999999 || t < 0)
    t = time(nullptr);
  struct tm tmv;
  if (!localtime_r(&t, &tmv) || strftime(buf, sizeof buf, Standard_fmt, &tmv) == 0)
    buf[0] = '\0';
  return buf;
}

char *qn_fmt_time(time_t t, const char *fmt)
{
  if (t <= 0 || t == 4294967295)
    t = 0;
  char buf[Time_text_size];
  buf[0] = '\0';
  struct tm tmv;
  // Only the first hours after the epoch can fall in 1969 (west of UTC); a
  // zero time is "no time" and shows as nothing there.
  if (fmt && localtime_r(&t, &tmv) && tmv.tm_year != 69) {
    if (strftime(buf, sizeof buf, fmt, &tmv) == 0)
      buf[0] = '\0';
  }
  return qn_strdup(buf);
}

namespace {

// The last stamp this process made or was told of.
struct stamp_state {
  bool have_last = false;
  uint32_t last_sec = 0;
  int last_count = 0;
};

stamp_state &stamps()
{
  static stamp_state s;
  return s;
}

} // namespace

void qn_time(qn_time_t *stamp)
{
  stamp_state &s = stamps();
  uint32_t now = static_cast<uint32_t>(time(nullptr));
  // In the same second, or after the clock stepped back, the count goes
  // on from the last stamp: a stamp is never older than one made before.
  if (s.have_last && now <= s.last_sec) {
    now = s.last_sec;
    s.last_count++;
  } else {
    s.have_last = true;
    s.last_sec = now;
    s.last_count = 0;
  }
  stamp->sec = static_cast<int>(now);
  stamp->inc = s.last_count;
}

void qn_time_after_second(time_t sec)
{
  if (sec < 0 || sec >= static_cast<time_t>(UINT32_MAX))
    return;
  stamp_state &s = stamps();
  const uint32_t next = static_cast<uint32_t>(sec) + 1;
  if (s.have_last && next <= s.last_sec)
    return;
  // The next stamp takes count 0 of the second after.
  s.have_last = true;
  s.last_sec = next;
  s.last_count = -1;
}

time_t qn_timeval(const char *text, const char *fmt)
{
  if (!text || !fmt)
    return -1;
  struct tm tmv;
  memset(&tmv, 0, sizeof tmv);
  if (!qn_strptime(text, fmt, &tmv)) {
    dprintf("qn_timeval(): '%s' does not match '%s'\n", text, fmt);
    return -1;
  }
  // Day 0 would become the last day of the month before.
  if (tmv.tm_mday == 0)
    tmv.tm_mday = 1;
  tmv.tm_isdst = -1;
  return mktime(&tmv);
}

int time_in_fmt(const char *fmt)
{
  if (!fmt)
    return 0;
  for (const char *conv : Time_fmt)
    if (strstr(fmt, conv))
      return 1;
  return 0;
}

const date_format_t *get_date_format()
{
  return date_format;
}

const date_format_t *get_rpt_default_format()
{
  return &date_format[1];
}
