// Test program: runs the time functions under the time zone and locale of its
// environment. Reads one request a line from standard input, fields separated
// by TAB (a field may carry \t, \n and \\), and prints one answer line each:
//   locale                  the locale in force
//   parse <text> <fmt>      "NULL", or the fields qn_strptime set and the rest
//   timeval <text> <fmt>    qn_timeval as a number
//   fmt <t> <fmt>           [qn_fmt_time]
//   timestring <t>          [qn_timestring]
//   now                     [qn_timestring of the current time]
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "qn_diag.h"
#include "qn_time.h"

namespace {

std::string unescape(const std::string &field)
{
  std::string out;
  for (size_t i = 0; i < field.size(); i++) {
    if (field[i] == '\\' && i + 1 < field.size()) {
      char c = field[++i];
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::vector<std::string> split(const std::string &line)
{
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(unescape(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
    if (tab == std::string::npos)
      return fields;
    start = tab + 1;
  }
}

std::string answer(const std::vector<std::string> &f)
{
  const std::string &op = f[0];
  auto arg = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
  char buf[256];
  if (op == "locale") {
    const char *name = setlocale(LC_ALL, nullptr);
    return name ? name : "(none)";
  }
  if (op == "parse") {
    struct tm tmv;
    memset(&tmv, 0, sizeof tmv);
    std::string text = arg(1), fmt = arg(2);
    const char *end = qn_strptime(text.c_str(), fmt.c_str(), &tmv);
    if (!end)
      return "NULL";
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d w%d j%d rest[", tmv.tm_year + 1900,
             tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, tmv.tm_wday, tmv.tm_yday);
    return std::string(buf) + end + "]";
  }
  if (op == "timeval") {
    snprintf(buf, sizeof buf, "%lld", static_cast<long long>(qn_timeval(arg(1).c_str(), arg(2).c_str())));
    return buf;
  }
  if (op == "fmt") {
    char *text = qn_fmt_time(static_cast<time_t>(strtoll(arg(1).c_str(), nullptr, 10)), arg(2).c_str());
    std::string out = "[" + std::string(text) + "]";
    free(text);
    return out;
  }
  if (op == "timestring")
    return "[" + std::string(qn_timestring(static_cast<time_t>(strtoll(arg(1).c_str(), nullptr, 10)))) + "]";
  if (op == "now")
    return "[" + std::string(qn_timestring(time(nullptr))) + "]";
  return "unknown request " + op;
}

} // namespace

int main()
{
  setlocale(LC_ALL, "");
  std::string line;
  while (std::getline(std::cin, line))
    std::cout << answer(split(line)) << '\n';
  return 0;
}
