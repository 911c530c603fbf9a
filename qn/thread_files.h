#ifndef THREAD_FILES_H
#define THREAD_FILES_H

// The files every thread operation shares: the list file a user writes (one
// flag, file and version per line), the thread file (the stored text of a
// thread version: flag, file, version, binary and id per line, sorted by the
// sort key of the file name), the version test against a file's History,
// the Info values a thread line carries, and the file group behind a
// threads group.

#include <cstdio>
#include <string>
#include <vector>

// Room of parent_group's result, its NUL included.
enum { QN_PARENT_GROUP_SIZE = 128 };

// The file group of a threads group: the name cut at its first "##Threads".
// NULL when the name holds no marker, or when the file group's name would
// not fit QN_PARENT_GROUP_SIZE. The result lives in one buffer that the next
// call overwrites.
const char *parent_group(const char *group);

// Index of the first name in list[0..num) equal to group, -1 when absent.
int group_num(const char *group, char **list, int num);

// Reads one whole line of any length into *line, dropping its newline only
// when there is one (a last line without a newline is kept whole). false
// at the end of the file.
bool read_text_line(FILE *fp, std::string *line);

// Whether a line of a user's or stored file is passed over: an empty line
// or one beginning with '#'.
bool skipped_line(const std::string &line);

// A list-file line split into its fields.
struct list_line_t {
  std::string flag;    // the whole first token
  std::string file;    // may hold blanks; runs to the next tab
  std::string version; // the third token
};

// What split_list_line found missing.
enum {
  LIST_LINE_OK = 0,
  LIST_LINE_BAD_FLAG = 1,  // no flag, or not beginning with '+' or '-'
  LIST_LINE_NO_FILE = 2,
  LIST_LINE_NO_VERSION = 3,
};

// Splits a list-file line (without its newline): the flag is the first
// token after blanks and tabs, ended by a blank or a tab; the file starts
// right after that one character (further tabs skipped, a blank kept) and
// runs to the next tab; the version is the next blank- or tab-ended token.
// Anything after the version is ignored. One of the LIST_LINE_ codes.
int split_list_line(const std::string &line, list_line_t *out);

// Whether a name read from a list, change or thread file may name an item
// of a group (qn_item_path_ok). The name becomes part of paths under the
// group.
bool safe_item_name(const std::string &name);

// <domain>/<group>/<area>/<name>.
std::string group_item_path(const char *group, const char *area, const std::string &name);

// Whether the group's Info directory holds the (safe) name.
bool item_in_group(const char *group, const std::string &name);

// 1 when the version is named by one of the file's History records that
// made or touched a version (the lines holding ALTERED, STATE_CHANGE,
// CHECK-IN, BUMP, INTRODUCE, REVERT or CHECK-POINT, third tab field), else
// 0; "ERROR IN OPEN OF: <path>" when the History cannot be read.
int is_ver_valid(const char *file, const char *ver, const char *group);
// The same test, for the change files.
int ver_is_valid(const char *file, const char *ver, const char *group);

// BINARY and FILE_ID of a file's Info file (both 0 when absent); the
// message "get_file_info() - ERROR IN OPEN OF: <path>" when it cannot be
// read.
void get_file_info(const char *group, const char *file, int *binary, int *id);
// 1 when the first BINARY line's value begins with '1', else 0.
int is_binary(const char *file, const char *group);

// The sort key of an item name ('/' as byte 1, the '@' of a version suffix
// as byte 2).
std::string sort_key(const std::string &name);
// The name without its version suffix.
std::string base_name(const std::string &name);

// The tab-separated fields of a line.
std::vector<std::string> tab_fields(const std::string &line);
// Byte order of the sort keys of the second tab-separated fields.
bool sortname_less(const std::string &a, const std::string &b);

// One line of a thread file: "flag\tfile\tversion\tbinary\tid\n".
std::string thread_line(const std::string &flag, const std::string &file, const std::string &version,
                        const std::string &binary, const std::string &id);

// The lines of a file, empty and '#' lines dropped: 0, or -1 when it
// cannot be opened.
int read_lines(const char *path, std::vector<std::string> *lines);

// Replaces the file whole through a temporary copy beside it: 0, or -1
// (the old file untouched).
int write_whole_file(const std::string &path, const std::string &text);

#endif
