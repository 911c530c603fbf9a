// Read-only get, report and the name printers.
#include "readonly_get.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access_check.h"
#include "action_scripts.h"
#include "command_log.h"
#include "op_frame.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_info_file.h"
#include "qn_perform.h"
#include "qn_shell_quote.h"
#include "report_engine.h"
#include "report_filter.h"
#include "report_run.h"
#include "report_sorter.h"
#include "summary_netform.h"
#include "vcsd_borrow.h"

namespace {

// Carries out the commands that read from a group without changing it. Each handler takes the
// parsed command in a cmd_run_t and returns a status, 0 for success. The get and the report check
// access first, produce a file, then deliver it to standard output or to its place on disk; the
// two name printers only check the kind of group and print. The get and the thread script name
// take item data from Summary[0], so the item must have been fetched before they run.
std::string join(const std::string &dir, const std::string &name)
{
  return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string last_part(const std::string &path)
{
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "src/a.c" gives "src", "/a.c" gives "/" and a bare "a.c" gives ".".
std::string dir_part(const std::string &path)
{
  size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// An empty version counts as none given. The pointer returned belongs to the argument or to
// Summary[0], so it lives no longer than they do.
const char *version_or_latest(const char *version)
{
  if (version != nullptr && *version != '\0')
    return version;
  return Summary[0]->latest_version != nullptr ? Summary[0]->latest_version : "";
}

} // namespace

int do_readonly_get(const cmd_run_t &run)
{
  if (check_access(access_operation(run.cmd.c_str(), run.group.c_str())) != 0)
    return 1;
  const std::string version = version_or_latest(run.version);
  std::string name = run.name;
  // The name of a deleted item is used exactly as given; others go through filename_proper(),
  // whose output buffer has room for a name of the same length.
  if (!run.deleted) {
    std::vector<char> proper(name.size() + 1);
    filename_proper(name.c_str(), proper.data());
    name = proper.data();
  }

  std::string work_dir = run.work_dir;
  std::string dest;
  // Output for standard output goes through a temporary file, because perform_get() writes to a
  // named destination.
  if (run.to_stdout) {
    char *t = qn_tempnam(tmp_dir().c_str(), "QNSTO", QN_MODE_LOCAL);
    // When no temporary name can be made, the process id keeps concurrent runs apart.
    dest = t != nullptr ? t : tmp_dir() + "/QUARN_TMP." + std::to_string(getpid());
    free(t);
  } else if (run.dir != nullptr) {
    if (chdir(work_dir.c_str()) != 0) {
      fprintf(stderr, "Invalid directory specified.\n");
      exit(1);
    }
    // With a directory given, only the last part of the name is kept: "src/a.c" into "/w" becomes
    // "/w/a.c". Without one, the folders stay and the result is "/w/src/a.c".
    dest = join(work_dir, last_part(name));
  } else {
    dest = join(work_dir, name);
  }
  // Declining to overwrite is the user's choice, not a failure.
  if (int r = validate_operation(QN_VALIDATE_GET, 0, dir_part(dest).c_str(), last_part(dest).c_str()))
    return Overwrite_declined ? 0 : r;

  // A socket of 0 stands for no connection: the get still runs and there is nothing to disconnect
  // afterwards.
  int sock = vcs_daemon_connect();
  const int mode = static_cast<int>(qn_convert_mode(Summary[0]->mode, QN_MODE_LOCAL));
  if (chdir(tmp_dir().c_str()) != 0)
    perror(tmp_dir().c_str());
  int r = perform_get(sock, 0, name.c_str(), dest.c_str(), version.c_str(), Summary[0]->is_binary, mode, run.deleted,
                      Summary[0]->expand_keywords, Scripts.readonly.before);
  if (sock != 0)
    vcs_daemon_disconnect(sock);
  // The after-script runs only for a successful get, and before any text is sent to standard
  // output.
  if (r == 0 && Scripts.readonly.after[0] != '\0') {
    set_quarn_action("READONLY_AFTER");
    // The arguments are quoted so that spaces in names do not split them; the script text is not,
    // so it may carry arguments of its own.
    std::string line = std::string(Scripts.readonly.after) + " " + shell_quote(run.file.c_str()) + " " +
                       shell_quote(version.c_str()) + " " + shell_quote(work_dir.c_str());
    do_cmd(line.c_str());
  }
  if (run.to_stdout) {
    if (r == 0)
      dump_file_to_stdout(dest.c_str());
    // The temporary file goes whether or not the get worked.
    unlink(dest.c_str());
  }
  return r;
}

int do_report(const cmd_run_t &run)
{
  const char *op = access_operation(run.cmd.c_str(), run.group.c_str());
  if (op == nullptr)
    return 1;
  if (check_access(op) != 0)
    return 1;
  // Replaces the summary with the whole group's list, because the report filter works over many
  // items.
  int r = qn_get_summary_array_since(Attr, &Summary, &Sum_num, 0, 0);
  if (r != 0)
    return r;
  free_rpt_info();
  // The filter is given the addresses of the lists, and must be primed and given its sorter before
  // rpt_filter() runs.
  prime_rpt_filter(rpt_filter_state_matcher, &Summary, &Sum_num, &Attr, &Attr_num);
  set_rpt_filter_sort_func(gen_rpt_issue_sorter);
  rpt_filter(1, nullptr);
  char *file = new_report_file_name();
  r = generate_report_from_cmd_line(run.file.c_str(), run.group.c_str(), run.locale != nullptr ? run.locale : "b",
                                    file);
  if (r == 0) {
    if (run.to_stdout)
      dump_file_to_stdout(file);
    else if (copy_file(file, (run.file + ".rpt").c_str()) != 0)
      r = 1;
  }
  // Must follow the copy or dump above, which reads the temporary report.
  delete_temp_report_files();
  if (r != 0)
    fprintf(stderr, "%s\n", Rpt_error_msg);
  return r;
}

int do_make_issuename(const cmd_run_t &run)
{
  if (!is_issues_group(run.group.c_str())) {
    fprintf(stderr, "Non-issues group specified\n");
    return 1;
  }
  // No newline is added, so a caller can capture the bare name.
  printf("%s", run.name.c_str());
  return 0;
}

int do_make_threadscriptname(const cmd_run_t &run)
{
  if (!is_threads_group(run.group.c_str())) {
    fprintf(stderr, "Non-threads group specified\n");
    return 1;
  }
  // File "nightly" at version 1.2 prints "qn_build_nightly_v1.2".
  printf("qn_build_%s_v%s", run.file.c_str(), version_or_latest(run.version));
  return 0;
}
