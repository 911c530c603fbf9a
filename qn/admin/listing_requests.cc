// What the tool chooses from when it edits a universe: the groups, the
// glyph bitmaps of the installation, the files of a directory by a name
// prefix, and the report-definition files, which it also reads and writes
// whole. Each listing is one directory scan in the servers' group order.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "admin_paths.h"
#include "admin_requests.h"
#include "client_server.h"
#include "dir_listing.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_file.h"
#include "qn_owned.h"
#include "qn_path_confine.h"
#include "replacement_file.h"
#include "table_editors.h"

namespace {

// A list request scans one directory, lets a test function choose the entries and sends the chosen
// names as an array. The tests are handed only the entry, so the directory and the prefix reach
// them through Scan_dir and Prefix; these are shared by the whole process, and scans must not
// overlap. Except for the groups, a number goes ahead of the array, and a 0 means that no array
// follows. Report definitions are read and written whole, by a name that rpt_def_path() first
// turns into a path under the universe.
const char Module[] = "quarn_d_listings";

// Results of the report-definition requests.
enum {
  // These values go to the tool as they stand, so a new result needs a new number and the old ones
  // must not shift.
  RPT_OK = 0,
  RPT_CANNOT_OPEN = 1,
  RPT_SHORT_READ = 2,
  RPT_CANNOT_WRITE = 3,
  RPT_SHORT_WRITE = 4,
  RPT_NO_MEMORY = 5,
  RPT_NO_STATUS = 6,
};

// The directory the selection tests judge and the prefix of
// ADMIN_GET_DIR_LIST; both live for one scan.
std::string Scan_dir;
std::string Prefix;

using owned_text = qn_owned_text;

int recv_text(int sock, owned_text *text)
{
  char *raw = nullptr;
  int ret = qn_recv_string(sock, &raw);
  text->reset(raw);
  return ret;
}

int answer(int sock, int value, const char *what)
{
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, value), what);
  return 0;
}

// The status of a scanned entry; reported with its path when unreadable.
bool entry_status(const struct qn_direct *entry, struct stat *st)
{
  // The entry holds a bare name; without the directory in front, stat() would look in the working
  // directory.
  const std::string path = Scan_dir + "/" + entry->d_name;
  if (stat(path.c_str(), st) == 0)
    return true;
  eprintf("Unable to stat [%s]\n", path.c_str());
  return false;
}

bool ends_with(const char *name, const char *tail)
{
  const size_t n = strlen(name), t = strlen(tail);
  // The length test comes first, since for a shorter name the pointer would lie before its start.
  // For "a.xbm" and ".xbm" the comparison starts at 5 - 4 = 1.
  return n >= t && strcmp(name + n - t, tail) == 0;
}

// One scan of the directory in the listing order: the names, or -1 when
// the directory cannot be read.
int scan(const std::string &dir, int (*select)(const struct qn_direct *), std::vector<std::string> *names)
{
  // Set before the scan starts, because the selection tests build their paths from it while
  // qn_scandir() runs.
  Scan_dir = dir;
  struct qn_direct **list = nullptr;
  const int n = qn_scandir(dir.c_str(), &list, select, my_alphasort, QN_MODE_LOCAL);
  if (n < 0)
    return -1;
  // The names are copied, as the list they come from is freed right after.
  for (int i = 0; i < n; i++)
    names->emplace_back(list[i]->d_name);
  free_qn_scandir(n, list);
  return n;
}

int send_names(int sock, const std::vector<std::string> &names, const char *what)
{
  // The array only borrows its pointers from names, which must stay unchanged until the send is
  // over. The closing null marks the end, so an empty list is sent as that null alone.
  std::vector<const char *> array;
  for (const std::string &name : names)
    array.push_back(name.c_str());
  array.push_back(nullptr);
  QN_CHECK_STEP(qn_send_string_array(sock, array.data()), what);
  return 0;
}

