// A group's items as one summary array: the load from the Info tree and the
// write back.
#include "qn_summary_array.h"

#include <cstdlib>
#include <vector>

#include "attr_kinds.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dir_tree.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_info_file.h"

int qn_read_file_summary_array(attr_desc_t **attr, file_summary_t ***array, int *count)
{
  // The old items are released by attr, so it must still describe the array passed in.
  if (*array != nullptr)
    qn_free_summary_array(attr, *array);
  *array = nullptr;
  *count = 0;
  const int num_attr = attr_desc_count(attr);
  list_attr_desc_t *states = attr_state_list(attr);
  const char *group = qn_group_name();
  // Directories are kept only in a file group, and names starting with a dot are dropped only in
  // an issues group.
  const bool files = is_file_group(group) != 0, issues = is_issues_group(group) != 0;

  qn_dir_list_t *walk = nullptr;
  int n = get_dir_tree(qn_info_dir(), &walk, get_client_mode());
  if (n < 0) {
    eprintf("%s Problems reading ", "qn_read_file_summary_array(): ");
    eprintf("'%s'\n", qn_info_dir());
    // The walk may have produced a partial list before failing; the caller is left with a null
    // array and a count of 0.
    free_dir_list(walk);
    return 1;
  }
  // An empty tree is no error: the code below then returns a vector holding just its NULL.
  if (n == 0)
    dprintf("%s No files yet?\n", "qn_read_file_summary_array(): ");
  std::vector<file_summary_t *> kept;
  for (const qn_dir_list_t *e = walk; e != nullptr && e->d_name != nullptr; e = e->next) {
    if (!files && e->is_dir)
      continue;
    if (issues && e->d_name[0] == '.')
      continue;
    // A crash while an Info file was being replaced leaves its copy beside it.
    if (!e->is_dir && qn_is_replace_temp(e->d_name)) {
      eprintf("qn_read_file_summary_array(): skipping '%s' in group '%s': an unfinished copy of an Info file\n",
              e->d_name, group);
      continue;
    }
    // Zeroed fields let qn_free_summary_item release the item even when the read stops halfway.
    auto *item = static_cast<file_summary_t *>(qn_calloc(1, sizeof(file_summary_t)));
    item->filename = qn_strdup(e->d_name);
    item->sortname = sortname(item->filename);
    item->is_dir = static_cast<qn_boolean_t>(e->is_dir);
    item->level = dir_level(item->filename);
    item->expand_keywords = 1;
    // One unreadable Info file costs only its own item; the load goes on and still returns 0.
    if (qn_read_walked_file_info(states, attr, num_attr, item, e->st_mode) != 0) {
      eprintf("qn_read_file_summary_array(): skipping '%s' in group '%s': its Info file could not be read\n",
              e->d_name, group);
      qn_free_summary_item(attr, item);
      continue;
    }
    // Marked ORIGINAL here and sorted by key below, the array meets what sum_merge_known expects
    // of a held array.
    item->merge_result = ORIGINAL;
    kept.push_back(item);
  }
  free_dir_list(walk);
  // The extra zeroed slot is the terminator.
  auto **out = static_cast<file_summary_t **>(qn_calloc(static_cast<int>(kept.size()) + 1, sizeof(file_summary_t *)));
  for (size_t i = 0; i < kept.size(); i++)
    out[i] = kept[i];
  if (kept.size() > 1)
    qsort(out, kept.size(), sizeof(file_summary_t *), qn_sum_cmp);
  *array = out;
  *count = static_cast<int>(kept.size());
  return 0;
}

// A null array writes nothing and gives 0. After a failure the Info files written before it stay
// as written.
int qn_write_file_summary_array(attr_desc_t **attr, file_summary_t **array)
{
  const int num_attr = attr_desc_count(attr);
  list_attr_desc_t *states = attr_state_list(attr);
  for (int i = 0; array != nullptr && array[i] != nullptr; i++) {
    if (array[i]->is_dir)
      continue;
    int ret = qn_write_file_info(states, attr, num_attr, array[i], nullptr);
    if (ret != 0) {
      eprintf("qn_write_file_summary_array: Apparently some");
      eprintf(" sort of problem writing array[%d]\n", i);
      return ret;
    }
  }
  return 0;
}
