// Build scripts of threads and projects.
#include "thread_script.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "access_check.h"
#include "command_log.h"
#include "op_frame.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file_ids.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_path_expand.h"
#include "qn_perform.h"
#include "qn_session.h"
#include "summary_netform.h"
#include "thread_files.h"
#include "thread_rules.h"
#include "vcsd_borrow.h"

// Every use of a name or directory is quoted, so that names holding
// blanks, '$' or quotes reach the get command unchanged. A renamed file is
// fetched into QN_TMP under the last part of its current name.
const char *const Get_file_script[] = {
    "#",
    "# get_file()",
    "# Usage:  get_file(file, version, destination, is_binary)",
    "#",
    " ",
    "get_file()",
    "#",
    "# Usage: get_file <filename> <version> <dest directory> <is_binary> <new_name>",
    "#",
    "",
    "\t{",
    "\tif [ ! -d \"$3\" ]",
    "\tthen",
    "\t\tmkdir -p \"$3\"",
    "\tfi",
    " ",
    "\tif [ \"$5\" = \"\" ]",
    "\tthen",
    "\t\t\"$QUARN_HOME/bin/quarn\" -c get -f \"$1\" -g \"$QN_GROUP\" -r \"$2\" -d \"$3\" -o",
    "\telse",
    "\t\t\"$QUARN_HOME/bin/quarn\" -c get -f \"$1\" -g \"$QN_GROUP\" -r \"$2\" -d \"$QN_TMP\" -o",
    "\t\tmv \"$QN_TMP/`basename \"$1\"`\" \"$3/`basename \"$5\"`\"",
    "\tfi",
    "",
    "\t}",
    "",
    "#############################################################",
    "",
    "",
    nullptr,
};

// The profile is the fifth argument here, so the new name moves to the sixth. write_get_lines must
// write its arguments in this order, and leaves the last one out for a file that was not renamed,
// which makes "$6" empty.
const char *const Get_file_script_remote[] = {
    "#",
    "# get_file()",
    "# Usage:  get_file_remote(file, version, destination, is_binary, profile)",
    "#",
    " ",
    "get_file_remote()",
    "#",
    "# Usage: get_file_remote <filename> <version> <dest directory> <is_binary> <profile> <new_name>",
    "#",
    "",
    "\t{",
    "\tif [ ! -d \"$3\" ]",
    "\tthen",
    "\t\tmkdir -p \"$3\"",
    "\tfi",
    " ",
    "\tif [ \"$6\" = \"\" ]",
    "\tthen",
    "\t\t\"$QUARN_HOME/scripts/quarnRemote\" -c get -o -profile \"$5\" -dbgLevel \"$QN_DBGLEVEL\" -f \"$1\" -g "
    "\"$QN_GROUP\" -v \"$2\" -d \"$3\"",
    "\telse",
    "\t\t\"$QUARN_HOME/scripts/quarnRemote\" -c get -o -profile \"$5\" -dbgLevel \"$QN_DBGLEVEL\" -f \"$1\" -g "
    "\"$QN_GROUP\" -v \"$2\" -d \"$QN_TMP\"",
    "\t\tmv \"$QN_TMP/`basename \"$1\"`\" \"$3/`basename \"$6\"`\"",
    "\tfi",
    "",
    "\t}",
    "",
    "#############################################################",
    "",
    "",
    nullptr,
};

namespace {

// Added to the file group's name, this gives the group that write_get_lines compares with an id
// entry to see whether the file must be fetched from there.
const char Delete_suffix[] = "/Archive/Delete";

// Appends the text as one single-quoted shell word.
void append_sq(std::string &out, std::string_view text)
{
  out += '\'';
  // Within single quotes sh treats no character but the quote itself as special. Each quote
  // therefore closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  for (size_t at = 0; at < text.size();) {
    const size_t quote = std::min(text.find('\'', at), text.size());
    out.append(text, at, quote - at);
    if (quote < text.size())
      out += "'\\''";
    at = quote + 1;
  }
  out += '\'';
}

