// The server's reading and writing of Info files: one key line after another,
// fields separated by tabs, ended by the terminator line. Only what the load
// and the item queries need: the keys and attribute values, no repairs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "info_file_link.h"
#include "qn_attr_desc.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_time.h"

namespace {

// Matched as a prefix, so anything after it on the line is ignored. A file without it is read to
// its end.
const char Terminator[] = "#=#=#=#=#=#=#=#=#=#";

std::string info_path(const file_summary_t *item)
{
  return std::string(qn_info_dir()) + "/" + item->filename;
}

// Returns exactly three fields, padded with empty strings, so callers may index 0 to 2 unchecked.
// A run of tabs counts as one separator, which lets the writer align columns:
// "FILE_ID\t\t000000042" gives "FILE_ID", "000000042" and "".
std::vector<std::string> split_tabs(const std::string &line)
{
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size() && out.size() < 3) {
    size_t j = line.find('\t', i);
    // The third field takes the rest of the line with its tabs, so an attribute value "a\tb" comes
    // back whole.
    if (out.size() == 2 || j == std::string::npos)
      j = line.size();
    out.push_back(line.substr(i, j - i));
    i = j;
    while (i < line.size() && line[i] == '\t')
      i++;
  }
  while (out.size() < 3)
    out.push_back("");
  return out;
}

// Index of the first choice with this name. A null list, a null entry or an unknown name matches
// nothing, and callers then leave the item as it was.
int choice_index(const list_attr_desc_t *l, const std::string &name)
{
  for (int i = 0; l != nullptr && i < l->num_choices; i++)
    if (l->choice_string[i] != nullptr && name == l->choice_string[i])
      return i;
  return -1;
}

// Stores one ATTRIBUTE line in the slot of the first description with that label. Obsoleted and
// unknown labels are passed over silently, so they do not make the reader reject the file.
// item->attr_val must already hold num_attr entries.
void set_attr(attr_desc_t **attr, int num_attr, file_summary_t *item, const std::string &label,
              const std::string &value)
{
  if (is_obsoleted_attr(label.c_str()))
    return;
  for (int i = 0; i < num_attr; i++) {
    attr_desc_t *d = attr[i];
    if (d->label == nullptr || label != d->label)
      continue;
    attr_val_t &v = item->attr_val[i];
    switch (d->type) {
    case ONE_OF_MANY:
    case ONE_OF_MANY_STACK:
    case ONE_OF_MANY_LIST: {
      int idx = choice_index(d->l_info, value);
      if (idx >= 0)
        v.oom_index = static_cast<short>(idx);
      break;
    }
    case X_OF_MANY:
    case X_OF_MANY_LIST: {
      std::string rest = value;
      // strtok_r writes into its input, hence the private copy. Commas and spaces both separate:
      // "red, blue" marks the choices "red" and "blue". Marks are only added here, none is
      // cleared.
      char *buf = qn_strdup(rest.c_str());
      char *save = nullptr;
      for (char *t = strtok_r(buf, ", ", &save); t != nullptr; t = strtok_r(nullptr, ", ", &save)) {
        int idx = choice_index(d->l_info, t);
        if (idx >= 0 && v.xom_selected != nullptr)
          v.xom_selected[idx] = 1;
      }
      free(buf);
      break;
    }
    case CHECK_BOX:
      v.checked = static_cast<qn_boolean_t>(atoi(value.c_str()) != 0);
      break;
    case TIME_STAMP:
      // An empty value becomes -1, which keeps "not set" apart from time 0.
      v.time_stamp = value.empty() ? -1 : static_cast<time_t>(atoll(value.c_str()));
      break;
    case TEXT_FIELD:
    case TEXT:
    case LABEL:
    case TEXT_PANE:
      // Frees the empty string from the allocation or the value of an earlier line, so the last of
      // several lines with one label wins.
      free(v.text_string);
      v.text_string = qn_strdup(value.c_str());
      break;
    default:
      break;
    }
    return;
  }
}

} // namespace

