#ifndef ACCESS_RIG_H
#define ACCESS_RIG_H

// A universe for the access tests and the probe that answers in it: each run
// is a process of its own with the user and group the test names.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "qn_test_support.h"

namespace access_test {

using Lines = std::vector<std::string>;

inline std::string strip_banners(const std::string &text)
{
  static const std::regex banner(R"(\n\*\*\*\*\*  \d{4}/\d{2}/\d{2},\d{2}:\d{2}:\d{2} \*\*\*\*\*\n)");
  return std::regex_replace(text, banner, "");
}

// What a probe run gave: its "= " lines without the marker, and its output.
struct Answers {
  int status = -1;
  Lines results;
  std::string out; // debug lines included
  std::string err; // without time banners
};

inline Answers answers_of(const qntest::RunResult &r)
{
  Answers a;
  a.status = r.status;
  a.out = strip_banners(r.out);
  a.err = strip_banners(r.err);
  size_t at = 0;
  while (at < r.out.size()) {
    size_t end = r.out.find('\n', at);
    if (end == std::string::npos)
      end = r.out.size();
    std::string line = r.out.substr(at, end - at);
    if (line.rfind("= ", 0) == 0)
      a.results.push_back(line.substr(2));
    at = end + 1;
  }
  return a;
}

// Who runs the probe: USER, and QUARN_USER_GROUP unless it is empty.
struct Who {
  std::string user;
  std::string group;
};

// An installation with a universe and the login manager's directory; no
// ports, nothing runs in it but the probe.
class AccessUniverse {
 public:
  AccessUniverse()
  {
    for (const std::string &d : {home(), universe() + "/DOMAIN_01", universe() + "/Tables", license(), tmp()})
      qntest::make_dirs(d);
  }
  std::string home() const { return dir_.file("home"); }
  std::string universe() const { return dir_.file("universe"); }
  std::string license() const { return dir_.file("license"); }
  std::string tmp() const { return dir_.file("tmp"); }

  std::string domain() const { return universe() + "/DOMAIN_01"; }
  std::string tables(const std::string &group) const { return domain() + "/" + group + "/Tables"; }
  void make_group(const std::string &group) const { qntest::make_dirs(tables(group)); }
  // A table file of a group (the group's directories are made).
  std::string table(const std::string &group, const std::string &name, const std::string &text) const
  {
    make_group(group);
    std::string path = tables(group) + "/" + name;
    qntest::write_file(path, text);
    return path;
  }
  std::string universe_table(const std::string &name, const std::string &text) const
  {
    std::string path = universe() + "/Tables/" + name;
    qntest::write_file(path, text);
    return path;
  }
  std::string lm_list(const std::string &text) const
  {
    std::string path = license() + "/LM_Access_list";
    qntest::write_file(path, text);
    return path;
  }

  qntest::Env env(const Who &who) const
  {
    qntest::Env e;
    e.set("QUARN_HOME", home())
        .set("QUARN_UNIVERSE_DIR", universe())
        .set("QUARN_LICENSE_DIR", license())
        .set("QUARN_TMP", tmp())
        .set("USER", who.user);
    if (who.group.empty())
      e.unset("QUARN_USER_GROUP");
    else
      e.set("QUARN_USER_GROUP", who.group);
    return e;
  }

  Answers probe(const Who &who, const Lines &commands) const
  {
    Lines argv{qntest::bin("qn_access_probe")};
    argv.insert(argv.end(), commands.begin(), commands.end());
    Answers a = answers_of(qntest::run(argv, env(who), 60000));
    EXPECT_EQ(a.status, 0) << a.err;
    return a;
  }

 private:
  qntest::TempDir dir_{"qnaccess"};
};

} // namespace access_test

#endif