// The text as one single-quoted shell word.
std::string sq(const std::string &text)
{
  std::string out;
  append_sq(out, text);
  return out;
}

// A version goes bare when it is a plain version text, else quoted.
std::string version_word(const std::string &v)
{
  // An empty version is quoted too, so that it still fills its place and the arguments after it do
  // not move up.
  if (!v.empty() && v.find_first_not_of("0123456789.-") == std::string::npos)
    return v;
  return sq(v);
}

// A group without a parent gives an empty text, which do_make_script refuses before any script is
// begun.
std::string parent_group_of(const char *group)
{
  const char *parent = parent_group(group);
  return parent != nullptr ? parent : "";
}

// An empty directory leaves the bare name, which means the current directory.
std::string script_path(const std::string &dir, const std::string &name)
{
  if (dir.empty())
    return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// An empty file counts as read and gives an empty text; *text is left alone when the file cannot
// be opened.
bool read_whole(const std::string &path, std::string *text)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *text = ss.str();
  return true;
}

// The script is written beside its place and renamed over it when whole.
class script_file {
 public:
  // The temporary file lies in the target's own directory, so the rename stays within one file
  // system, and the process id keeps two runs from writing the same file. Callers must test fp()
  // before the first put.
  explicit script_file(const std::string &path) : path_(path)
  {
    tmp_ = path + ".qnw" + std::to_string(getpid());
    fp_ = fopen(tmp_.c_str(), "w");
  }
  // Reached with an open file when a caller returns before finish: the partial script is removed
  // and an older script at the target stays as it was. finish clears fp_, so nothing is removed
  // after it.
  ~script_file()
  {
    if (fp_ != nullptr) {
      fclose(fp_);
      unlink(tmp_.c_str());
    }
  }
  FILE *fp() { return fp_; }
  // The count written is not looked at here; a failed write leaves the stream's error flag set,
  // which finish reads.
  void put(const std::string &text) { fwrite(text.data(), 1, text.size(), fp_); }
  // Closes, renames and sets the mode: false when the script could not be
  // written whole.
  bool finish()
  {
    bool ok = fflush(fp_) == 0 && ferror(fp_) == 0;
    // fclose stands first so that the stream is closed even when the flush failed. Its own result
    // counts as well, since closing can report a write error.
    ok = fclose(fp_) == 0 && ok;
    fp_ = nullptr;
    if (!ok || rename(tmp_.c_str(), path_.c_str()) != 0) {
      unlink(tmp_.c_str());
      return false;
    }
    struct stat st;
    // Execute permission is added for owner and group and the other bits are kept: a script
    // created as 0644 becomes 0754.
    if (stat(path_.c_str(), &st) == 0)
      chmod(path_.c_str(), (st.st_mode & 07777) | S_IXUSR | S_IXGRP);
    else
      chmod(path_.c_str(), 0754);
    return true;
  }

 private:
  std::string path_, tmp_;
  FILE *fp_ = nullptr;
};

// The template of a kind in the current Tables directory: the shell kind
// found (".sh" first), or "" when there is none.
std::string find_template(const std::string &stem, std::string *text)
{
  // A ".csh" template is read when no ".sh" one can be opened. The kind returned decides the
  // syntax of everything written after the template.
  for (const char *kind : {".sh", ".csh"})
    if (read_whole(std::string(qn_table_dir()) + "/" + stem + kind, text))
      return kind;
  return "";
}

// expand_path gets a writable copy ended by a zero byte. out starts empty, so an expansion that
// writes nothing gives an empty text, and the callers then fall back to "$HOME".
std::string expanded_top(const char *top_dir)
{
  std::string text = top_dir != nullptr ? top_dir : "$HOME";
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  char out[QN_EXPAND_BUF_SIZE];
  out[0] = '\0';
  expand_path(buf.data(), out, QN_MODE_LOCAL);
  return out;
}

// A kept line of a thread file, split at tabs.
struct thread_line_t {
  std::string flag, file, version;
  int binary = 0, id = 0;
};