// Fills the item from its Info file, or from override_filename when given. Returns 0, or 1 after a
// message. Fields are stored as lines are read, so after a failure the item may be partly filled.
int qn_read_file_info(list_attr_desc_t *state_info, attr_desc_t **attr, int num_attr, file_summary_t *item,
                      const char *override_filename)
{
  std::string path = override_filename != nullptr ? override_filename : info_path(item);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    eprintf("\n%s(): ERROR stating file - '%s'\n", "qn_read_file_info", path.c_str());
    eprintf("This file is being ignored.\n");
    return 1;
  }
  // Packs the execute bits into three: owner 1, group 2, others 4. A file of mode 0750 gives 3,
  // one of 0755 gives 7.
  item->mode = ((st.st_mode & S_IXUSR) ? 1u : 0u) | ((st.st_mode & S_IXGRP) ? 2u : 0u) |
               ((st.st_mode & S_IXOTH) ? 4u : 0u);
  // Done only when the item has no values yet; an item read again keeps its arrays, and attributes
  // the file does not name keep their old values.
  if (num_attr > 0 && item->attr_val == nullptr) {
    item->attr_val = static_cast<attr_val_t *>(qn_calloc(num_attr, sizeof(attr_val_t)));
    for (int i = 0; i < num_attr; i++) {
      attr_desc_t *d = attr[i];
      if (d->type == TEXT_FIELD || d->type == LABEL || d->type == TEXT || d->type == TEXT_PANE)
        item->attr_val[i].text_string = qn_strdup("");
      else if ((d->type == X_OF_MANY || d->type == X_OF_MANY_LIST) && d->l_info != nullptr)
        item->attr_val[i].xom_selected = static_cast<qn_boolean_t *>(qn_calloc(d->l_info->num_choices + 1, 1));
    }
  }
  if (state_info != nullptr && item->blessed_version == nullptr)
    item->blessed_version = static_cast<char **>(qn_calloc(state_info->num_choices + 1, sizeof(char *)));
  // Stands when no LAST_MODIFIED line follows, and for directories, whose contents are not read.
  item->last_modified_sec = 1;
  // A directory has no key lines to parse. It returns here with an empty version, before the check
  // below that would refuse one.
  if (item->is_dir) {
    item->latest_version = qn_strdup("");
    set_ft_index(item, attr);
    return 0;
  }
  char *text = nullptr;
  int ret = qn_file_read(path.c_str(), &text, 0, QN_MODE_LOCAL);
  if (ret != 0 || text == nullptr) {
    free(text);
    if (ret == 0)
      eprintf("\n%s(): WARNING - The file '%s' is of zero length.\n", "qn_read_file_info", path.c_str());
    else
      eprintf("\n%s(): %s'%s'\n", "qn_read_file_info", "ERROR - unable to open", path.c_str());
    eprintf("This file is being ignored.\n");
    return 1;
  }
  std::string all = text;
  free(text);
  size_t pos = 0;
  int result = 0;
  while (pos < all.size() && result == 0) {
    size_t nl = all.find('\n', pos);
    // A last line without a newline still counts: nl becomes the size, and pos, one past it, ends
    // the loop.
    if (nl == std::string::npos)
      nl = all.size();
    std::string line = all.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.empty())
      continue;
    if (line[0] == '#') {
      if (line.compare(0, sizeof Terminator - 1, Terminator) == 0)
        break;
      continue;
    }
    std::vector<std::string> f = split_tabs(line);
    const std::string &key = f[0];
    // Converted before the key is known; branches that take text ignore it. atoll reads base ten,
    // so the zero-padded id 000000042 is 42.
    long long num = atoll(f[1].c_str());
    if (key == "LATEST_VERSION") {
      free(item->latest_version);
      item->latest_version = qn_strdup(f[1].c_str());
    } else if (key == "LAST_MODIFIED") {
      item->last_modified_sec = static_cast<time_t>(num);
      // The line carries whole seconds only, so the increment starts again at 0.
      item->last_modified_inc = 0;
    } else if (key == "TIME_CHECKED_IN") {
      item->time_checked_in = static_cast<time_t>(num);
    } else if (key == "CHECKSUM") {
      item->checksum = static_cast<unsigned>(num);
    } else if (key == "FILE_ID") {
      item->id = static_cast<int>(num);
    } else if (key == "NUM_BRANCHES") {
      item->num_branches = static_cast<short>(num);
    } else if (key == "NUM_FILEATTACH") {
      item->numFileAttach = static_cast<short>(num);
    } else if (key == "IS_A_BRANCH") {
      item->is_a_branch = num != 0;
    } else if (key == "IS_TERMINATED") {
      item->is_terminated = num != 0;
    } else if (key == "CHECKED_OUT") {
      item->checked_out = num != 0;
    } else if (key == "BINARY") {
      item->is_binary = num != 0;
    } else if (key == "EXPAND_KEYWORDS") {
      item->expand_keywords = num != 0;
    } else if (key == "OWNER") {
      free(item->owner);
      item->owner = qn_strdup(f[1].c_str());
    } else if (key == "NUM_STATES") {
    } else if (key == "STATE") {
      // The slot follows the state's place in state_info, not the order of lines. num_states
      // becomes the highest slot used plus one: a lone line for the third state gives 3. The count
      // on the NUM_STATES line is not used.
      int idx = choice_index(state_info, f[1]);
      if (idx >= 0 && item->blessed_version != nullptr) {
        free(item->blessed_version[idx]);
        item->blessed_version[idx] = qn_strdup(f[2].c_str());
        if (item->num_states < idx + 1)
          item->num_states = static_cast<short>(idx + 1);
      }
    } else if (key == "ATTRIBUTE") {
      set_attr(attr, num_attr, item, f[1], f[2]);
    } else {
      // Unlike an unknown attribute label, an unknown key rejects the whole file.
      eprintf("\n%s(): Bad token in info ", "qn_read_file_info");
      eprintf("file '%s' in group %s... '%s'\n", item->filename, qn_group_name(), key.c_str());
      eprintf("This file is being ignored.\n");
      result = 1;
    }
  }
  if (result != 0)
    return 1;
  if (item->latest_version == nullptr || item->latest_version[0] == '\0') {
    eprintf("\n%s(): No version setting in info ", "qn_read_file_info");
    eprintf("for file '%s' in group %s \n", item->filename, qn_group_name());
    eprintf("This file is being ignored.\n");
    return 1;
  }
  // Comes after the loop, so that the attribute values are in place when it is called.
  set_ft_index(item, attr);
  return 0;
}

