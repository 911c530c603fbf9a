#ifndef ISSUE_TOOL_RIG_H
#define ISSUE_TOOL_RIG_H

// The rig of the issue tool tests: the real login manager, central server,
// server_kid and daemons on a CSSC store, an issues group with fixture
// tables, recording stubs for the mail commands on PATH, and this process
// as another client of the same server (reservations, the baton, seeding
// the store). The Info, History and Latest files and CSSC's own view of the
// store are the evidence.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "attr_kinds.h"
#include "client_server.h"
#include "command_log.h"
#include "issue_sections.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_exit_codes.h"
#include "qn_group_kinds.h"
#include "qn_perform.h"
#include "qn_reservations.h"
#include "qn_session.h"
#include "server_rig.h"
#include "summary_netform.h"
#include "tool_agent_rig.h"
#include "activity_reasons.h"
#include "vcsd_borrow.h"

namespace tooltest {

using namespace qntest;

inline bool has(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

// The text of an issue file: Info lines, then both panes.
inline std::string issue_text(const std::string &info, const std::string &problem, const std::string &solution)
{
  return info + "\n" + QN_PROBLEM_SEPARATOR + "\n" + problem + QN_SOLUTION_SEPARATOR + "\n" + solution;
}

class IssueToolRig {
 public:
  // The group's Attributes table; the server starts with the given number
  // of daemons.
  explicit IssueToolRig(const std::string &attributes, const std::string &group = "++ISSUES++")
  {
    struct passwd *pw = getpwuid(getuid());
    user = rig.env.has("USER") ? rig.env.get("USER") : (pw != nullptr ? pw->pw_name : "");
    group_name = group;
    dir = rig.group(group);
    write_file(dir + "/Tables/Attributes", attributes);
    make_dirs(dir + "/Archive/SCCS");
    make_dirs(dir + "/Latest");
    stubs = rig.u.root() + "/stubs";
    make_dirs(stubs);
    record = rig.u.root() + "/record";
    for (const char *name : {"qn_issue_mod_mail", "qn_issue_intro_mail", "before", "after", "rbefore", "rafter"})
      write_file(stubs + "/" + name, agenttest::recorder_script(), 0755);
    work = rig.u.root() + "/work";
    make_dirs(work);
  }

  bool start(const std::string &daemons = "2")
  {
    rig.env.set("QUARN_VCSD_STARTUP", daemons);
    if (!rig.start_lm()) {
      ADD_FAILURE() << rig.lm().err();
      return false;
    }
    if (!rig.start_server()) {
      ADD_FAILURE() << rig.server().err();
      return false;
    }
    env = rig.env;
    env.set("PATH", stubs + ":" + rig.env.get("PATH"));
    env.set("RECORD", record);
    // The tools' own temporary base, so that what a run leaves is seen.
    tool_tmp = rig.u.root() + "/tooltmp";
    make_dirs(tool_tmp);
    env.set("QUARN_TMP", tool_tmp);
    return true;
  }

  std::string info_path(const std::string &issue) const { return dir + "/Info/" + issue; }
  std::string info(const std::string &issue) const { return read_file(info_path(issue)); }
  std::string latest(const std::string &issue, int pane) const
  {
    return read_file(dir + "/Latest/" + issue + "." + std::to_string(pane));
  }
  // The History file without the time the server adds to each action line.
  std::string history(const std::string &issue) const
  {
    static const std::regex stamp("\t[0-9]{4}/[0-9]{2}/[0-9]{2},[0-9]{2}:[0-9]{2}:[0-9]{2}\n");
    const std::string path = dir + "/History/" + issue;
    return file_exists(path) ? std::regex_replace(read_file(path), stamp, "\n") : "";
  }
  std::string sfile(const std::string &issue) const { return agenttest::sfile(rig.universe, group_name, issue); }
  // The store's versions, newest first.
  std::string prs(const std::string &issue) const { return agenttest::prs(sfile(issue)); }
  std::string stored(const std::string &issue, const std::string &rev = "") const
  {
    return agenttest::sccs_text(sfile(issue), rev);
  }
  std::vector<std::string> records() { return agenttest::take_lines(record); }

  // Command logs and work directories the tools left under QUARN_TMP.
  std::vector<std::string> leftovers() const
  {
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::recursive_directory_iterator(tool_tmp))
      out.push_back(e.path().string());
    return out;
  }

  RunResult tool(const std::string &program, const std::vector<std::string> &args, const Env *with = nullptr)
  {
    std::vector<std::string> argv{bin(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, with != nullptr ? *with : env, 120000, "", work);
  }

  // This process joins the server as a client of the group ("" or what
  // failed); its descriptors are then in attr.
  std::string join()
  {
    setenv("QUARN_UNIVERSE_DIR", rig.universe.c_str(), 1);
    setenv("QUARN_HOME", rig.u.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", rig.u.license.c_str(), 1);
    setenv("QUARN_TMP", rig.u.tmp.c_str(), 1);
    setenv("USER", user.c_str(), 1);
    if (qn_dir_prep() != 0)
      return "qn_dir_prep";
    std::string joined = join_server(rig, "quarn");
    if (!joined.empty())
      return joined;
    char **groups = nullptr;
    int num = 0;
    if (qn_read_groups(&groups, &num) != 0)
      return "qn_read_groups";
    int index = -1;
    for (int i = 0; i < num; i++)
      if (group_name == groups[i])
        index = i;
    qn_free_string_array(groups);
    if (index < 0 || qn_subscribe(index) != 0)
      return "qn_subscribe";
    qn_set_group(group_name.c_str());
    if (qn_get_attr_desc_array(&attr, &attr_num) != 0)
      return "qn_get_attr_desc_array";
    create_log_file();
    return "";
  }
  void leave()
  {
    unlink(log_filename());
    qn_free_attr_desc_array(attr);
    attr = nullptr;
    attr_num = 0;
    leave_server();
  }

  // The issue's store at versions 1.1 to 1.<versions>, entered by this
  // process through the library's own sequences (joined).
  void seed_store(const std::string &issue, int versions)
  {
    int sock = vcs_daemon_connect();
    ASSERT_GT(sock, 0);
    const std::string src = rig.u.root() + "/seed";
    write_file(src + "/" + issue, issue_text("LATEST_VERSION\t1.1\n", "first problem\n", "first solution\n"));
    EXPECT_EQ(perform_intro(sock, 0, issue.c_str(), "", src.c_str(), 0, 0, ""), 0) << read_file(log_filename());
    for (int i = 1; i < versions; i++) {
      const std::string dest = src + "/co/" + issue;
      ASSERT_EQ(perform_edit(sock, 0, issue.c_str(), dest.c_str(), "", 0, 0, ""), 0) << read_file(log_filename());
      write_file(dest, issue_text("LATEST_VERSION\t1.1\n", "problem " + std::to_string(i) + "\n", "solution\n"));
      const std::string rev = "1." + std::to_string(i);
      ASSERT_EQ(perform_delta(sock, 0, issue.c_str(), dest.c_str(), rev.c_str(), 0, "step", ""), 0)
          << read_file(log_filename());
    }
    vcs_daemon_disconnect(sock);
  }

  // Introduces the issue as this client: the baton, the store, completion.
  void introduce(const std::string &issue)
  {
    file_summary_t *item = nullptr;
    make_new_item(&item, attr, attr_num);
    free(item->filename);
    item->filename = qn_strdup(issue.c_str());
    item->sortname = sortname(issue.c_str());
    file_summary_t *one[2] = {item, nullptr};
    int result = -9;
    ASSERT_EQ(qn_intro_request(one, attr, attr_num, &result), 0);
    ASSERT_EQ(result, 0);
    seed_store(issue, 1);
    complete(item);
    qn_free_summary_item(attr, item);
  }
  void complete(file_summary_t *item)
  {
    file_summary_t *one[2] = {item, nullptr};
    char **reasons = nullptr;
    make_reasons(13, "New", "1.1", "by the test", &reasons);
    char *none[] = {nullptr};
    EXPECT_EQ(qn_intro_complete(one, attr, attr_num, reasons, none), 0);
    qn_free_string_array(reasons);
  }

  // Whether another client can reserve the issue at once (and whether the
  // group's baton is free), asked as a fresh client.
  bool reservable(const std::string &issue)
  {
    std::string joined = join();
    EXPECT_EQ(joined, "");
    if (!joined.empty())
      return false;
    file_summary_t **items = nullptr;
    int count = 0;
    EXPECT_EQ(qn_get_summary_array_since(attr, &items, &count, 0, 0), 0);
    int at = qn_summary_index(items, issue.c_str());
    bool ok = false;
    if (at >= 0) {
      file_summary_t *one[2] = {items[at], nullptr};
      int result = -9;
      ok = qn_mod_request(one, attr, attr_num, &result) == 0 && result == 0;
      if (ok)
        qn_release_lock();
    }
    qn_free_summary_array(attr, items);
    leave();
    return ok;
  }
  bool baton_free()
  {
    std::string joined = join();
    EXPECT_EQ(joined, "");
    if (!joined.empty())
      return false;
    file_summary_t *item = nullptr;
    make_new_item(&item, attr, attr_num);
    free(item->filename);
    item->filename = qn_strdup("I999-999");
    item->sortname = sortname(item->filename);
    file_summary_t *one[2] = {item, nullptr};
    int result = -9;
    bool ok = qn_intro_request(one, attr, attr_num, &result) == 0 && result == 0;
    file_summary_t *none[1] = {nullptr};
    if (ok)
      qn_intro_complete(none, attr, attr_num, nullptr, nullptr);
    qn_free_summary_item(attr, item);
    leave();
    return ok;
  }

  ServerRig rig;
  Env env;
  std::string user, group_name, dir, stubs, record, work, tool_tmp;
  attr_desc_t **attr = nullptr;
  int attr_num = 0;
};

} // namespace tooltest

#endif
