// The walk of a directory tree into a list of its entries.
#include "qn_dir_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"

namespace {

qn_dir_list_t *empty_entry()
{
  return static_cast<qn_dir_list_t *>(qn_calloc(1, sizeof(qn_dir_list_t)));
}

// The directories from the top down to the one being walked.
using walk_path = std::vector<std::pair<dev_t, ino_t>>;

// Fills *end (the list's empty end entry) and the ones it appends with the
// entries below top/sub, and leaves *end at the new end. The number of
// entries, or -1 (errno set) when top/sub cannot be opened.
int dir_tree(const std::string &top, const std::string &sub, qn_dir_list_t **end, walk_path &path, int mode)
{
  std::string dir = sub.empty() ? top : top + "/" + sub;
  qn_DIR *d = qn_opendir(dir.c_str(), mode);
  if (d == nullptr)
    return -1;
  // The entries are looked at from their directory: a walk of a large
  // tree does not look up every entry's whole path again.
  const int at = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat self;
  const bool on_path = (at >= 0 ? fstat(at, &self) : stat(dir.c_str(), &self)) == 0;
  if (on_path)
    path.emplace_back(self.st_dev, self.st_ino);
  int count = 0;
  while (struct qn_dirent *e = qn_readdir(d, mode)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
      continue;
    std::string full = dir + "/" + e->d_name;
    struct stat st;
    if ((at >= 0 ? fstatat(at, e->d_name, &st, 0) : stat(full.c_str(), &st)) != 0)
      continue;
    std::string name = sub.empty() ? std::string(e->d_name) : sub + "/" + e->d_name;
    qn_dir_list_t *entry = *end;
    entry->is_dir = S_ISDIR(st.st_mode) ? 1 : 0;
    entry->st_mode = st.st_mode;
    entry->d_name = qn_strdup(name.c_str());
    entry->next = empty_entry();
    *end = entry->next;
    count++;
    if (!entry->is_dir)
      continue;
    bool loop = false;
    for (const auto &p : path)
      if (p.first == st.st_dev && p.second == st.st_ino)
        loop = true;
    if (loop) {
      eprintf("get_dir_tree(): '%s' leads back into its own path; not entered\n", full.c_str());
      continue;
    }
    int below = dir_tree(top, name, end, path, mode);
    if (below > 0)
      count += below;
  }
  qn_closedir(d, mode);
  if (at >= 0)
    close(at);
  if (on_path)
    path.pop_back();
  return count;
}

} // namespace

int get_dir_tree(const char *directory, qn_dir_list_t **list, int mode)
{
  free_dir_list(*list);
  *list = empty_entry();
  std::string top = directory != nullptr ? directory : "";
  while (top.size() > 1 && top.back() == '/')
    top.pop_back();
  qn_dir_list_t *end = *list;
  walk_path path;
  int count = dir_tree(top, "", &end, path, mode);
  if (count < 0 && errno == ENOENT)
    return 0;
  return count;
}

void free_dir_list(qn_dir_list_t *list)
{
  while (list != nullptr) {
    qn_dir_list_t *next = list->next;
    free(list->d_name);
    free(list);
    list = next;
  }
}
