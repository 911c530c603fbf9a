#ifndef STARTUP_PROBE_ENV_H
#define STARTUP_PROBE_ENV_H

// What the start-up probe's shell printed of its environment: the lines
// between "--- env" and "--- end" of the probe's output.

#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace startuptest {

inline std::map<std::string, std::string> shell_env(const std::string &out)
{
  std::map<std::string, std::string> v;
  size_t from = out.find("--- env\n"), to = out.find("--- end");
  if (from == std::string::npos || to == std::string::npos)
    return v;
  std::istringstream in(out.substr(from + 8, to - from - 8));
  std::string line;
  while (std::getline(in, line))
    if (line.find('=') != std::string::npos)
      v[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
  return v;
}

// The variable's value, or nothing when it was not set.
inline std::optional<std::string> get(const std::map<std::string, std::string> &m, const std::string &k)
{
  auto it = m.find(k);
  if (it == m.end())
    return std::nullopt;
  return it->second;
}

} // namespace startuptest

#endif