// The line's fields are cut in place: a thread's file holds a line for
// every file of the thread.
bool parse_thread_line(const std::string &raw, thread_line_t *out)
{
  size_t b = 0, e = raw.size();
  while (b < e && static_cast<unsigned char>(raw[b]) < '!')
    b++;
  while (e > b && static_cast<unsigned char>(raw[e - 1]) < '!')
    e--;
  // The views point into raw and end with this call; the fields are copied into *out's strings
  // below.
  const std::string_view line(raw.data() + b, e - b);
  if (line.empty() || line[0] == '#')
    return false;
  std::string_view f[5];
  size_t fields = 0, pos = 0;
  while (fields < 5) {
    const size_t tab = line.find('\t', pos);
    f[fields++] = line.substr(pos, tab == std::string_view::npos ? std::string_view::npos : tab - pos);
    if (tab == std::string_view::npos)
      break;
    pos = tab + 1;
  }
  // atoi needs text ended by a zero byte, which a view does not give, hence the string. A field
  // that is not a number becomes 0, and an id of 0 is treated as no id.
  auto number = [](std::string_view v) { return atoi(std::string(v).c_str()); };
  out->flag = f[0];
  out->file = fields > 1 ? f[1] : std::string_view();
  out->version = fields > 2 ? f[2] : std::string_view();
  out->binary = fields > 3 ? number(f[3]) : 0;
  out->id = fields > 4 ? number(f[4]) : 0;
  return true;
}

// The name without its version suffix (filename_proper), made in a buffer
// kept for the next call.
void proper_name_into(const std::string &name, std::vector<char> *buf, std::string *out)
{
  buf->resize(name.size() + 1);
  filename_proper(name.c_str(), buf->data());
  out->assign(buf->data());
}

struct writer_kind_t {
  bool remote;
  std::string profile;
};

