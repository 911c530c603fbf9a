#ifndef INFO_COMPARE_H
#define INFO_COMPARE_H

// Comparison of two item texts in the Info-file form: which ATTRIBUTE
// values or STATE versions changed, disappeared or are new.
//
//   quarn compare <file1> <file2> ATTRIBUTE
//   quarn compare <file1> <file2> STATE <Attributes file>
//
// Lines: "%-11.11s%-20.20s\tCHANGED\t'<old>' to '<new>'", "...\tDELETED",
// "...\tNEW\t<new>" (kind, id). STATE lines come in the order of the
// group's states in the Attributes file.

#include <cstdio>
#include <string>
#include <vector>

// One line of the kind asked for: its first three tab fields and its index
// among the file's entries of that kind.
struct compare_entry_t {
  std::string tok;
  std::string id;
  std::string val;
  int pos;
};

// Entries of the kind (first field) from the open file, in file order;
// returns their number.
int load_file(std::vector<compare_entry_t> &entries, FILE *fp, const char *kind);
// Order of entries: by id, byte by byte.
bool my_cmp(const compare_entry_t &a, const compare_entry_t &b);

// One comparison line and the id it reports.
struct compare_line_t {
  std::string id;
  std::string text;
};
// The comparison of two sorted entry lists.
std::vector<compare_line_t> compare_entries(const std::vector<compare_entry_t> &old_entries,
                                            const std::vector<compare_entry_t> &new_entries, const char *kind);
// Writes the lines of the states named by the Attributes file's STATE line,
// in its order; 0, or 1 when the file cannot be read.
int reorder_state(FILE *out, const std::vector<compare_line_t> &lines, const char *attributes_file);

// The sub-command: argv[2] and argv[3] the files, argv[4] the kind, argv[5]
// the Attributes file. 0, or 1 after a message.
int qn_compare(int argc, char **argv);

#endif
