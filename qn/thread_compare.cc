// Comparing thread and project versions.
#include "thread_compare.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "access_check.h"
#include "op_frame.h"
#include "qn_group_kinds.h"
#include "qn_perform.h"
#include "qn_sum_types.h"
#include "qn_version.h"
#include "thread_files.h"
#include "vcsd_borrow.h"

namespace {

// Compares two versions of a thread or project by fetching both as temporary files and merging
// their member lists into a table. cmd_thread_compare fills in the default versions,
// compare_thread fetches the files and picks the thread or project format, and the two diff
// functions read, parse and sort each side before walking them in step. The walk relies on both
// sides being sorted by the same order that it compares with. Nothing goes to standard output
// until the diff has succeeded.
std::vector<std::string> split(const std::string &line, const char *seps)
{
  std::vector<std::string> out;
  size_t pos = 0;
  while (true) {
    size_t end = line.find_first_of(seps, pos);
    out.push_back(line.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos)
      return out;
    pos = end + 1;
  }
}

// A thread line: flag, file and version, with the file's sort key.
struct member_t {
  std::string flag, file, version, key;
};

// The line "+", main.c, 1.2, separated by tabs, becomes flag "+", file main.c and version 1.2.
// Splitting yields at least one field, so f[0] exists; missing later fields become empty strings
// and extra ones are ignored.
std::vector<member_t> thread_members(const std::vector<std::string> &lines)
{
  std::vector<member_t> out;
  for (const std::string &line : lines) {
    std::vector<std::string> f = split(line, "\t");
    member_t m;
    m.flag = f[0];
    m.file = f.size() > 1 ? f[1] : "";
    m.version = f.size() > 2 ? f[2] : "";
    m.key = sort_key(m.file);
    out.push_back(m);
  }
  // thread_diff needs this order for its merge. The stable sort keeps lines with equal keys in
  // file order, which decides how duplicates pair up.
  std::stable_sort(out.begin(), out.end(), [](const member_t &a, const member_t &b) { return a.key < b.key; });
  return out;
}

std::string line4(const std::string &a, const std::string &b, const std::string &c, const char *remark)
{
  return a + "\t" + b + "\t" + c + "\t" + remark;
}

// A project line: thread, group, version (blank- or tab-separated).
struct project_member_t {
  std::string thread, group, version;
};

// Splitting at single separators leaves empty strings between repeated blanks, so they are dropped
// here: "core   libs 1.4" gives core, libs and 1.4. A line of blanks alone leaves no token and is
// skipped.
std::vector<project_member_t> project_members(const std::vector<std::string> &lines)
{
  std::vector<project_member_t> out;
  for (const std::string &line : lines) {
    std::vector<std::string> tokens;
    for (const std::string &t : split(line, " \t"))
      if (!t.empty())
        tokens.push_back(t);
    if (tokens.empty())
      continue;
    project_member_t m;
    m.thread = tokens[0];
    m.group = tokens.size() > 1 ? tokens[1] : "";
    m.version = tokens.size() > 2 ? tokens[2] : "";
    out.push_back(m);
  }
  // This order must stay the same as the lambda named before in project_diff, or the merge there
  // would miss pairs.
  std::stable_sort(out.begin(), out.end(), [](const project_member_t &a, const project_member_t &b) {
    return a.thread != b.thread ? a.thread < b.thread : a.group < b.group;
  });
  return out;
}

} // namespace

// The caller's vector is cleared only once the file is open, so a failure leaves it as it was. An
// empty file is no error and gives no lines.
int file_to_buf(const char *path, std::vector<std::string> *lines)
{
  struct stat st;
  if (stat(path, &st) != 0) {
    fprintf(stderr, "stat() error on %s\n", path);
    return 1;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "Unable to open %s\n", path);
    return 1;
  }
  lines->clear();
  std::string line;
  while (std::getline(in, line))
    if (!line.empty())
      lines->push_back(line);
  return 0;
}