// The get lines of every '+' line of the thread file.
void write_get_lines(script_file &out, std::ifstream &in, bool csh, const std::string &file_group,
                     const writer_kind_t &kind, bool rules, file_summary_t **sum, attr_desc_t **attr, int num_attr)
{
  // The variable's mere presence turns renames off, even with an empty value. As with a failed
  // table fetch, no id is then found and each file is fetched under the name in its line.
  const bool follow_renames = getenv("QUARN_IGNORE_RENAMES") == nullptr;
  qn_id_list_t *ids = nullptr;
  if (follow_renames && qn_get_id_table(&ids) != 0)
    ids = nullptr;
  // The first entry of each id, as the table's own look-up finds it.
  std::unordered_map<int, size_t> by_id;
  for (size_t i = 0; ids != nullptr && ids[i].name != nullptr; i++)
    by_id.emplace(ids[i].id, i);
  const std::string deleted_group = file_group + Delete_suffix;
  // The name must match the function defined at the top of the script, by the template or by the
  // built-in text.
  const char *fn = kind.remote ? "get_file_remote" : "get_file";
  const std::string profile = kind.remote ? " " + sq(kind.profile) : "";

  // Kept from line to line: a thread file holds a line for every file.
  std::string raw, fetch, restore, id_group, id_name, proper, name, folder, line;
  std::vector<char> buf;
  thread_line_t t;
  while (std::getline(in, raw)) {
    if (!parse_thread_line(raw, &t) || t.flag != "+")
      continue;
    fetch = t.file;
    restore.clear();
    id_group.clear();
    id_name.clear();
    bool renamed = false, deleted = false;
    auto at = t.id != 0 ? by_id.find(t.id) : by_id.end();
    if (at != by_id.end()) {
      const qn_id_list_t &e = ids[at->second];
      id_group = e.group != nullptr ? e.group : "";
      id_name = e.name;
      // The line's name may carry a version suffix, so it is taken off before the two names are
      // compared.
      proper_name_into(t.file, &buf, &proper);
      // If the thread recorded old.c and the table now says new.c, new.c is fetched and old.c
      // becomes the last argument, the name the file is moved to.
      if (id_name != proper) {
        renamed = true;
        restore = proper;
        fetch = id_name;
        deleted = id_group == deleted_group;
      }
    }
    // "." stands for no rule directory: the folder then comes from the file's own name.
    const char *dest = ".";
    if (rules) {
      // The id entry's group and name let get_dir find the Info file of an item that the list no
      // longer holds.
      dest = get_dir(fetch.c_str(), id_group.empty() ? nullptr : id_group.c_str(),
                     id_name.empty() ? nullptr : id_name.c_str(), sum, attr, num_attr, renamed);
      if (dest == nullptr) {
        fprintf(stderr, "Warning!  Unable to determine a destination ");
        fprintf(stderr, "directory for '%s'\n", t.file.c_str());
        continue;
      }
    }
    // An entry of the delete group is asked for by its full name there, without taking a version
    // suffix off.
    if (deleted)
      name = fetch;
    else
      proper_name_into(fetch, &buf, &name);
    // The get function reads QN_GROUP when it runs, so the group is switched just before this
    // file's line and must be set back right after it; otherwise all later files would be fetched
    // from the delete group.
    if (deleted)
      out.put(csh ? "\nset QN_GROUP = " + sq(deleted_group) + "\n" : "\nQN_GROUP=" + sq(deleted_group) + "\n");
    folder.clear();
    if (strcmp(dest, ".") != 0) {
      folder = dest;
    } else {
      // A renamed file goes to the folder it had in the thread: src/lib/a.c is placed in src/lib,
      // whatever folder it has now. A name without a slash goes to BASE_DIR itself.
      const std::string &placed = renamed ? restore : name;
      size_t slash = placed.rfind('/');
      if (slash != std::string::npos)
        folder.assign(placed, 0, slash);
    }
    // For src/a.c, version 1.4, not binary and without rules, the local line is: get_file
    // 'src/a.c' 1.4 "$BASE_DIR/"'src' 0
    line.assign(fn);
    line += ' ';
    append_sq(line, name);
    line += ' ';
    line += version_word(t.version);
    line += ' ';
    if (folder.empty()) {
      line += "\"$BASE_DIR\"";
    } else {
      // BASE_DIR is expanded when the script runs, while the folder stays literal; the shell joins
      // the two quoted parts into one word.
      line += "\"$BASE_DIR/\"";
      append_sq(line, folder);
    }
    line += ' ';
    line += std::to_string(t.binary);
    line += profile;
    line += ' ';
    if (renamed)
      append_sq(line, restore);
    line += '\n';
    out.put(line);
    if (deleted)
      out.put(csh ? "set QN_GROUP = " + sq(file_group) + "\n\n" : "QN_GROUP=" + sq(file_group) + "\n\n");
  }
  qn_free_id_table(ids);
}

// $$ becomes the process id of the running script. mkdir has no -p, so a directory that already
// exists makes it fail, and the script then stops before fetching anything.
void write_tmp_block(script_file &out, bool csh)
{
  if (csh)
    out.put("if (\"$INTERIX_ROOT\" != \"\") then \n\tset QN_TMP=$INTERIX_ROOT/tmp/quarn_get.$$\nelse \n"
            "\tset QN_TMP=/tmp/quarn_get.$$\nendif\nmkdir \"$QN_TMP\"\nif ($? != 0) then \n"
            "\techo \"Unable to create $QN_TMP\"\n\texit 1\nendif\n");
  else
    out.put("if [ \"$INTERIX_ROOT\" != \"\" ]\nthen\n\tQN_TMP=${INTERIX_ROOT}/tmp/quarn_get.$$\nelse\n"
            "\tQN_TMP=/tmp/quarn_get.$$\nfi\nmkdir \"$QN_TMP\"\nif [ $? != 0 ]\nthen\n"
            "\techo \"Unable to create $QN_TMP\"\n\texit 1\nfi\n");
}

// The value of BASE_DIR: a directory as one quoted word, "$HOME" left to
// the shell running the script.
std::string base_dir_word(const std::string &top)
{
  // Just this exact text is left to the shell. Any other value, even one that begins with $HOME,
  // is quoted and taken literally.
  return top == "$HOME" ? std::string("\"$HOME\"") : sq(top);
}