// A report-definition file by its plain name; false for any other name.
bool rpt_def_path(const char *name, std::string *path)
{
  if (!plain_file_name(name))
    return false;
  const char *universe = qn_universe_dir();
  // The text "NULL" stands in for the directory while no universe is selected; it must not be used
  // as a relative path.
  if (universe == nullptr || strcmp(universe, "NULL") == 0)
    return false;
  return qn_file_inside((std::string(universe) + "/Report_definitions/" + name).c_str(), universe, path);
}

} // namespace

int bitmap_test(const struct qn_direct *entry)
{
  // The tests on the name come first, so that only .xbm names cost a stat() and can lead to its
  // error message.
  if (entry->d_name[0] == '.' || strlen(entry->d_name) <= 3 || !ends_with(entry->d_name, ".xbm"))
    return 0;
  struct stat st;
  return entry_status(entry, &st) && !S_ISDIR(st.st_mode) && st.st_size != 0 ? 1 : 0;
}

int file_test(const struct qn_direct *entry)
{
  // An empty prefix compares zero bytes and so lets through every name that does not begin with a
  // dot.
  if (entry->d_name[0] == '.' || strncmp(entry->d_name, Prefix.c_str(), Prefix.size()) != 0)
    return 0;
  struct stat st;
  return entry_status(entry, &st) && !S_ISDIR(st.st_mode) && st.st_size != 0 ? 1 : 0;
}

int rpt_def_test(const struct qn_direct *entry)
{
  // Judged by name alone, without a stat(): unlike the other two tests, this one also lets
  // directories and empty files through.
  return entry->d_name[0] != '.' && !ends_with(entry->d_name, ".BAK") ? 1 : 0;
}

int admin_get_groups(int sock)
{
  const char *what = "admin_get_groups";
  const char *domain = qn_domain_dir();
  std::vector<std::string> names;
  set_chafe_dir(domain);
  const int n = domain != nullptr ? scan(domain, no_chafe, &names) : -1;
  if (n < 0) {
    eprintf("admin_get_groups: Problems reading ");
    eprintf("'%s'\n", domain != nullptr ? domain : "(none)");
  } else if (n == 0) {
    eprintf("qn_load_groups: No GROUPS?\n");
  }
  // The array is sent even after a failed scan, then without names; no number ahead of it tells
  // the two cases apart.
  return send_names(sock, names, what);
}

int admin_bitmap_list(int sock)
{
  const char *what = "admin_bitmap_list";
  std::vector<std::string> names;
  // An unreadable directory (-1) and one without bitmaps (0) get the same answer.
  if (scan(std::string(qn_home_dir()) + "/glyphs", bitmap_test, &names) <= 0)
    return answer(sock, 0, what);
  QN_CHECK_STEP(answer(sock, 1, what), what);
  return send_names(sock, names, what);
}

int get_dir_list(int sock)
{
  const char *what = "get_dir_list";
  owned_text dir, prefix;
  QN_CHECK_STEP(recv_text(sock, &dir), what);
  // Both strings are read before either is judged, so a refusal leaves no part of the request on
  // the socket.
  QN_CHECK_STEP(recv_text(sock, &prefix), what);
  std::string real;
  if (!listable_dir(dir.get(), &real)) {
    dprintf("%s(): not listed [%.200s]\n", what, dir.get());
    return answer(sock, 0, what);
  }
  Prefix = prefix.get();
  std::vector<std::string> names;
  // The scan uses the path that listable_dir() filled in, not the text the tool sent. Prefix must
  // be set by now, as file_test() reads it for each entry.
  const int n = scan(real, file_test, &names);
  Prefix.clear();
  if (n == 0)
    eprintf("%s: No files\n", "get_dir_list()");
  if (n <= 0)
    return answer(sock, 0, what);
  QN_CHECK_STEP(answer(sock, 1, what), what);
  return send_names(sock, names, what);
}