// A merge of two sorted lists: with a and b on the left and b and c on the right, a is reported
// gone, b is compared and c is new. A key found twice on one side and once on the other pairs the
// first time, and the second is reported as gone or new.
int thread_diff(const char *left_file, const char *right_file, std::vector<std::string> *out)
{
  std::vector<std::string> l_lines, r_lines;
  if (file_to_buf(left_file, &l_lines) != 0 || file_to_buf(right_file, &r_lines) != 0)
    return 1;
  const std::vector<member_t> left = thread_members(l_lines), right = thread_members(r_lines);
  out->clear();
  size_t i = 0, j = 0;
  while (i < left.size() || j < right.size()) {
    // The end test has to come first, as it keeps right[j] from being read past the end. Once this
    // branch is refused, j is known to be in range for the next one.
    if (j == right.size() || (i < left.size() && left[i].key < right[j].key)) {
      out->push_back(line4(left[i].file, left[i].version, "n/a", "File no longer exists"));
      i++;
    } else if (i == left.size() || right[j].key < left[i].key) {
      const char *remark = right[j].flag == "+" ? "New file - included" : "New file - excluded";
      out->push_back(line4(right[j].file, "n/a", right[j].version, remark));
      j++;
    } else {
      const member_t &a = left[i], &b = right[j];
      const char *remark;
      // A changed flag outranks a changed version: going from "-" at 1.1 to "+" at 1.2 is remarked
      // as Included, and the version columns still show both numbers.
      if (a.flag != b.flag)
        remark = b.flag == "+" ? "Included" : "Excluded";
      else
        remark = a.version == b.version ? "No change" : "Version changed";
      out->push_back(line4(a.file, a.version, b.version, remark));
      i++;
      j++;
    }
  }
  return 0;
}

// The same merge as thread_diff, but members are matched by thread and group together, so one
// thread in two groups makes two separate rows.
int project_diff(const char *left_file, const char *right_file, std::vector<std::string> *out)
{
  std::vector<std::string> l_lines, r_lines;
  if (file_to_buf(left_file, &l_lines) != 0 || file_to_buf(right_file, &r_lines) != 0)
    return 1;
  const std::vector<project_member_t> left = project_members(l_lines), right = project_members(r_lines);
  size_t thread_w = 0, group_w = 0;
  for (const auto *side : {&left, &right})
    for (const project_member_t &m : *side) {
      thread_w = std::max(thread_w, m.thread.size());
      group_w = std::max(group_w, m.group.size());
    }
  // Both sides are measured before any row is built, so all rows line up. A longest thread name of
  // 12 characters gives a column of 17, and names are never cut.
  const int tw = static_cast<int>(thread_w) + 5, gw = static_cast<int>(group_w) + 5;
  auto row = [&](const project_member_t &m, const std::string &lv, const std::string &rv, const char *remark) {
    // The first call only measures the row and the second writes it, so the two formats and
    // argument lists must be kept identical. Version columns are cut at ten characters:
    // 2.10.1-beta3 shows as 2.10.1-bet. The remark is chosen from the full strings.
    int n = snprintf(nullptr, 0, "%-*.*s\t%-*.*s\t%-10.10s\t%-10.10s\t%s", tw, tw, m.thread.c_str(), gw, gw,
                     m.group.c_str(), lv.c_str(), rv.c_str(), remark);
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    snprintf(buf.data(), buf.size(), "%-*.*s\t%-*.*s\t%-10.10s\t%-10.10s\t%s", tw, tw, m.thread.c_str(), gw, gw,
             m.group.c_str(), lv.c_str(), rv.c_str(), remark);
    return std::string(buf.data());
  };
  auto before = [](const project_member_t &a, const project_member_t &b) {
    return a.thread != b.thread ? a.thread < b.thread : a.group < b.group;
  };
  out->clear();
  size_t i = 0, j = 0;
  while (i < left.size() || j < right.size()) {
    if (j == right.size() || (i < left.size() && before(left[i], right[j]))) {
      out->push_back(row(left[i], left[i].version, "n/a", "Excluded"));
      i++;
    } else if (i == left.size() || before(right[j], left[i])) {
      out->push_back(row(right[j], "n/a", right[j].version, "Newly included"));
      j++;
    } else {
      const char *remark = left[i].version == right[j].version ? "No change" : "Version changed";
      out->push_back(row(left[i], left[i].version, right[j].version, remark));
      i++;
      j++;
    }
  }
  return 0;
}