// Writes the item as key lines. A given alternate_fp receives them directly and stays open for the
// caller; otherwise they go to a ".new" file that replaces the Info file at the end.
int qn_write_file_info(list_attr_desc_t *state_info, attr_desc_t **attr, int num_attr, file_summary_t *item,
                       FILE *alternate_fp)
{
  std::string path = info_path(item);
  std::string tmp = path + ".new";
  FILE *fp = alternate_fp != nullptr ? alternate_fp : fopen(tmp.c_str(), "w");
  if (fp == nullptr) {
    eprintf("%s %s '%s'\n", "qn_write_file_info(): ", "ERROR - unable to open", path.c_str());
    return 1;
  }
  fprintf(fp, "LATEST_VERSION\t%s\n", item->latest_version ? item->latest_version : "");
  // The time string is for human readers; the reader takes only the number before it.
  fprintf(fp, "LAST_MODIFIED\t%lld\t%s\n", static_cast<long long>(item->last_modified_sec),
          qn_timestring(item->last_modified_sec));
  fprintf(fp, "TIME_CHECKED_IN\t%lld\t%s\n", static_cast<long long>(item->time_checked_in),
          qn_timestring(item->time_checked_in));
  fprintf(fp, "CHECKSUM\t%u\n", item->checksum);
  fprintf(fp, "FILE_ID\t\t%09d\n", item->id);
  fprintf(fp, "IS_A_BRANCH\t%d\n", item->is_a_branch);
  fprintf(fp, "IS_TERMINATED\t%d\n", item->is_terminated);
  fprintf(fp, "CHECKED_OUT\t%d\n", item->checked_out);
  fprintf(fp, "BINARY\t\t%d\n", item->is_binary);
  if (item->checked_out)
    fprintf(fp, "OWNER\t\t%s\n", item->owner ? item->owner : "");
  fprintf(fp, "NUM_BRANCHES\t%d\n", item->num_branches);
  fprintf(fp, "NUM_STATES\t%d\n", item->num_states);
  fprintf(fp, "EXPAND_KEYWORDS\t%d\n", item->expand_keywords);
  // Bounded by both counts, since num_states comes from the item and the names from state_info. A
  // state without a version gets an empty field, which reads back as "".
  for (int i = 0; state_info != nullptr && item->blessed_version != nullptr && i < item->num_states &&
                  i < state_info->num_choices;
       i++)
    fprintf(fp, "STATE\t\t%s\t\t%s\n", state_info->choice_string[i],
            item->blessed_version[i] ? item->blessed_version[i] : "");
  for (int i = 0; i < num_attr && item->attr_val != nullptr; i++) {
    attr_desc_t *d = attr[i];
    const attr_val_t &v = item->attr_val[i];
    switch (d->type) {
    case ONE_OF_MANY:
    case ONE_OF_MANY_STACK:
    case ONE_OF_MANY_LIST:
      // An index outside the list has no name to write, so the line is left out.
      if (d->l_info != nullptr && v.oom_index >= 0 && v.oom_index < d->l_info->num_choices)
        fprintf(fp, "ATTRIBUTE\t%s\t\t%s\n", d->label, d->l_info->choice_string[v.oom_index]);
      break;
    case TEXT_FIELD:
      fprintf(fp, "ATTRIBUTE\t%s\t\t%s\n", d->label, v.text_string ? v.text_string : "");
      break;
    case CHECK_BOX:
      fprintf(fp, "ATTRIBUTE\t%s\t\t%d\n", d->label, v.checked);
      break;
    case TIME_STAMP:
      fprintf(fp, "ATTRIBUTE\t%s\t\t%lld\t\n", d->label, static_cast<long long>(v.time_stamp));
      break;
    default:
      break;
    }
  }
  if (alternate_fp != nullptr)
    return 0;
  bool ok = fflush(fp) == 0;
  // fclose stands first so that the stream is closed even when the flush failed.
  ok = fclose(fp) == 0 && ok;
  // The rename comes only after a successful flush and close, so on failure the previous Info file
  // stays in place and just the ".new" file is removed.
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    remove(tmp.c_str());
    eprintf("%s %s '%s'\n", "qn_write_file_info(): ", "ERROR - unable to write", path.c_str());
    return 1;
  }
  return 0;
}