// The threads group must be current, because the rules, the templates and the parent file group
// are all found through it. The thread's text must already lie in tmp_dir() under the thread's
// name.
int write_thread_script(const char *file, const char *thread_ver, const char *output_dir, const char *top_dir,
                        file_summary_t **sum, attr_desc_t **attr, int num_attr, const writer_kind_t &kind,
                        const char *rmt_user_home)
{
  // Bad rules stop the build before anything is written. A missing rules file (-1) does not: the
  // files then keep their own folders.
  const int rules = load_rules(attr);
  if (rules == -2)
    return QN_SCRIPT_BAD_RULES;
  std::ifstream in(tmp_dir() + "/" + file, std::ios::binary);
  if (!in)
    return QN_SCRIPT_NO_THREAD;
  // Thread rel at version 2.1 gives qn_build_rel_v2.1. make_it_project builds the same name to run
  // and remove the script, so the two must change together.
  const std::string name = std::string("qn_build_") + file + "_v" + thread_ver;
  script_file out(script_path(output_dir != nullptr ? output_dir : "", name));
  if (out.fp() == nullptr)
    return QN_SCRIPT_NOT_WRITABLE;

  // The remote home is written as given, without expansion on this side.
  std::string top;
  if (kind.remote) {
    top = rmt_user_home != nullptr ? rmt_user_home : "$HOME";
  } else {
    top = expanded_top(top_dir);
    if (top.empty())
      top = "$HOME";
  }

  std::string tmpl;
  const std::string stem = kind.remote ? "Thread_script_remote_template" : "Thread_script_template";
  const std::string shell = find_template(stem, &tmpl);
  const bool csh = shell == ".csh";
  const std::string what = kind.remote ? "REMOTE Quarn command-line build script" : "Build script";
  const std::string title = "# " + what + " for " + file + " version " + thread_ver + "\n#\n";
  // The title follows the template, so that the template's first line stays the first line of the
  // script. With a template the built-in get function is not written, so the template has to
  // define it.
  if (!shell.empty()) {
    out.put(tmpl);
    out.put(title);
  } else {
    out.put("#!/bin/sh\n#\n");
    out.put(title);
    write_template(out.fp(), kind.remote ? Get_file_script_remote : Get_file_script);
  }

  const std::string file_group = parent_group_of(qn_group_name());
  write_tmp_block(out, csh);
  out.put("\n");
  // The remote script neither sets the universe directory nor reads qn_prep; it sets QN_DBGLEVEL
  // instead, which get_file_remote passes on.
  if (kind.remote) {
    if (csh)
      out.put("set QN_DBGLEVEL = ERROR\nset QN_GROUP = " + sq(file_group) + "\nset BASE_DIR = " +
              base_dir_word(top) + "\nset PROJECTDIR = \n");
    else
      out.put("QN_DBGLEVEL=ERROR\nQN_GROUP=" + sq(file_group) + "\nBASE_DIR=" + base_dir_word(top) +
              "\nPROJECTDIR=\n");
  } else if (csh) {
    out.put("set QUARN_UNIVERSE_DIR = " + sq(qn_universe_dir()) + "\nset QN_GROUP = " + sq(file_group) +
            "\nset BASE_DIR = " + base_dir_word(top) + "\nset PROJECTDIR = \n" +
            "source \"$QUARN_UNIVERSE_DIR/../qn_prep\"\n#\n");
  } else {
    out.put("QUARN_UNIVERSE_DIR=" + sq(qn_universe_dir()) + "\nQN_GROUP=" + sq(file_group) + "\nBASE_DIR=" +
            base_dir_word(top) + "\nPROJECTDIR=\n . \"$QUARN_UNIVERSE_DIR/../qn_prep.sh\"\n#\n");
  }
  out.put("#\n#\n");

  write_get_lines(out, in, csh, file_group, kind, rules == 0, sum, attr, num_attr);

  out.put("\nrm -rf \"$QN_TMP\"\n");
  std::string after;
  const std::string after_stem = kind.remote ? "Thread_script_after_remote_template" : "Thread_script_after_template";
  // The closing template must be in the same shell language as the script's beginning, so its
  // ending follows the template found, or is ".sh" when there was none. A missing one adds
  // nothing.
  if (!shell.empty() ? read_whole(std::string(qn_table_dir()) + "/" + after_stem + shell, &after)
                     : read_whole(std::string(qn_table_dir()) + "/" + after_stem + ".sh", &after))
    out.put(after);
  in.close();
  if (!out.finish())
    return QN_SCRIPT_NOT_WRITABLE;
  // The fetched thread file is removed once the script is in place; on the earlier error returns
  // it is left behind.
  unlink((tmp_dir() + "/" + file).c_str());
  return QN_SCRIPT_OK;
}

} // namespace

