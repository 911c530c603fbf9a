// The issue text file of the issue commands.
#include "issue_text_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "attr_kinds.h"
#include "issue_sections.h"
#include "op_frame.h"
#include "options_table.h"
#include "qn_info_file.h"
#include "replacement_file.h"
#include "text_panes.h"

// Rebuilds an issue's text file after a change to the item or to one of its panes.
// generate_issue_file has disect split the file into two pane files, applies the change to those,
// and joins Info lines, separators and panes in memory before it replaces the file. The helpers
// report failure by their result alone, and generate_issue_file words the error. Panes count from
// 1 in labels and option names, but from 0 in Separator, panes and write_latest_text.
const char *const Separator[2] = {QN_PROBLEM_SEPARATOR, QN_SOLUTION_SEPARATOR};

namespace {

// Arguments are consumed in the order a, b, n, and snprintf ignores those a format does not use,
// so a format with a single %s works. The result is cut at 8191 characters.
std::string format(const char *fmt, const char *a, const char *b = "", int n = 0)
{
  char buf[8192];
  snprintf(buf, sizeof buf, fmt, a, b, n);
  return buf;
}

bool read_text(const std::string &path, std::string *text)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  std::ostringstream all;
  all << in.rdbuf();
  // Only a read error sets the bad bit, so an empty file passes and gives an empty text.
  if (in.bad())
    return false;
  *text = all.str();
  return true;
}

// Whether modifications annotate pane n (1 or 2): 0 or 1, -1 when the
// option cannot be read.
int annotated(int pane)
{
  char name[32];
  snprintf(name, sizeof name, "IssueText%dAnnotateMods", pane);
  char **vals = nullptr;
  if (get_option(name, &vals) != 0)
    return -1;
  // An option without a value counts as off, and the comparison is case-sensitive.
  int on = vals[0] != nullptr && strcmp(vals[0], "TRUE") == 0;
  free_option_vals(&vals);
  return on;
}

bool append_text(const std::string &path, const std::string &text)
{
  FILE *fp = fopen(path.c_str(), "a");
  if (fp == nullptr)
    return false;
  bool ok = fwrite(text.data(), 1, text.size(), fp) == text.size();
  // fclose stands first so that the stream is closed even after a short write; a failed flush at
  // closing counts as failure too.
  return fclose(fp) == 0 && ok;
}

} // namespace

int append_file(const char *filename, FILE *fp)
{
  std::string text;
  if (!read_text(filename, &text))
    return 1;
  return fwrite(text.data(), 1, text.size(), fp) == text.size() ? 0 : 1;
}

int generate_issue_file(file_summary_t *item, const std::string &file, const issue_rewrite_t &change,
                        std::string panes[2], std::string *error)
{
  // 0 stands for no changed pane and matches neither pane number. An unknown label is refused
  // before any file is touched.
  int changed = 0;
  if (change.pane != nullptr) {
    if (strcmp(change.pane, "TEXT1") == 0) {
      changed = 1;
    } else if (strcmp(change.pane, "TEXT2") == 0) {
      changed = 2;
    } else {
      *error = format("generate_issue_file ERROR:Invalid text pane specified (%s)\n", change.pane);
      return 1;
    }
  }
  // Made once, so that both panes get the same line.
  const std::string note = change.annotate ? annotation_line() : std::string();

  char *split[2] = {nullptr, nullptr};
  disect(file.c_str(), &split[0], &split[1]);
  for (int i = 0; i < 2; i++) {
    // Both names are set before any later step can fail, so the caller can remove the pane files
    // after an error as well.
    panes[i] = split[i] != nullptr ? split[i] : "";
    free(split[i]);
  }

  chmod(file.c_str(), 0775);
  // The Info lines and the panes are gathered first, so the file is only
  // replaced once the whole new text stands.
  char *info = nullptr;
  size_t info_size = 0;
  FILE *mem = open_memstream(&info, &info_size);
  if (mem == nullptr) {
    *error = format("generate_issue_file: ERROR - Unable to open '%s' for WRITE \n", file.c_str());
    return 1;
  }
  qn_write_file_info(attr_state_list(Attr), Attr, Attr_num, item, mem);
  // The buffer and its size are only dependable after a flush or close, so the stream is closed
  // before info is read.
  fclose(mem);
  std::string text(info != nullptr ? info : "", info_size);
  free(info);

  for (int i = 0; i < 2; i++) {
    const int pane = i + 1;
    text += std::string("\n") + Separator[i] + "\n";
    int annotate = 0;
    if (change.annotate) {
      // Asked for both panes, not just the changed one: with annotate set, an unreadable option
      // fails the rewrite even for an untouched pane.
      annotate = annotated(pane);
      if (annotate < 0) {
        char name[32];
        snprintf(name, sizeof name, "IssueText%dAnnotateMods", pane);
        *error = format("generate_issue_file() Unable to obtain [%s] option value\n", name);
        fprintf(stderr, "%s", error->c_str());
        return 1;
      }
    }
    bool store = false;
    if (changed == pane && change.append) {
      std::string addition = annotate ? note : std::string();
      std::string new_text;
      if (!read_text(change.new_text_file, &new_text)) {
        *error = format("Unable to open %s for read.\n", change.new_text_file);
        return 1;
      }
      // The note goes in front of the new text, and both follow what the pane already holds.
      if (!append_text(panes[i], addition + new_text)) {
        *error = format("generate_issue_file: ERROR - Unable to open '%s' for READ/WRITE \n", panes[i].c_str());
        return 1;
      }
      store = true;
    } else if (changed == pane) {
      if (copy_whole_file(change.new_text_file, panes[i]) != 0) {
        *error = format("Unable to open %s for read.\n", change.new_text_file);
        return 1;
      }
      store = true;
    } else if (annotate) {
      if (!append_text(panes[i], note)) {
        *error = format("generate_issue_file: ERROR - Unable to open '%s' for APPEND \n", panes[i].c_str());
        return 1;
      }
      store = true;
    }
    std::string pane_text;
    // Read back after the change, so the joined file and the stored Latest text get the same
    // content.
    if (!read_text(panes[i], &pane_text)) {
      *error = format("Unable to open %s for read.\n", panes[i].c_str());
      return 1;
    }
    text += pane_text;
    // Storing happens pane by pane, ahead of the file's replacement. If pane 2 fails here, pane 1
    // may already be stored while the issue file still has its old text.
    if (store && write_latest_text(item->filename, pane_text.c_str(), i) != 0) {
      char buf[8192];
      snprintf(buf, sizeof buf,
               "generate_issue_file: ERROR - Unable to write Latest text for '%s' TEXT_PANE# %d using %s\n",
               item->filename, pane, panes[i].c_str());
      *error = buf;
      return 1;
    }
  }

  ReplacementFile out(file.c_str(), 1);
  // The chain stops at the first failure, so commit is reached only after the whole text was
  // written.
  if (!out.open() || !out.write(text.data(), text.size()) || !out.commit()) {
    *error = format("generate_issue_file: ERROR - Unable to open '%s' for WRITE \n", file.c_str());
    return 1;
  }
  return 0;
}
