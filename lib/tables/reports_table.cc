// The reader of a group's Reports table.
#include "reports_table.h"

#include <cstdio>

#include "qn_file.h"

namespace {

// Without the cast, bytes from 0x80 up would be negative where char is signed, and trim would
// strip accented letters or UTF-8 text from a line's ends.
bool below_bang(char c)
{
  return static_cast<unsigned char>(c) < '!';
}

bool word_end(char c)
{
  return c == ' ' || c == '\t' || c == '\0';
}

// One whole line of the file, however long, without its line end; false at
// the end of the file.
bool read_line(FILE *fp, std::string *line)
{
  line->clear();
  char piece[4096];
  // Remembers that something was read, so a last line without a line end is still returned, and an
  // empty line differs from the end of the file.
  bool any = false;
  while (qn_fgets(piece, sizeof piece, fp, QN_MODE_LOCAL) != nullptr) {
    any = true;
    *line += piece;
    if (!line->empty() && line->back() == '\n') {
      line->pop_back();
      break;
    }
  }
  return any;
}

void trim(std::string *text)
{
  size_t from = 0, to = text->size();
  while (from < to && below_bang((*text)[from]))
    from++;
  while (to > from && below_bang((*text)[to - 1]))
    to--;
  *text = text->substr(from, to - from);
}

// The word that starts at `at` after blanks and tabs; `at` moves past it.
std::string next_word(const std::string &line, size_t *at)
{
  while (*at < line.size() && (line[*at] == ' ' || line[*at] == '\t'))
    ++*at;
  const size_t from = *at;
  while (*at < line.size() && !word_end(line[*at]))
    ++*at;
  return line.substr(from, *at - from);
}

} // namespace

int read_report_scripts(const std::string &path, std::vector<report_script_t> *scripts,
                        report_label_note_t no_command)
{
  scripts->clear();
  FILE *fp = qn_fopen(path.c_str(), "r", QN_MODE_LOCAL);
  if (fp == nullptr)
    return -1;
  std::string line;
  // The count is tested first, so no further line is read once the list is full.
  while (scripts->size() < REPORT_SCRIPT_MAX && read_line(fp, &line)) {
    trim(&line);
    if (line.empty() || line[0] == '#')
      continue;
    // Without a tab the whole line is the label, at starts at the end, and the empty command sends
    // the line to no_command. A SEPARATOR line leaves before that and isn't reported.
    const size_t tab = line.find('\t');
    report_script_t s;
    s.label = line.substr(0, tab);
    if (s.label == "SEPARATOR")
      continue;
    size_t at = tab == std::string::npos ? line.size() : tab + 1;
    s.command = next_word(line, &at);
    if (s.command.empty()) {
      if (no_command != nullptr)
        no_command(s.label, path);
      continue;
    }
    // The word after the command counts if it contains "name" anywhere: "Open<TAB>list.sh byname"
    // gives the command list.sh and sets names_only.
    s.names_only = next_word(line, &at).find("name") != std::string::npos;
    // Cut only now, so no_command has received the full label.
    if (s.label.size() > REPORT_LABEL_MAX)
      s.label.resize(REPORT_LABEL_MAX);
    if (s.command.size() > REPORT_COMMAND_MAX)
      s.command.resize(REPORT_COMMAND_MAX);
    scripts->push_back(s);
  }
  qn_fclose(fp, QN_MODE_LOCAL);
  return 0;
}