// The array must end with a null pointer. An empty entry gives an empty line.
void write_template(FILE *fp, const char *const *lines)
{
  for (int i = 0; lines[i] != nullptr; i++)
    fprintf(fp, "%s\n", lines[i]);
}

int make_it(const char *file, const char *thread_ver, const char *output_dir, const char *top_dir,
            file_summary_t **sum, attr_desc_t **attr, int num_attr)
{
  return write_thread_script(file, thread_ver, output_dir, top_dir, sum, attr, num_attr, {false, ""}, nullptr);
}

// A null profile becomes an empty text, since a std::string cannot be built from a null pointer.
int make_it_remote(const char *file, const char *thread_ver, const char *output_dir, const char *top_dir,
                   file_summary_t **sum, attr_desc_t **attr, int num_attr, const char *rmt_conn_profile,
                   const char *rmt_user_home)
{
  return write_thread_script(file, thread_ver, output_dir, top_dir, sum, attr, num_attr,
                             {true, rmt_conn_profile != nullptr ? rmt_conn_profile : ""}, rmt_user_home);
}

// Writes an sh script that, for each thread line of the project file in tmp_dir(), has the command
// line build the thread's script, then runs that script and deletes it. The project file is left
// in place.
int make_it_project(const char *project, const char *project_ver, const char *output_dir, const char *top_dir)
{
  std::ifstream in(tmp_dir() + "/" + project, std::ios::binary);
  if (!in)
    return QN_SCRIPT_NO_PROJECT;
  const std::string name = std::string("qn_build_project_") + project + "_v" + project_ver;
  script_file out(script_path(output_dir != nullptr ? output_dir : "", name));
  if (out.fp() == nullptr)
    return QN_SCRIPT_NOT_WRITABLE;
  std::string top = expanded_top(top_dir);
  if (top.empty())
    top = "$HOME";
  // This directory is fixed in the script when it is written; a set INTERIX_ROOT replaces it when
  // the script runs.
  const std::string T = tmp_dir();

  out.put(std::string("#! /bin/sh\n#\n# Build script for project ") + project + ", v" + project_ver + ".\n#\n\n");
  out.put("QUARN_UNIVERSE_DIR=" + sq(qn_universe_dir()) + "\nBASE_DIR=" + base_dir_word(top) + "\n\n");
  out.put("# PROJECTDIR is used by SCCS.  Init to prevent SCCS problems.\nPROJECTDIR=\n#\n");
  out.put(" . \"$QUARN_UNIVERSE_DIR/../qn_prep.sh\"\n#\n#\n");
  out.put("# What follows, builds the Thread script, executes it and\n# then cleans up.  This is repeated for "
          "every thread included\n# in this project.\n\n");
  std::string raw;
  while (std::getline(in, raw)) {
    std::string line = raw;
    size_t b = line.find_first_not_of(" \t\r\n"), e = line.find_last_not_of(" \t\r\n");
    if (b == std::string::npos)
      continue;
    line = line.substr(b, e - b + 1);
    if (line[0] == '#')
      continue;
    std::vector<std::string> f;
    // Fields are split at any blanks, not just at tabs: "rel grp 2.1" is thread rel of group grp
    // at version 2.1. Missing fields become empty.
    std::istringstream ss(line);
    for (std::string w; ss >> w;)
      f.push_back(w);
    const std::string thread = f[0], group = f.size() > 1 ? f[1] : "", ver = f.size() > 2 ? f[2] : "";
    // Must equal the name write_thread_script gives its output, or the run and remove steps below
    // would look for another file.
    const std::string script = "qn_build_" + thread + "_v" + ver;
    out.put("#\n# Build " + thread + ", version " + ver + " from group " + group + ".\n#\n");
    // The thread script gets this project's BASE_DIR as its top directory, so all the threads are
    // placed under the same one.
    out.put("if [ \"$INTERIX_ROOT\" != \"\" ]\nthen\n\t\"$QUARN_HOME/bin/quarn\" -c thread -f " + sq(thread) +
            " -g " + sq(group) + " -t \"$BASE_DIR\" -d \"${INTERIX_ROOT}/tmp\" -v " + version_word(ver) +
            "\nelse\n\t\"$QUARN_HOME/bin/quarn\" -c thread -f " + sq(thread) + " -g " + sq(group) +
            " -t \"$BASE_DIR\" -d " + sq(T) + " -v " + version_word(ver) + "\nfi\n\n");
    out.put("if [ \"$INTERIX_ROOT\" != \"\" ]\nthen\n\t\"${INTERIX_ROOT}/tmp/\"" + sq(script) + "\nelse\n\t" +
            sq(T + "/" + script) + "\nfi\n\n");
    out.put("if [ \"$INTERIX_ROOT\" != \"\" ]\nthen\n\t\"${INTERIX_ROOT}/bin/rm\" -f \"${INTERIX_ROOT}/tmp/\"" +
            sq(script) + "\nelse\n\t/bin/rm -f " + sq(T + "/" + script) + "\nfi\n\n\n");
  }
  in.close();
  std::string after;
  // Read from the projects group's own Tables directory, whichever group is current.
  if (read_whole(std::string(qn_domain_dir()) + "/" + Projects_Group_Spec + "/Tables/Project_script_after_template.sh",
                 &after))
    out.put(after);
  if (!out.finish())
    return QN_SCRIPT_NOT_WRITABLE;
  return QN_SCRIPT_OK;
}

