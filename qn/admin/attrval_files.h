#ifndef ATTRVAL_FILES_H
#define ATTRVAL_FILES_H

// The choice files of a group as the tool edits them alone: each file its
// Attributes file references ("file:<name>" in a choice attribute's line,
// any case), its choices in file order and the labels of the attributes
// that reference it, one per reference.

#include <string>
#include <vector>

struct choice_file_t {
  std::string name;
  std::vector<std::string> choices;
  std::vector<std::string> labels;
};

// The group's choice files in order of first reference; none (after a line
// on the error output) when the group is none of the universe or its
// Attributes file cannot be read. A reference that is no plain file name
// is reported and left out.
std::vector<choice_file_t> get_attrvalfile_info(const char *group);

// A choice file's text: the choices, flattened, separated by ",\n", a
// final newline; empty for none.
std::string choice_file_text(const std::vector<std::string> &choices);

// Writes each file whole beside the old one and renames it over it; a name
// that is not plain, or a file that would lie outside the group's Tables
// directory, is reported and not written. The number of files not written.
int put_attrvalfile_info(const char *group, const std::vector<choice_file_t> &files);

// Reads the files of QUARN_PUT_ATTRVALFILE_INFO after its group: a count
// (a size error for a negative one or one past the wire's array limit,
// before anything is kept), then per file a name and a string array.
int recv_choice_files(int sock, std::vector<choice_file_t> *files);

int quarn_get_attrvalfile_info(int sock);
int quarn_put_attrvalfile_info(int sock);

#endif