int admin_rpt_defs_list(int sock)
{
  const char *what = "admin_rpt_defs_list";
  const char *universe = qn_universe_dir();
  std::vector<std::string> names;
  const int n = universe != nullptr && strcmp(universe, "NULL") != 0
                    ? scan(std::string(universe) + "/Report_definitions", rpt_def_test, &names)
                    : -1;
  if (n == 0)
    eprintf("%s: No report definitions found\n", "admin_rpt_defs_list()");
  if (n <= 0)
    return answer(sock, 0, what);
  // The number ahead of the names is their count here, where the bitmap and directory lists send
  // 1.
  QN_CHECK_STEP(answer(sock, n, what), what);
  return send_names(sock, names, what);
}

int admin_rpt_def_read(int sock)
{
  const char *what = "admin_rpt_def_read";
  owned_text name;
  QN_CHECK_STEP(recv_text(sock, &name), what);
  std::string path;
  // A refused name and a file that cannot be opened both end in RPT_CANNOT_OPEN; in the message,
  // an empty path is replaced by the name as it was sent.
  FILE *fp = rpt_def_path(name.get(), &path) ? fopen(path.c_str(), "r") : nullptr;
  if (fp == nullptr) {
    dprintf("%s() - Unable to open %s\n", what, path.empty() ? name.get() : path.c_str());
    return answer(sock, RPT_CANNOT_OPEN, what);
  }
  std::unique_ptr<FILE, int (*)(FILE *)> file(fp, fclose);
  struct stat st;
  // The status is taken from the open stream, so it belongs to the very file that is read. Only
  // for a regular file is st_size the number of bytes to expect.
  if (fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode))
    return answer(sock, RPT_NO_STATUS, what);
  // One byte more than the file holds, for the terminator: 10 bytes of text take 11, and an empty
  // file still gets 1.
  qn_owned_text text(static_cast<char *>(malloc(static_cast<size_t>(st.st_size) + 1)));
  if (!text) {
    dprintf("%s() - Allocation failed\n", what);
    return answer(sock, RPT_NO_MEMORY, what);
  }
  const size_t got = fread(text.get(), 1, static_cast<size_t>(st.st_size), fp);
  // Fewer bytes than st_size means a read error or a file that shrank after fstat(); a part of the
  // text is not sent.
  if (got != static_cast<size_t>(st.st_size)) {
    dprintf("%s() - Read error. Req: %d, rec: %d\n", what, static_cast<int>(st.st_size), static_cast<int>(got));
    return answer(sock, RPT_SHORT_READ, what);
  }
  text.get()[got] = '\0';
  QN_CHECK_STEP(answer(sock, RPT_OK, what), what);
  QN_CHECK_STEP(qn_send_string(sock, text.get()), what);
  return 0;
}

// The new text is written beside the old file and takes its place only
// once it has arrived whole: a cut transfer leaves the old definitions.
int admin_rpt_def_write(int sock)
{
  const char *what = "admin_rpt_def_write";
  owned_text name;
  QN_CHECK_STEP(recv_text(sock, &name), what);
  std::string path;
  std::unique_ptr<ReplacementFile> out;
  if (rpt_def_path(name.get(), &path))
    out = std::make_unique<ReplacementFile>(path.c_str(), 0);
  // A refused name leaves out null, so it is answered like a file that cannot be opened.
  if (!out || !out->open()) {
    dprintf("%s() - Unable to open %s for writing\n", what, path.empty() ? name.get() : path.c_str());
    return answer(sock, RPT_CANNOT_WRITE, what);
  }
  // The text is received only after this go-ahead. A write that gets this far therefore sends two
  // answers, this one and the final result, while a refusal sends one.
  QN_CHECK_STEP(answer(sock, RPT_OK, what), what);
  owned_text text;
  QN_CHECK_STEP(recv_text(sock, &text), what);
  const size_t length = strlen(text.get());
  // commit() runs only when write() has succeeded; a failure of either one is answered with
  // RPT_SHORT_WRITE.
  const bool whole = out->write(text.get(), length) && out->commit();
  if (!whole)
    dprintf("%s() - Write error. Req: %d, rec: %d\n", what, static_cast<int>(length), static_cast<int>(out->written()));
  return answer(sock, whole ? RPT_OK : RPT_SHORT_WRITE, what);
}