// Fetches the thread's text, then turns to the parent file group for the descriptors and items
// that the rules need, and returns to the threads group to write the script. Summary[index] must
// be the thread. Messages go to stderr.
int do_make_script(const char *dir, int index, const char *ver, const char *top_dir, const char *group,
                   int is_using_remote_cli, const char *rmt_conn_profile, const char *rmt_user_home)
{
  file_summary_t *item = Summary[index];
  // A null or empty version means the latest; an item without one gives an empty text.
  const std::string version = ver != nullptr && *ver != '\0' ? ver : (item->latest_version ? item->latest_version : "");
  const std::string thread = item->filename;
  const std::string fetched = tmp_dir() + "/" + thread;
  // A copy a failed run kept is read-only.
  unlink(fetched.c_str());
  int sock = vcs_daemon_connect();
  int r = perform_get(sock, 0, thread.c_str(), fetched.c_str(), version.c_str(), 0, 0, 0, 1, nullptr);
  // A socket of 0 means there is no connection to close; the fetch is tried either way.
  if (sock != 0)
    vcs_daemon_disconnect(sock);
  // The daemon's reason is in the command log, which the command's end
  // points to; after a fetch that worked the log tells nothing a later
  // failure would send the user to.
  if (r != 0)
    return r;
  unlink(log_filename());

  const int threads_index = group_num(group, Group, Num_groups);
  const std::string file_group = parent_group_of(group);
  const int files_index = group_num(file_group.c_str(), Group, Num_groups);
  if (files_index < 0 || file_group.empty()) {
    fprintf(stderr, "Invalid group '%s' specified.\n", file_group.c_str());
    return 1;
  }
  // The file group is subscribed to and made current before the two fetches below, so that they
  // deliver its descriptors and items and not those of the threads group.
  if (qn_subscribe(files_index) != 0) {
    fprintf(stderr, "Unable to subscribe to specified group.\n");
    return 1;
  }
  qn_set_group(file_group.c_str());
  attr_desc_t **attr = nullptr;
  int num_attr = 0;
  if (qn_get_attr_desc_array(&attr, &num_attr) != 0)
    qn_error_out(QN_RECV_FAILED, "qn_get_attr_desc_array()");
  file_summary_t **sum = nullptr;
  int count = 0;
  if (qn_get_summary_array_since(attr, &sum, &count, 0, 0) != 0)
    qn_error_out(QN_RECV_FAILED, "qn_get_summary_array_since()");
  // get_dir walks this list with a cursor and stops at the first larger key, so in an unsorted
  // list it would miss items that are there.
  if (sum != nullptr) {
    int n = 0;
    while (sum[n] != nullptr)
      n++;
    // The server sends the list in key order; it is sorted only when not.
    auto below = [](file_summary_t *a, file_summary_t *b) { return qn_sum_cmp(&a, &b) < 0; };
    if (!std::is_sorted(sum, sum + n, below))
      qsort(sum, static_cast<size_t>(n), sizeof(file_summary_t *), qn_sum_cmp);
  }
  if (threads_index >= 0 && qn_subscribe(threads_index) != 0)
    fprintf(stderr, "Unable to subscribe to specified group.\n");
  // write_thread_script finds the rules, the templates and the file group through the current
  // group, so it has to be the threads group again by now.
  qn_set_group(group);

  if (is_using_remote_cli)
    r = make_it_remote(thread.c_str(), version.c_str(), dir, top_dir, sum, attr, num_attr, rmt_conn_profile,
                       rmt_user_home);
  else
    r = make_it(thread.c_str(), version.c_str(), dir, top_dir, sum, attr, num_attr);
  switch (r) {
  case QN_SCRIPT_NOT_WRITABLE:
    fprintf(stderr, "Unable to open output script in %s.\n", dir != nullptr ? dir : "");
    break;
  case QN_SCRIPT_BAD_RULES:
    fprintf(stderr, "Bad token in Thread rules file.\n");
    break;
  case QN_SCRIPT_NO_THREAD:
    fprintf(stderr, "Unable to open thread file: %s\n", thread.c_str());
    break;
  case QN_SCRIPT_NO_PROJECT:
    fprintf(stderr, "Unable to open project file: %s\n", thread.c_str());
    break;
  default:
    break;
  }
  // The descriptors are needed to free the items, so they go last.
  qn_free_summary_array(attr, sum);
  qn_free_attr_desc_array(attr);
  return r == QN_SCRIPT_OK ? 0 : 1;
}

