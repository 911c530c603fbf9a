#ifndef REPORT_CLIENT_RIG_H
#define REPORT_CLIENT_RIG_H

// The real login manager, central server and server_kid in a temporary
// universe, and this process as a client of that universe (its library
// connection identified as "Issues", USER "tester"), for tests of the
// report designer's reads and writes of the report definitions files.
//
//   ReportClientRig r;
//   r.write_defs("Database", "...");             // before or after start
//   ASSERT_EQ(r.start(), "");
//   r.use_group("++ISSUES++");                    // subscribed, items fetched
//
// Header only: its users link qn_testsupport.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "qn_attr_types.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_session.h"
#include "qn_sum_types.h"
#include "server_rig.h"
#include "summary_netform.h"

namespace qntest {

class ReportClientRig {
 public:
  ReportClientRig() { make_dirs(rig.universe + "/Report_definitions"); }
  ~ReportClientRig()
  {
    drop_items();
    if (joined_)
      leave_server();
  }
  ReportClientRig(const ReportClientRig &) = delete;
  ReportClientRig &operator=(const ReportClientRig &) = delete;

  // Starts the servers and joins this process to them; "" or what failed.
  std::string start()
  {
    setenv("USER", "tester", 1);
    setenv("TZ", "UTC", 1);
    tzset();
    if (!rig.start_lm())
      return "login manager: " + rig.lm().err();
    if (!rig.start_server())
      return "server: " + rig.server().err();
    setenv("QUARN_UNIVERSE_DIR", rig.universe.c_str(), 1);
    setenv("QUARN_HOME", rig.u.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", rig.u.license.c_str(), 1);
    setenv("QUARN_TMP", rig.u.tmp.c_str(), 1);
    if (qn_dir_prep() != 0)
      return "qn_dir_prep";
    std::string why = join_server(rig);
    joined_ = why.empty();
    return why;
  }

  // Makes the group current; with `subscribe` also subscribes to it and
  // fetches its descriptors and items into attr/items.
  void use_group(const std::string &group, bool subscribe = false)
  {
    ASSERT_EQ(qn_set_group(group.c_str()), 0);
    if (!subscribe)
      return;
    drop_items();
    char **groups = nullptr;
    int n = 0;
    ASSERT_EQ(qn_read_groups(&groups, &n), 0);
    int index = -1;
    for (int i = 0; i < n; i++)
      if (group == groups[i])
        index = i;
    qn_free_string_array(groups);
    ASSERT_GE(index, 0) << group;
    ASSERT_EQ(qn_subscribe(index), 0);
    ASSERT_EQ(qn_get_attr_desc_array(&attr, &num_attr), 0);
    ASSERT_EQ(qn_get_summary_array_since(attr, &items, &num_items, 0, 0), 0);
  }

  // An issue of the group (made with use_group's group directory) with its
  // attribute values, as the server reads it at start.
  void write_issue(const std::string &group, const std::string &name,
                   const std::vector<std::pair<std::string, std::string>> &values)
  {
    std::string info = "LATEST_VERSION\t1.1\nLAST_MODIFIED\t1700000000\tx\nTIME_CHECKED_IN\t1700000000\tx\n"
                       "CHECKSUM\t1\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\n"
                       "BINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t0\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\n";
    for (const auto &v : values)
      info += "ATTRIBUTE\t" + v.first + "\t\t" + v.second + "\n";
    write_file(rig.group(group) + "/Info/" + name, info);
  }

  std::string defs_path(const std::string &file) const { return rig.universe + "/Report_definitions/" + file; }
  void write_defs(const std::string &file, const std::string &text) const { write_file(defs_path(file), text); }
  std::string defs(const std::string &file) const { return read_file(defs_path(file)); }
  bool has_defs(const std::string &file) const { return file_exists(defs_path(file)); }

  ServerRig rig;
  attr_desc_t **attr = nullptr;
  int num_attr = 0;
  file_summary_t **items = nullptr;
  int num_items = 0;

 private:
  void drop_items()
  {
    if (attr != nullptr || items != nullptr)
      qn_free_summary_array(attr, items);
    if (attr != nullptr)
      qn_free_attr_desc_array(attr);
    attr = nullptr;
    items = nullptr;
    num_attr = num_items = 0;
  }
  bool joined_ = false;
};

} // namespace qntest

#endif
