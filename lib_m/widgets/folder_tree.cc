// The open states of a flat, depth-first item list.
#include "folder_tree.h"

namespace {

// The shared gate for the operations that need a folder: a null result covers a bad index, a null
// entry and a plain file alike, so callers simply return with nothing changed.
file_summary_t *folder_at(int index, file_summary_t **array, int count)
{
  if (array == nullptr || index < 0 || index >= count)
    return nullptr;
  file_summary_t *it = array[index];
  return it != nullptr && it->is_dir ? it : nullptr;
}

// One past the folder's subtree: the next entry no deeper than the folder
// (an entry shallower than it ends the subtree as well as one beside it).
int subtree_end(int index, file_summary_t **array, int count)
{
  const int level = array[index]->level;
  int end = index + 1;
  // A null entry also ends the run. With levels 0 1 2 1 0 and index 0 the result is 4, the
  // position of the second top-level entry.
  while (end < count && array[end] != nullptr && array[end]->level > level)
    end++;
  return end;
}

} // namespace

void toggle_folder_state(int index, file_summary_t **array, int count)
{
  file_summary_t *folder = folder_at(index, array, count);
  if (folder == nullptr)
    return;
  const int end = subtree_end(index, array, count);
  if (folder->open == 1) {
    folder->open = 2;
    for (int i = index + 1; i < end; i++)
      array[i]->open = 0;
    return;
  }
  folder->open = 1;
  // Level alone decides here. Below a folder at level 1, entries at level 2 get 2 and those at
  // level 3 or deeper get 0.
  for (int i = index + 1; i < end; i++)
    array[i]->open = array[i]->level == folder->level + 1 ? 2 : 0;
}

void open_all_folders(int index, file_summary_t **array, int count)
{
  if (array == nullptr)
    return;
  // This case must come before folder_at, which refuses a negative index.
  if (index < 0) {
    for (int i = 0; i < count && array[i] != nullptr; i++)
      array[i]->open = 1;
    return;
  }
  if (folder_at(index, array, count) == nullptr)
    return;
  const int end = subtree_end(index, array, count);
  for (int i = index; i < end; i++)
    array[i]->open = 1;
}

void re_open_folder(int index, file_summary_t **array, int count)
{
  file_summary_t *folder = folder_at(index, array, count);
  if (folder == nullptr || folder->open == 0)
    return;
  folder->open = 1;
  const int end = subtree_end(index, array, count);
  // Only hidden children change, so a subfolder already open at 1 stays open.
  for (int i = index + 1; i < end; i++)
    if (array[i]->level == folder->level + 1 && array[i]->open == 0)
      array[i]->open = 2;
}

void close_all_folders(file_summary_t **array, int count)
{
  if (array == nullptr)
    return;
  for (int i = 0; i < count && array[i] != nullptr; i++) {
    file_summary_t *it = array[i];
    if (it->level == 0)
      it->open = it->is_dir ? 2 : 1;
    else
      it->open = 0;
  }
}
