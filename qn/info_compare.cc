// Info text comparison.
#include "info_compare.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qn_client_mode.h"
#include "table_text.h"

namespace {

// Compares the entries of one kind in two Info-style texts and prints what was changed, deleted or
// added. qn_compare checks the arguments, loads each file with load_file and sorts both lists by
// id, because compare_entries walks them side by side like a merge and depends on that order.
// ATTRIBUTE results are printed as they come, sorted by id; STATE results go through
// reorder_state, which prints them in the order of the Attributes file.
const char Usage_line[] = "Usage:  quarn compare <file1> <file2> <ATTRIBUTE | STATE <Attributes file>>\n";

// unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose, and
// an early return still closes the files opened so far.
struct file_closer {
  void operator()(FILE *fp) const { fclose(fp); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

// Every line of the stream without its newline; whole lines, so that a long
// value is neither cut nor read as a line of its own.
std::vector<std::string> read_lines(FILE *fp)
{
  std::vector<std::string> lines;
  std::string line;
  while (read_whole_line(fp, line, QN_MODE_LOCAL))
    lines.push_back(line);
  return lines;
}

std::string column_line(const char *kind, const std::string &id)
{
  char head[64];
  // Both columns are padded and cut to a fixed 31 characters, which fits head. A long id is cut
  // only in the printed text; compare_line_t keeps it whole for the lookup in reorder_state.
  snprintf(head, sizeof head, "%-11.11s%-20.20s", kind, id.c_str());
  return head;
}

} // namespace

int load_file(std::vector<compare_entry_t> &entries, FILE *fp, const char *kind)
{
  entries.clear();
  for (const std::string &line : read_lines(fp)) {
    if (line.empty() || line[0] == '#')
      continue;
    std::vector<std::string_view> f = split_runs(line, "\t");
    if (f.empty() || f[0] != kind)
      continue;
    compare_entry_t e;
    // The fields are views into line, so they are copied into strings that outlive the loop. A
    // missing id or value becomes an empty string.
    e.tok = std::string(f[0]);
    e.id = f.size() > 1 ? std::string(f[1]) : std::string();
    e.val = f.size() > 2 ? std::string(f[2]) : std::string();
    e.pos = static_cast<int>(entries.size());
    entries.push_back(std::move(e));
  }
  return static_cast<int>(entries.size());
}

bool my_cmp(const compare_entry_t &a, const compare_entry_t &b)
{
  return a.id < b.id;
}

std::vector<compare_line_t> compare_entries(const std::vector<compare_entry_t> &old_entries,
                                            const std::vector<compare_entry_t> &new_entries, const char *kind)
{
  std::vector<compare_line_t> out;
  auto deleted = [&](const compare_entry_t &e) { out.push_back({e.id, column_line(kind, e.id) + "\tDELETED"}); };
  auto added = [&](const compare_entry_t &e) {
    out.push_back({e.id, column_line(kind, e.id) + "\tNEW\t" + e.val});
  };
  // Old a=1, b=2 against new b=3, c=4 gives a DELETED, b CHANGED '2' to '3', c NEW. Equal ids are
  // used up in pairs, so an id held twice in the old list and once in the new one ends with a
  // DELETED line for the second.
  size_t i = 0, j = 0;
  while (i < old_entries.size() && j < new_entries.size()) {
    const compare_entry_t &a = old_entries[i], &b = new_entries[j];
    if (a.id == b.id) {
      if (a.val != b.val)
        out.push_back({a.id, column_line(kind, a.id) + "\tCHANGED\t'" + a.val + "' to '" + b.val + "'"});
      i++;
      j++;
    } else if (a.id < b.id) {
      deleted(a);
      i++;
    } else {
      added(b);
      j++;
    }
  }
  for (; i < old_entries.size(); i++)
    deleted(old_entries[i]);
  for (; j < new_entries.size(); j++)
    added(new_entries[j]);
  return out;
}

int reorder_state(FILE *out, const std::vector<compare_line_t> &lines, const char *attributes_file)
{
  file_ptr fp(fopen(attributes_file, "r"));
  if (!fp) {
    fprintf(stderr, "Unable to open %s for reading.\n", attributes_file);
    return 1;
  }
  for (const std::string &line : read_lines(fp.get())) {
    if (line.empty() || line[0] == '#')
      continue;
    std::vector<std::string_view> f = split_runs(line, "\t");
    // The third field holds the state names, so a shorter STATE line has nothing to look up.
    if (f.size() < 3 || f[0] != "STATE")
      continue;
    // A state's line is the one that reports that very state: a name that
    // only occurs inside another state's name or value is no match.
    for (std::string_view state : split_runs(f[2], ", \n"))
      for (const compare_line_t &l : lines)
        if (l.id == state) {
          fprintf(out, "%s\n", l.text.c_str());
          break;
        }
  }
  return 0;
}

int qn_compare(int argc, char **argv)
{
  // STATE needs the Attributes file as a sixth argument. ATTRIBUTE accepts one too but does not
  // use it.
  if (argc < 5 || argc > 6 || (argc == 5 && strcmp(argv[4], "STATE") == 0)) {
    fputs(Usage_line, stderr);
    return 1;
  }
  file_ptr files[2];
  for (int i = 0; i < 2; i++) {
    files[i].reset(fopen(argv[2 + i], "r"));
    if (!files[i]) {
      fprintf(stderr, "Unable to open %s for reading.\n", argv[2 + i]);
      return 1;
    }
  }
  const char *kind = argv[4];
  if (strcmp(kind, "STATE") != 0 && strcmp(kind, "ATTRIBUTE") != 0) {
    fputs("Sorry, only STATE and ATTRIBUTE are legal types.\n", stderr);
    return 1;
  }
  std::vector<compare_entry_t> entries[2];
  for (int i = 0; i < 2; i++) {
    load_file(entries[i], files[i].get(), kind);
    // The stable sort keeps entries of equal id in file order, so compare_entries pairs the first
    // with the first and the second with the second.
    std::stable_sort(entries[i].begin(), entries[i].end(), my_cmp);
  }
  std::vector<compare_line_t> lines = compare_entries(entries[0], entries[1], kind);
  if (strcmp(kind, "ATTRIBUTE") == 0) {
    for (const compare_line_t &l : lines)
      printf("%s\n", l.text.c_str());
    // Output is buffered, so a write error may only show at the flush; it then becomes the exit
    // status.
    return fflush(stdout) == 0 ? 0 : 1;
  }
  int ret = reorder_state(stdout, lines, argv[5]);
  fflush(stdout);
  return ret;
}