// The second get is not tried when the first fails. On success both files exist and the caller has
// to remove them.
int get_thread_files(int sock, const char *first, const char *first_ver, const char *first_file, const char *second,
                     const char *second_ver, const char *second_file)
{
  int r = perform_get(sock, 0, first, first_file, first_ver, 0, 0, 0, 1, nullptr);
  if (r != 0)
    return r;
  r = perform_get(sock, 0, second, second_file, second_ver, 0, 0, 0, 1, nullptr);
  if (r != 0)
    unlink(first_file);
  return r;
}

int compare_thread(const char *group, const char *thread, const char *thread2, const char *ver1, const char *ver2)
{
  std::string v1 = ver1 != nullptr ? ver1 : "";
  std::string v2 = ver2 != nullptr ? ver2 : "";
  std::string second = thread;
  if (thread2 != nullptr) {
    file_summary_t *item = nullptr;
    if (get_info(thread2, &item) != 0 || item == nullptr) {
      fprintf(stderr, "Bad file name specified - %s.  File not found in group.\n", thread2);
      return -1;
    }
    // Without ver2 the second item's own latest version is used. It is copied into v2 here because
    // item is freed below.
    if (ver2 == nullptr)
      v2 = item->latest_version != nullptr ? item->latest_version : "";
    second = thread2;
    qn_free_summary_item(Attr, item);
  }

  char heading[8192];
  // This compares the text of the names, so giving the same name as thread2 counts as one item
  // with two versions.
  if (second != thread) {
    snprintf(heading, sizeof heading, "\n===== Comparison of version %s of %s and version %s of %s =====\n\n",
             v1.c_str(), thread, v2.c_str(), second.c_str());
  } else {
    // For one item the older version goes to the left, whichever was given first, so that remarks
    // such as "New file" read forward in time. Two different items keep the order given. The swap
    // must come before the heading and the gets, which both use v1 and v2.
    if (ver_gt(v1.c_str(), v2.c_str()))
      std::swap(v1, v2);
    snprintf(heading, sizeof heading, "\n===== Comparison of versions %s and %s of %s =====\n\n", v1.c_str(),
             v2.c_str(), thread);
  }

  // The process id in the names keeps two clients running at once from overwriting each other's
  // files.
  const std::string pid = std::to_string(getpid());
  const std::string left = tmp_dir() + "/LEFT." + pid, right = tmp_dir() + "/RIGHT." + pid;
  int sock = vcs_daemon_connect();
  int r = get_thread_files(sock, thread, v1.c_str(), left.c_str(), second.c_str(), v2.c_str(), right.c_str());
  if (sock != 0)
    vcs_daemon_disconnect(sock);
  if (r != 0)
    return r;

  std::vector<std::string> lines;
  r = is_projects_group(group) ? project_diff(left.c_str(), right.c_str(), &lines)
                               : thread_diff(left.c_str(), right.c_str(), &lines);
  // Both files are removed before the result is checked, so a failed diff leaves none behind.
  unlink(left.c_str());
  unlink(right.c_str());
  if (r != 0)
    return r;
  fputs(heading, stdout);
  for (const std::string &line : lines)
    printf("%s\n", line.c_str());
  fflush(stdout);
  return 0;
}

// Reads Summary[0] for the latest version, so the summary of the named item must be loaded before
// this runs.
int cmd_thread_compare(const cmd_run_t &run)
{
  if (check_access(access_operation(run.cmd.c_str(), run.group.c_str())) != 0)
    return 1;
  const char *latest = Summary[0]->latest_version != nullptr ? Summary[0]->latest_version : "";
  const char *ver1 = run.version != nullptr ? run.version : latest;
  const char *ver2 = run.version2;
  // With only version 1.2 given and 1.5 the latest, 1.2 is compared with 1.5. When a second item
  // is named, ver2 stays null so that compare_thread takes that item's latest version instead of
  // this one's.
  if (run.file2 == nullptr && ver2 == nullptr)
    ver2 = latest;
  return compare_thread(run.group.c_str(), run.name.c_str(), run.file2, ver1, ver2);
}
