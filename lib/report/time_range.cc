// Time ranges of filter texts, shared by the report filter and the list
// filter.
#include "time_range.h"

#include <limits>
#include <string>
#include <utility>

#include "qn_diag.h"
#include "qn_time.h"

namespace {

const char Default_time_fmt[] = "%m/%d/%Y %T";

// The time the side of a range gives: `text` read by `fmt`, where `side` is
// what was written; `open` (with a message) when it does not parse.
time_t range_end(const char *caller, const std::string &side, const std::string &text, const std::string &fmt,
                 const std::string &shown_fmt, time_t open)
{
  time_t t = qn_timeval(text.c_str(), fmt.c_str());
  if (t == -1) {
    eprintf("%s(): '%s' does not match the date format '%s'; that end of the range is open.\n", caller,
            side.c_str(), shown_fmt.c_str());
    return open;
  }
  return t;
}

} // namespace

time_t time_range_open_end()
{
  return std::numeric_limits<time_t>::max();
}

time_stamp_val_t parse_time_range(const attr_desc_t *desc, const char *text, const char *caller)
{
  const time_attr_desc_t *ti = desc != nullptr ? desc->time_info : nullptr;
  const std::string fmt = ti != nullptr && ti->fmt != nullptr ? ti->fmt : Default_time_fmt;
  const bool has_time = ti != nullptr ? ti->has_time != 0 : true;
  const time_t open_end = time_range_open_end();

  std::string s = text != nullptr ? text : "";
  size_t to = s.find(" to ");
  std::string start = s.substr(0, to);
  std::string end = to == std::string::npos ? std::string() : s.substr(to + 4);

  time_t low = 0, high = open_end;
  if (has_time) {
    if (!start.empty())
      low = range_end(caller, start, start, fmt, fmt, 0);
    if (!end.empty())
      high = range_end(caller, end, end, fmt, fmt, open_end);
  } else {
    // Whole days: the earlier day starts at 00:00:00 and the later one ends
    // at 23:59:59, whichever order they were written in.
    const std::string day_fmt = fmt + " %T";
    if (!start.empty() && !end.empty()) {
      time_t s0 = qn_timeval((start + " 00:00:00").c_str(), day_fmt.c_str());
      time_t e0 = qn_timeval((end + " 00:00:00").c_str(), day_fmt.c_str());
      if (s0 != -1 && e0 != -1 && e0 < s0)
        std::swap(start, end);
    }
    if (!start.empty())
      low = range_end(caller, start, start + " 00:00:00", day_fmt, fmt, 0);
    if (!end.empty())
      high = range_end(caller, end, end + " 23:59:59", day_fmt, fmt, open_end);
  }
  if (high < low)
    std::swap(low, high);
  return time_stamp_val_t{low, high};
}
