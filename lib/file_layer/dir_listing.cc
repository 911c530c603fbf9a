// The order and group selection of directory listings.
#include "dir_listing.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "qn_diag.h"

namespace {

// no_chafe is given only the entry, so the directory reaches it through here.
std::string Chafe_dir;

} // namespace

int my_alphasort(const void *a, const void *b)
{
  const qn_direct *x = *static_cast<const qn_direct *const *>(a);
  const qn_direct *y = *static_cast<const qn_direct *const *>(b);
  // '+' comes before letters and digits in byte order, so strcmp alone would put +a ahead of b;
  // this test puts it after.
  bool px = x->d_name[0] == '+', py = y->d_name[0] == '+';
  if (px != py)
    return px ? 1 : -1;
  return strcmp(x->d_name, y->d_name);
}

void set_chafe_dir(const char *dir)
{
  Chafe_dir = dir != nullptr ? dir : "";
}

int no_chafe(const struct qn_direct *entry)
{
  if (entry->d_name[0] == '.')
    return 0;
  std::string path = Chafe_dir + "/" + entry->d_name;
  struct stat st;
  // stat follows links, so a link to a directory counts as a directory.
  if (stat(path.c_str(), &st) != 0) {
    eprintf("STAT ERROR IN no_chafe() on: %s\n", entry->d_name);
    return 0;
  }
  return S_ISDIR(st.st_mode) ? 1 : 0;
}