// A refused group or access gives 1, as does a failed build, while a missing thread name or
// profile gives -1. A failed fetch passes its own result through.
int cmd_thread_script(const cmd_run_t &run)
{
  if (is_projects_group(run.group.c_str())) {
    fprintf(stderr, "\nCreation of project scripts must be done with the threads tool.\n\n");
    return 1;
  }
  if (check_access(access_operation(run.cmd.c_str(), run.group.c_str())) != 0)
    return 1;
  if (run.file.empty()) {
    fprintf(stderr, "Please specify the Thread to populate from.\n");
    return -1;
  }
  // The command's name alone, in any letter case, chooses the remote form; its get lines carry the
  // profile, which is why an empty one is refused.
  const bool remote = strcasecmp(run.cmd.c_str(), "thread_script_remote") == 0;
  if (remote && (run.profile == nullptr || *run.profile == '\0')) {
    fprintf(stderr, "Remote command-line connection profile must be specified.\n");
    return -1;
  }
  // The run's title field carries the top directory for this command.
  const char *top = run.title != nullptr ? run.title : "$HOME";
  // Index 0 means that the thread asked for must be the first item in Summary when this runs.
  return do_make_script(run.work_dir.c_str(), 0, run.version, top, run.group.c_str(), remote ? 1 : 0, run.profile,
                        run.remote_home);
}
