// Removal of terminated items into their group's Delete area, and of empty
// folders. Every check is made before anything moves; a step that fails
// after the archive moved puts back what moved before it.
#include "item_removal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "command_log.h"
#include "connection_table.h"
#include "file_ids.h"
#include "groups.h"
#include "item_moves.h"
#include "later_removal.h"
#include "make_dir.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "store_session.h"
#include "vcs_tool.h"

namespace {

// The area's path relative to a group's directory; joined to a group name it also forms the group
// under which a removed item's id is filed.
const char Delete_dir[] = "Archive/Delete";
const size_t Path_max = 4095;

// A reason for the client's error text, logged unless quiet.
void reason(bool log, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void reason(bool log, const char *fmt, ...)
{
  char text[16500];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (log)
    eprintf("%s", text);
  append_error_string(text);
}

bool exists(const std::string &path)
{
  // lstat looks at the entry itself, so a symbolic link counts as existing even when its target
  // does not.
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

struct remove_pair {
  std::string old_name, new_name;
};

// What one removal moved so far, put back in reverse when a later step fails.
struct removal_undo {
  // Each field is filled only after its step has succeeded, so an empty string or list tells run()
  // that there is nothing to put back for that step.
  std::string group;
  // The archive: moved (the tool's mv) from -> to, or copied (cp) to.
  std::string archive_from, archive_to;
  bool archive_copied = false;
  std::vector<std::pair<std::string, std::string>> renamed; // binary copies, Info, History, panes
  int id = 0;
  std::string id_group, id_name; // the entry's place before the removal, when it moved

  // Goes against the order of the removal: the renamed files first, then the id, and the archive,
  // which moved first, last. A part that cannot be put back is logged and the rest is still tried.
  void run()
  {
    undo_renames(renamed);
    if (!id_group.empty() && put_id_back(id, id_group.c_str(), id_name.c_str()) != 0)
      eprintf("remove_from_db() - ERROR the id %d stays in the Delete area\n", id);
    if (!archive_to.empty())
      put_archive_back();
  }
  // The tool moves archives only inside one group directory; the removed
  // archive lies in the Delete area's, so it is put back here.
  void put_archive_back()
  {
    const std::string to_dir = archive_to.substr(0, archive_to.rfind('/'));
    const std::string to_base = archive_to.substr(archive_to.rfind('/') + 1);
    // The store keeps an archive under its base name with "s." in front: for a destination ending
    // in src/a.c.1700000000 the file is src/s.a.c.1700000000.
    const std::string s_to = to_dir + "/s." + to_base;
    // After a copy the source archive is still in its place, so undoing means deleting the copy.
    if (archive_copied) {
      if (unlink(s_to.c_str()) != 0)
        eprintf("remove_from_db() - ERROR unable to remove the copy %s\n", s_to.c_str());
      return;
    }
    const std::string from_dir = archive_from.substr(0, archive_from.rfind('/'));
    const std::string from_base = archive_from.substr(archive_from.rfind('/') + 1);
    // The "p." file is there only for some archives, so each kind is looked for before it is
    // renamed.
    for (const char *kind : {"s.", "p."}) {
      const std::string moved = to_dir + "/" + kind + to_base;
      if (!exists(moved))
        continue;
      const std::string back = from_dir + "/" + kind + from_base;
      if (rename_entry(moved.c_str(), back.c_str()) != 0) {
        eperror("remove_from_db()");
        eprintf("remove_from_db() - ERROR unable to move %s back to %s\n", moved.c_str(), back.c_str());
      }
    }
  }
};

int create_dir(const std::string &path)
{
  int r = make_dir(path.c_str(), 0755);
  if (r != 0) {
    eprintf("remove_from_db() - Error creating %s\n", path.c_str());
    // The line above has already logged this, so it is only added to the client's error text.
    reason(false, "Error creating %s\n", path.c_str());
  }
  return r;
}

} // namespace

int dir_select_no_dots(const struct qn_direct *entry)
{
  // Other names that begin with a dot are kept, so a hidden file is enough to make a folder count
  // as not empty.
  return strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0 ? 1 : 0;
}

int remove_from_db(const char *group, const char *name, const char *, int id, int branch, int binary)
{
  // Read once, so that everything this removal moves carries the same time suffix.
  const time_t when = time(nullptr);
  const int g = group_index(group);
  // A group that is not in the table is handled as a file group.
  const group_kind_t kind = g >= 0 ? Groups[g].kind : GROUP_FILES;
  const bool files = kind == GROUP_FILES, issues = kind == GROUP_ISSUES;
  clear_error_strings();

  const std::string G = std::string(qn_domain_dir()) + "/" + group;
  const std::string D = G + "/" + Delete_dir;
  const std::string item = name;
  const size_t slash = item.rfind('/');
  // For "src/a.c" F is "src" and last is "a.c"; for a plain "a.c" F is empty and last is the whole
  // name.
  const std::string F = slash == std::string::npos ? "" : item.substr(0, slash);
  const std::string last = slash == std::string::npos ? item : item.substr(slash + 1);
  const std::string T = std::to_string(static_cast<long>(when));
  // The 40 spare characters leave room for what is put between and around these parts, such as
  // "/Archive/BINARY/" with 16, the "s." prefix and the dots. Nothing has been created yet at this
  // point.
  if (D.size() + item.size() + T.size() + 40 > Path_max) {
    reason(true, "remove_from_db() - the path of '%s' in the Delete area is too long\n", name);
    return 1;
  }

  // With an empty F the path ends in a slash, which make_dir ignores. Directories made here stay
  // when the removal fails later.
  for (const char *area : {"Info", "History", "Archive/SCCS", "Archive/BINARY"})
    if (int r = create_dir(D + "/" + area + "/" + F))
      return r;
  const std::string link = D + "/Archive/QN_VCS";
  // The link's target is relative, so it leads to the SCCS directory beside it in the Delete area.
  if (!exists(link) && symlink("SCCS", link.c_str()) != 0) {
    eperror("remove_from_db()");
    eprintf("remove_from_db() - Error creating %s\n", link.c_str());
    reason(false, "Error creating %s\n", link.c_str());
    return -1;
  }
  if (issues)
    for (const char *area : {"Latest", "Activity"})
      if (int r = create_dir(D + "/" + area + "/" + F))
        return r;

  // Info must stay first and History second: the loop below recognises History by its position.
  const remove_pair pairs[] = {{G + "/Info/" + item, D + "/Info/" + item + "." + T},
                               {G + "/History/" + item, D + "/History/" + item + "." + T}};
  for (const remove_pair &p : pairs) {
    // An item that was never changed has no History yet: nothing to move.
    if (&p == &pairs[1] && !exists(p.old_name))
      continue;
    if (!file_writeable(p.old_name.c_str())) {
      reason(true, "Unable to write old file - %s\n", p.old_name.c_str());
      return -1;
    }
    // An existing target is refused, as when the same name was already removed within the same
    // second; a rename would replace that older copy.
    if (exists(p.new_name) || !file_writeable(p.new_name.c_str())) {
      reason(true, "Unable to write new file - %s\n", p.new_name.c_str());
      return -1;
    }
  }

  removal_undo undo;
  undo.group = group;
  create_log_file();
  const std::string archive_dir = G + "/Archive";
  const std::string dest = D + "/Archive/SCCS/" + item + "." + T;
  const std::string base_dir = F.empty() ? "." : F;
  if (!branch) {
    int r = store_move("mv", group, archive_dir.c_str(), base_dir.c_str(), dest.c_str(), last.c_str());
    if (r != 0) {
      reason(false, "Unable move Vcs file - %s\nPlease see server log file %s for details.", name, log_filename());
      return r;
    }
    // Recorded only for a move; put_archive_back needs it to find the way back.
    undo.archive_from = archive_dir + "/SCCS/" + item;
  } else {
    // For a branch the archive is copied, under the name that filename_proper derives, and the
    // original stays where it is.
    std::vector<char> proper(last.size() + 1);
    filename_proper(last.c_str(), proper.data());
    int r = store_move("cp", group, archive_dir.c_str(), base_dir.c_str(), dest.c_str(), proper.data());
    if (r != 0) {
      reason(false, "Unable copy Vcs file - %s\nPlease see server log file %s for details.", name, log_filename());
      return r;
    }
    undo.archive_copied = true;
  }
  undo.archive_to = dest;
  // The log is deleted only on success, because the error texts above send the reader to it.
  unlink(log_filename());

  if (binary) {
    const std::string old_dir = F.empty() ? G + "/Archive/BINARY" : G + "/Archive/BINARY/" + F;
    const std::string new_dir = F.empty() ? D + "/Archive/BINARY/" : D + "/Archive/BINARY/" + F + "/";
    // The renames made here are added to the undo list, so a later failure takes the binary copies
    // back too.
    move_binary_files(last.c_str(), old_dir.c_str(), new_dir.c_str(), when, branch, &undo.renamed);
  }

  if (files) {
    char *was_group = nullptr, *was_name = nullptr;
    // The old place must be read before rename_id changes it; otherwise the undo could not restore
    // the id.
    bool known = get_file_id_info(id, &was_group, &was_name) == 0;
    const std::string to_group = std::string(group) + "/" + Delete_dir;
    const std::string to_name = item + "." + T;
    int r = rename_id(id, to_group.c_str(), to_name.c_str(), 0);
    if (r != 0) {
      free(was_group);
      free(was_name);
      reason(true, "ERROR renaming file id.\n");
      undo.run();
      return r;
    }
    if (known) {
      undo.id = id;
      undo.id_group = was_group;
      undo.id_name = was_name;
    }
    free(was_group);
    free(was_name);
  }

  // Renames one file and records it. On failure it runs the whole undo itself, so callers need
  // only return; the failed pair is not yet in the list.
  auto move = [&](const std::string &from, const std::string &to) {
    if (qn_rename(from.c_str(), to.c_str(), QN_MODE_LOCAL) != 0) {
      eprintf("remove_from_db() - Error renaming %s to %s\n", from.c_str(), to.c_str());
      reason(false, "Error renaming %s to %s\n", from.c_str(), to.c_str());
      undo.run();
      return false;
    }
    undo.renamed.emplace_back(from, to);
    return true;
  };
  for (const remove_pair &p : pairs)
    if (exists(p.old_name) && !move(p.old_name, p.new_name))
      return -1;
  if (issues) {
    // The time goes after the pane number: "a.1" becomes "a.1.1700000000".
    const std::string panes[][2] = {
        {G + "/Latest/" + item + ".1", D + "/Latest/" + item + ".1." + T},
        {G + "/Latest/" + item + ".2", D + "/Latest/" + item + ".2." + T},
        {G + "/Activity/" + item, D + "/Activity/" + item + "." + T},
    };
    for (const auto &p : panes)
      if (exists(p[0]) && !move(p[0], p[1]))
        return -1;
  }
  return 0;
}

int remove_folder_from_db(const char *group, const char *folder)
{
  // Old copies of files replaced in the folder must be gone before it is
  // found empty and removed.
  finish_removals();
  create_log_file();
  const std::string G = std::string(qn_domain_dir()) + "/" + group;
  const std::string info = G + "/Info/" + folder, history = G + "/History/" + folder,
                    binary = G + "/Archive/BINARY/" + folder;
  struct qn_direct **list = nullptr;
  int n = qn_scandir(info.c_str(), &list, dir_select_no_dots, nullptr, QN_MODE_LOCAL);
  if (n >= 0)
    free_qn_scandir(n, list);
  if (n > 0) {
    reason(true, "Remove dir error see file %s for more information\n", log_filename());
    if (FILE *log = fopen(log_filename(), "a")) {
      fprintf(log, "Unable to remove folder %s\n", folder);
      fprintf(log, "Folder is not empty\n");
      fclose(log);
    }
    return -1;
  }
  const std::string archive = G + "/Archive";
  // The tool goes first: if it refuses, the Info, History and binary directories are still
  // untouched.
  int r = vcs_rmdir(group, archive.c_str(), folder);
  if (r != 0) {
    eperror("Vcs remove dir");
    reason(true, "Remove dir error see file %s for more information\n", log_filename());
    return r;
  }
  unlink(log_filename());
  dprintf("Remove folder %s\n", info.c_str());
  // rmdir takes only empty directories, so one that still holds entries is left as it is.
  rmdir(info.c_str());
  rmdir(history.c_str());
  dprintf("Remove binary %s\n", binary.c_str());
  rmdir(binary.c_str());
  return 0;
}
