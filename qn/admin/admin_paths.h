#ifndef ADMIN_PATHS_H
#define ADMIN_PATHS_H

// The paths a tool names to the daemon. A file the daemon writes for the
// tool (a report, a site script's output) lies in the daemon's work
// directory or in the QUARN_TMP it started with, by real path; it is never
// opened through a symbolic link, is made readable by the daemon's account
// alone, and an existing one is emptied only when that account owns it.
// Anything else "cannot be opened".

#include <cstdio>
#include <memory>
#include <string>

// Notes the two directories output files may lie in: the work directory
// the daemon chose at start (NULL: the current one) and QUARN_TMP as it
// started (/tmp when unset).
void note_output_dirs(const char *work_dir);

struct output_file_closer {
  void operator()(FILE *fp) const
  {
    if (fp != nullptr)
      fclose(fp);
  }
};
using output_file_t = std::unique_ptr<FILE, output_file_closer>;

// Opens a client-named output file for writing, empty, mode 0600; NULL
// (after a line saying why) when the path is absent or may not be written.
// *confined (when given) is the path opened: the real path of its
// directory and its name. The file then counts as one of the daemon's own.
output_file_t open_output_file(const char *path, std::string *confined = nullptr);

// The site scripts' output file: made as open_output_file makes it and
// closed again; the script gets the confined path.
bool script_output_file(const char *path, std::string *use);

// Whether the path names an output file the daemon wrote, still a regular
// file at the same real path; *target gets that path.
bool daemon_output_file(const char *path, std::string *target);

// A file name of a table directory: one component, not "." or "..".
bool plain_file_name(const char *name);

// Whether a directory the tool names may be listed: its real path is the
// selected universe's directory, the installation's, one of the output
// directories, or lies below one of them. *real gets that real path.
bool listable_dir(const char *path, std::string *real);

// Whether a directory to make at the path would lie inside a universe: the
// one selected, or any whose directory (the path's parent or above it)
// holds the "QUARN_UNIVERSE" mark or a domain directory.
bool inside_a_universe(const char *path);

#endif
