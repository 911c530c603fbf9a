// Info files: the reader with its repairs, the writer, attribute-value
// files, the attachment count of an issue and the stored mode bits.
#include "qn_info_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "attr_kinds.h"
#include "durable_batch.h"
#include "qn_attr_desc.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_group_kinds.h"
#include "qn_time.h"
#include "table_text.h"

namespace {

// Reader and Counter are bare names whose "()" comes from each format string, while Writer and
// Loader already carry "(): ", so the two kinds cannot be swapped in a message.
const char *const Reader = "qn_read_file_info";
const char *const Writer = "qn_write_file_info(): ";
const char *const Loader = "qn_load_attr_file(): ";
const char *const Counter = "countAssocFileAttachments";
const char *const Unable_to_open = "ERROR - unable to open";

// Its own line: the log writer shows a value's line end as a blank.
void say_ignored()
{
  eprintf("This file is being ignored.\n");
}

// Gives "" when no group is set, because building a std::string from a null pointer is undefined.
std::string group_name()
{
  const char *g = qn_group_name();
  return g != nullptr ? g : "";
}

const char *item_name(const file_summary_t *item)
{
  return item->filename != nullptr ? item->filename : "";
}

std::string info_path(const file_summary_t *item)
{
  return std::string(qn_info_dir()) + "/" + item_name(item);
}

// Frees the old string and stores a heap copy, so a slot must hold null or an allocated string,
// never a literal. A call that passes a char pointer has it copied into a std::string before the
// free.
void replace_text(char **slot, const std::string &text)
{
  free(*slot);
  *slot = qn_strdup(text.c_str());
}

// A value vector with the values an Info file starts from.
attr_val_t *prepared_values(attr_desc_t **attr_desc, int num_attr)
{
  // Null stands for "no attributes"; set_attr_value and info_text both test for it before they
  // index the vector.
  if (num_attr <= 0 || attr_desc == nullptr)
    return nullptr;
  // Zeroed memory already gives the other types their start: a one-of-many attribute is on choice
  // 0, a check box is off and a time stamp is 0.
  auto *v = static_cast<attr_val_t *>(qn_calloc(num_attr, sizeof(attr_val_t)));
  // The descriptor array may end early with a null pointer, so both the count and the null end the
  // loop.
  for (int i = 0; i < num_attr && attr_desc[i] != nullptr; i++) {
    int type = attr_desc[i]->type;
    if (type == TEXT_FIELD || type == TEXT || type == TEXT_PANE)
      v[i].text_string = qn_strdup("");
    else if (type == LABEL)
      v[i].label_string = qn_strdup("");
    else if (attr_is_x_of_many(type))
      v[i].xom_selected = static_cast<qn_boolean_t *>(qn_calloc(attr_num_choices(attr_desc[i]) + 1, sizeof(qn_boolean_t)));
  }
  return v;
}

// Sets the value of the attribute labelled label, as an ATTRIBUTE line
// gives it. Unknown labels and choices are reported; nothing stops.
void set_attr_value(attr_desc_t **attr_desc, int num_attr, file_summary_t *item, const std::string &label,
                    const std::string &value)
{
  const char *who = "disect_attr";
  std::string group = group_name();
  if (attr_desc == nullptr || num_attr <= 0 || item->attr_val == nullptr) {
    eprintf("%s(%s): There SHOULD NOT be any attributes!\n", who, group.c_str());
    return;
  }
  int idx = -1;
  // The first descriptor with the label wins when two share it; descriptors without a label are
  // passed over.
  for (int i = 0; i < num_attr && attr_desc[i] != nullptr; i++)
    if (attr_desc[i]->label != nullptr && label == attr_desc[i]->label) {
      idx = i;
      break;
    }
  if (idx < 0) {
    eprintf("%s(%s): %s - Bogus attr name: '%s'\n", who, group.c_str(), item_name(item), label.c_str());
    return;
  }
  const attr_desc_t *d = attr_desc[idx];
  attr_val_t &v = item->attr_val[idx];
  int type = d->type;
  if (attr_is_one_of_many(type)) {
    // Stores the index of the choice, not its text. A value that matches no choice is reported
    // below and leaves the earlier index in place.
    for (int c = 0; c < attr_num_choices(d); c++)
      if (value == d->l_info->choice_string[c]) {
        v.oom_index = static_cast<short>(c);
        return;
      }
    eprintf("%s(%s): %s - bogus value suggested ", who, group.c_str(), item_name(item));
    eprintf("attr '%s', value '%s'\n", label.c_str(), value.c_str());
  } else if (attr_is_x_of_many(type)) {
    // Only switches choices on, never off, so the result adds to what was already selected. The
    // writer's "red, blue, " gives the pieces "red" and "blue"; its trailing separator adds no
    // empty piece.
    for (std::string_view piece : split_runs(value, ", ")) {
      std::string name(piece);
      bool found = false;
      for (int c = 0; c < attr_num_choices(d) && !found; c++)
        if (name == d->l_info->choice_string[c]) {
          v.xom_selected[c] = 1;
          found = true;
        }
      if (!found) {
        eprintf("%s(%s): %s - bogus value suggested ", who, group.c_str(), item_name(item));
        eprintf("attr '%s',  value '%s'\n", label.c_str(), name.c_str());
      }
    }
  } else if (type == TEXT_FIELD || type == TEXT || type == TEXT_PANE) {
    replace_text(&v.text_string, value);
  } else if (type == LABEL) {
    replace_text(&v.label_string, value);
  } else if (type == CHECK_BOX) {
    // The number as written: a report filter's 2 means "not tested".
    int n = read_int(value.c_str());
    // Held to 0..255 before the cast: 300 is stored as 255, -4 as 0 and 2 stays 2.
    v.checked = static_cast<qn_boolean_t>(n < 0 ? 0 : n > 255 ? 255 : n);
  } else if (type == TIME_STAMP) {
    // A missing number reads as -1.
    v.time_stamp = value.empty() ? -1 : static_cast<time_t>(read_ll(value.c_str()));
  }
}

// The key lines of a text, split at runs of tabs: key, second and third field.
struct key_line {
  // Since a run of tabs counts as one separator, "STATE", two tabs, "Beta", two tabs, "1.4" gives
  // the key "STATE", second "Beta" and third "1.4". Fields after the third are dropped, such as
  // the readable date behind an ATTRIBUTE line's time stamp.
  std::string key, second, third;
};

// The next run of bytes other than tabs from *at on, and *at past it; ""
// when none is left.
std::string_view next_field(std::string_view line, size_t *at)
{
  size_t start = *at;
  while (start < line.size() && line[start] == '\t')
    start++;
  size_t end = start;
  while (end < line.size() && line[end] != '\t')
    end++;
  *at = end;
  // A view into the caller's line, valid only as long as that text is; split_key_line copies it
  // into its strings.
  return line.substr(start, end - start);
}

// The fields are cut in place: a load reads every line of every Info file.
key_line split_key_line(std::string_view line)
{
  key_line k;
  size_t at = 0;
  // A line of tabs only has no key; it is an unknown key "".
  k.key = next_field(line, &at);
  // The order of these calls matters, as each one starts where the last left at. Once the line is
  // used up the remaining fields come out as "".
  k.second = next_field(line, &at);
  k.third = next_field(line, &at);
  return k;
}

// Dereferences state_info without a test, so the caller rules out null first. Returns -1 for a
// name that is not among the choices.
int state_index(const list_attr_desc_t *state_info, const std::string &name)
{
  for (int i = 0; i < state_info->num_choices; i++)
    if (name == state_info->choice_string[i])
      return i;
  return -1;
}

// The lines of an Info file in their order.
std::string info_text(list_attr_desc_t *state_info, attr_desc_t **attr_desc, int num_attr, const file_summary_t *item)
{
  // Each key written here must also be known to read_info_keys, which gives up on the whole file
  // at the first unknown one.
  std::string group = group_name();
  bool issues = is_issues_group(group.c_str()) != 0;
  bool versions = is_file_group(group.c_str()) != 0;
  std::string out;
  char buf[512];
  // Formats one piece of text and appends it to out; despite its name it adds no line end, so the
  // format must hold one where the line stops.
  auto line = [&](const char *fmt, auto... args) {
    int n = snprintf(buf, sizeof buf, fmt, args...);
    // snprintf returns the length the whole text needs, even when it was cut to fit buf.
    if (n >= 0 && static_cast<size_t>(n) < sizeof buf) {
      out += buf;
    } else {
      // For a text of 600 characters n is 600, so 601 bytes are taken, the last for the
      // terminating zero, and the text is formatted again.
      std::vector<char> big(static_cast<size_t>(n) + 1);
      snprintf(big.data(), big.size(), fmt, args...);
      out += big.data();
    }
  };
  // The reader cuts lines at line ends and fields at tabs, so free text holding either would come
  // back as other lines or fields; such values go through flatten_text first.
  std::string version = flatten_text(item->latest_version);
  line("LATEST_VERSION\t%s\n", version.c_str());
  // Only the number is read back. The time text after it is a third field, which the reader
  // ignores for this key.
  line("LAST_MODIFIED\t%lld\t%s\n", static_cast<long long>(item->last_modified_sec),
       qn_timestring(item->last_modified_sec));
  line("TIME_CHECKED_IN\t%lld\t%s\n", static_cast<long long>(item->time_checked_in),
       qn_timestring(item->time_checked_in));
  line("CHECKSUM\t%u\n", item->checksum);
  // Outside a file group the id is written as 0, whatever the item holds.
  line("FILE_ID\t\t%09d\n", versions ? item->id : 0);
  line("IS_A_BRANCH\t%d\n", item->is_a_branch);
  line("IS_TERMINATED\t%d\n", item->is_terminated);
  line("CHECKED_OUT\t%d\n", item->checked_out);
  line("BINARY\t\t%d\n", item->is_binary);
  // No OWNER line is written for an item that is not checked out, so the reader then leaves the
  // item's owner field untouched.
  if (item->checked_out) {
    std::string owner = flatten_text(item->owner);
    line("OWNER\t\t%s\n", owner.c_str());
  }
  line("NUM_BRANCHES\t%d\n", item->num_branches);
  // The count also bounds the STATE loop below, which indexes both the choices and
  // blessed_version. It is therefore 0 when either is null and is cut to the number of choices.
  int num_states = item->num_states;
  if (state_info == nullptr || item->blessed_version == nullptr)
    num_states = 0;
  else if (num_states > state_info->num_choices)
    num_states = state_info->num_choices;
  // Must equal the number of STATE lines that follow: fill_in_states compares the two and asks for
  // a rewrite when they differ.
  line("NUM_STATES\t%d\n", num_states);
  if (issues)
    line("NUM_FILEATTACH\t%d\n", item->numFileAttach);
  line("EXPAND_KEYWORDS\t%d\n", item->expand_keywords);
  for (int i = 0; i < num_states; i++) {
    std::string text = flatten_text(item->blessed_version[i]);
    line("STATE\t\t%s\t\t%s\n", state_info->choice_string[i], text.c_str());
  }

  for (int i = 0; attr_desc != nullptr && item->attr_val != nullptr && i < num_attr && attr_desc[i] != nullptr; i++) {
    const attr_desc_t *d = attr_desc[i];
    const attr_val_t &v = item->attr_val[i];
    int type = d->type;
    // These types get no ATTRIBUTE line, so after a read their values are the ones prepared_values
    // gave them.
    if (type == STATE || type == LABEL || type == TEXT_PANE || type == STATE_TEXT || type == BINARY)
      continue;
    // Leaves the line open after the label. Every branch below has to finish it with a line end,
    // or the next attribute would run into this one.
    line("ATTRIBUTE\t%s\t\t", d->label);
    if (attr_is_one_of_many(type)) {
      int c = v.oom_index;
      // An index outside the choices is written as an empty value instead of reading past the
      // array.
      line("%s\n", c >= 0 && c < attr_num_choices(d) ? d->l_info->choice_string[c] : "");
    } else if (attr_is_x_of_many(type)) {
      for (int c = 0; c < attr_num_choices(d); c++)
        if (v.xom_selected != nullptr && v.xom_selected[c])
          line("%s, ", d->l_info->choice_string[c]);
      out += "\n";
    } else if (type == TEXT_FIELD || type == TEXT) {
      std::string text = flatten_text(v.text_string);
      out += text + "\n";
    } else if (type == CHECK_BOX) {
      line("%d\n", v.checked);
    } else if (type == TIME_STAMP) {
      std::string shown;
      // A time of 0 or below is written without a date text: -1 gives "-1", a tab and nothing
      // more. The number alone is what the reader takes.
      if (v.time_stamp > 0) {
        // The formatted text is owned here, hence the free once flatten_text has made its result.
        char *t = qn_fmt_time(v.time_stamp, d->time_info != nullptr ? d->time_info->fmt : "%m/%d/%Y %T");
        shown = flatten_text(t);
        free(t);
      }
      line("%lld\t%s\n", static_cast<long long>(v.time_stamp), shown.c_str());
    } else {
      out += "\n";
    }
  }
  return out;
}

// Gives the new file beside an Info file the read and write bits of the
// file being replaced (its own when there was none) and the item's execute
// bits.
void set_info_mode(const std::string &path, const std::string &tmp, unsigned int stored_mode, int mode)
{
  struct qn_stat st;
  // The mode parameter is the client mode that the qn_ calls take, not permission bits. The bit
  // values are asked for per mode, and rw collects the six read and write bits.
  mode_t rw = qn_S_IRUSR(mode) | qn_S_IWUSR(mode) | qn_S_IRGRP(mode) | qn_S_IWGRP(mode) | qn_S_IROTH(mode) |
              qn_S_IWOTH(mode);
  // The old file is asked first and the new one only if that fails. With the usual Unix values, an
  // old file of 0640 and a stored mode of 1 give 0640 | 0100 = 0740.
  if (qn_stat(path.c_str(), &st, mode) == 0 || qn_stat(tmp.c_str(), &st, mode) == 0)
    qn_chmod(tmp.c_str(), (st.st_mode & rw) | qn_convert_mode(stored_mode, mode), mode);
}

// Replaces the file whole: the lines go into a new file beside it, which
// gets its permission bits and is then renamed over the old one, so a reader
// or a crash sees the old file or the new one, never a part.
int replace_file(const std::string &path, const std::string &text, unsigned int stored_mode, int mode)
{
  std::string tmp;
  FILE *fp = nullptr;
  // Each attempt number goes into the temporary name, so a leftover or another writer's file costs
  // one try out of 100 and does not end the write.
  for (int attempt = 0; attempt < 100 && fp == nullptr; attempt++) {
    tmp = qn_replace_temp_name(path, attempt);
    // The "x" makes the open fail when the name exists, so a temporary file that someone else is
    // still writing is not truncated.
    fp = qn_fopen(tmp.c_str(), "wx", mode);
    struct qn_stat taken;
    if (fp == nullptr && qn_stat(tmp.c_str(), &taken, mode) != 0)
      break; // not a name clash: the directory refuses it
  }
  if (fp == nullptr) {
    eprintf("%s %s '%s'\n", Writer, Unable_to_open, path.c_str());
    return 1;
  }
  bool ok = qn_fwrite(text.data(), 1, text.size(), fp, mode) == text.size();
  // The call stands left of && ok in this and the following steps so that it runs even after an
  // earlier failure; the other way round, a short write would leave the stream unclosed.
  ok = fflush(fp) == 0 && ok;
  // fileno and fsync need a real local stream. The bytes must reach the disk before the rename, or
  // a crash could leave the new name on an empty or partial file.
  if (mode == QN_MODE_LOCAL)
    ok = fsync(fileno(fp)) == 0 && ok;
  ok = qn_fclose(fp, mode) == 0 && ok;

  // Done before the rename, so the file does not appear under its real name with the bits it was
  // created with.
  set_info_mode(path, tmp, stored_mode, mode);

  // After a failed write the rename is not tried. The old file stays as it was, and the temporary
  // one is removed.
  if (!ok || qn_rename(tmp.c_str(), path.c_str(), mode) != 0) {
    eperror(path.c_str());
    eprintf("%s %s '%s'\n", Writer, "ERROR - unable to write", path.c_str());
    qn_remove(tmp.c_str(), mode);
    return 1;
  }
  return 0;
}

// The attachment list of an issue.
std::string manifest_path(const file_summary_t *item)
{
  return std::string(qn_attach_dir(group_name().c_str())) + "/" + item_name(item) + "/qnAttachManifest";
}

} // namespace

// ---------------------------------------------------------------- mode bits

unsigned int qn_make_mode(mode_t mode, int remote)
{
  // Packs the execute bits into 1 for owner, 2 for group and 4 for others, so the stored number
  // does not depend on the host's own bit values. With the usual values 0755 gives 7 and 0710
  // gives 3.
  unsigned int m = 0;
  if (mode & qn_S_IXUSR(remote))
    m |= 1;
  if (mode & qn_S_IXGRP(remote))
    m |= 2;
  if (mode & qn_S_IXOTH(remote))
    m |= 4;
  return m;
}

// Inverse of qn_make_mode for the three execute bits; any other bit of the stored number is
// ignored.
mode_t qn_convert_mode(unsigned int mode, int remote)
{
  mode_t m = 0;
  if (mode & 1)
    m |= qn_S_IXUSR(remote);
  if (mode & 2)
    m |= qn_S_IXGRP(remote);
  if (mode & 4)
    m |= qn_S_IXOTH(remote);
  return m;
}

// Keeps the execute bits in the low three places and puts read, then write, for owner, group and
// others above them. For 0644 that is 8 + 16 + 32 for reading and 64 for the owner's writing, 120
// in all.
unsigned int qn_make_mode_all(mode_t mode, int remote)
{
  unsigned int m = qn_make_mode(mode, remote);
  const int bits[] = {qn_S_IRUSR(remote), qn_S_IRGRP(remote), qn_S_IROTH(remote),
                      qn_S_IWUSR(remote), qn_S_IWGRP(remote), qn_S_IWOTH(remote)};
  // The place in the array fixes the stored bit, so the order must stay the same as in
  // qn_convert_mode_all; changing it would alter the meaning of numbers already stored.
  for (int i = 0; i < 6; i++)
    if (mode & bits[i])
      m |= 8u << i;
  return m;
}

// Undoes qn_make_mode_all: 120 turns back into 0644 with the usual Unix values.
mode_t qn_convert_mode_all(unsigned int mode, int remote)
{
  mode_t m = qn_convert_mode(mode, remote);
  const int bits[] = {qn_S_IRUSR(remote), qn_S_IRGRP(remote), qn_S_IROTH(remote),
                      qn_S_IWUSR(remote), qn_S_IWGRP(remote), qn_S_IWOTH(remote)};
  for (int i = 0; i < 6; i++)
    if (mode & (8u << i))
      m |= static_cast<mode_t>(bits[i]);
  return m;
}

// ---------------------------------------------------------------- attachments

int countAssocFileAttachments(file_summary_t *item)
{
  dprintf("%s() \n", Counter);
  if (item == nullptr || item->is_dir)
    return 0;
  int mode = get_client_mode();
  std::string path = manifest_path(item);
  struct qn_stat st;
  // An issue without a manifest simply has no attachments, so this is only a debug message, unlike
  // the unreadable and empty files below.
  if (qn_stat(path.c_str(), &st, mode) != 0) {
    dprintf("\n%s(): INFO No such file - '%s'\n", Counter, path.c_str());
    return 0;
  }
  std::string text;
  // A manifest that cannot be read counts as 0 too; the caller cannot tell this from an issue
  // without attachments except by the message.
  if (read_whole_file(path.c_str(), text, mode, false) != WHOLE_FILE_READ) {
    eprintf("\n%s(): %s'%s'\n", Counter, Unable_to_open, path.c_str());
    say_ignored();
    return 0;
  }
  if (text.empty()) {
    eprintf("\n%s(): WARNING - The file '%s' is of zero length.\n", Counter, path.c_str());
    say_ignored();
    return 0;
  }
  // Lines of any length; one that begins with '#' or a blank (an empty line
  // too) describes no attachment.
  int count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    // A last line without a line end still counts, as the end of the text closes it.
    size_t end = text.find('\n', pos);
    if (end == std::string::npos)
      end = text.size();
    // An empty line is given a line end as its first byte, which the test below rejects. The
    // unsigned cast keeps bytes from 0x80 on above the blank; as negative chars they would not be
    // counted.
    unsigned char first = pos < end ? static_cast<unsigned char>(text[pos]) : '\n';
    if (first != '#' && first > ' ')
      count++;
    pos = end + 1;
  }
  dprintf("%s() Found [%d] attachments for issue [%s]\n", Counter, count, item_name(item));
  return count;
}

// ---------------------------------------------------------------- reader

namespace {

// The key lines of an Info file into the item, up to the terminator; false
// after the message at a key it does not know. *recorded_states is the
// NUM_STATES line's count.
bool read_info_keys(const std::string &text, list_attr_desc_t *state_info, attr_desc_t **attr_desc, int num_attr,
                    file_summary_t *item, const std::string &group, int *recorded_states)
{
  for (size_t at = 0, end = 0; at < text.size(); at = end + 1) {
    // Every line but the empty ones, as split_runs gives them, taken in
    // place.
    end = std::min(text.find('\n', at), text.size());
    // The view and the key made from it point into text or k, so nothing is copied for comment
    // lines.
    const std::string_view raw(text.data() + at, end - at);
    if (raw.empty())
      continue;
    if (raw[0] == '#') {
      // Tested before the line is taken as a comment, since the terminator begins with '#' as
      // well. Only its start has to match, and whatever follows that line is not read.
      if (raw.substr(0, strlen(QN_INFO_TERMINATOR)) == QN_INFO_TERMINATOR)
        break;
      continue;
    }
    key_line k = split_key_line(raw);
    // Compared as a view: the lengths decide most keys at once.
    const std::string_view key = k.key;
    if (key == "LATEST_VERSION") {
      replace_text(&item->latest_version, k.second);
    } else if (key == "LAST_MODIFIED") {
      item->last_modified_sec = static_cast<time_t>(read_ll(k.second.c_str()));
      item->last_modified_inc = 0;
    } else if (key == "TIME_CHECKED_IN") {
      item->time_checked_in = static_cast<time_t>(read_ll(k.second.c_str()));
    } else if (key == "CHECKSUM") {
      // Read as a 64-bit number because an unsigned checksum such as 4000000000 does not fit an
      // int.
      item->checksum = static_cast<unsigned int>(read_ll(k.second.c_str()));
    } else if (key == "FILE_ID") {
      item->id = read_int(k.second.c_str());
    } else if (key == "NUM_BRANCHES") {
      item->num_branches = static_cast<short>(read_int(k.second.c_str()));
    } else if (key == "NUM_FILEATTACH") {
      item->numFileAttach = static_cast<short>(read_int(k.second.c_str()));
    } else if (key == "IS_A_BRANCH") {
      item->is_a_branch = read_int(k.second.c_str()) != 0;
    } else if (key == "IS_TERMINATED") {
      item->is_terminated = read_int(k.second.c_str()) != 0;
    } else if (key == "CHECKED_OUT") {
      item->checked_out = read_int(k.second.c_str()) != 0;
    } else if (key == "BINARY") {
      item->is_binary = read_int(k.second.c_str()) != 0;
    } else if (key == "EXPAND_KEYWORDS") {
      item->expand_keywords = read_int(k.second.c_str()) != 0;
    } else if (key == "OWNER") {
      replace_text(&item->owner, k.second);
    } else if (key == "NUM_STATES") {
      *recorded_states = read_int(k.second.c_str());
    } else if (key == "STATE") {
      // Stays -1 for an unknown state or when there are no states; the line is then reported and
      // skipped, and reading goes on.
      int idx = -1;
      if (state_info == nullptr)
        eprintf("%s(): HEY!  There are no state attr's!\n", "disect_state");
      else if ((idx = state_index(state_info, k.second)) < 0)
        eprintf("%s(%s): %s - Bogus state name: '%s'\n", "disect_state", group.c_str(), item_name(item),
                k.second.c_str());
      if (idx >= 0) {
        // Relies on read_file_info having allocated blessed_version, which it does whenever
        // state_info is given.
        replace_text(&item->blessed_version[idx], k.third);
        // The count follows the highest state seen, not the number of lines. STATE lines for
        // indexes 0 and 2 give 3 and leave slot 1 null, the gap that fill_in_states closes.
        if (item->num_states < idx + 1)
          item->num_states = static_cast<short>(idx + 1);
      }
    } else if (key == "ATTRIBUTE") {
      // Obsoleted attributes are dropped silently; otherwise set_attr_value would report them as
      // bogus names in every old file.
      if (!is_obsoleted_attr(k.second.c_str()))
        set_attr_value(attr_desc, num_attr, item, k.second, k.third);
    } else {
      eprintf("\n%s(): Bad token in info ", Reader);
      eprintf("file '%s' in group %s... '%s'\n", item_name(item), group.c_str(), k.key.c_str());
      say_ignored();
      return false;
    }
  }
  return true;
}

// A file with a version whose states were never recorded gets its first
// state, an unknown attachment count is counted, and a state skipped below
// a recorded one takes the one below it (issues: "(skipped)"). True when the
// item no longer reads as its file does.
bool fill_in_states(file_summary_t *item, int n_states, int recorded_states, bool issues, bool has_version)
{
  // Differs when the file's NUM_STATES line does not match the states its STATE lines gave.
  bool rewrite = item->num_states != recorded_states;
  if (item->num_states == 0 && recorded_states == 0 && n_states > 0 && has_version) {
    item->num_states = 1;
    // A state of an issue holds an approval string, while a state of a file holds the version that
    // reached it.
    if (issues) {
      char approval[QN_APPROVAL_SIZE];
      const char *user = getenv("USER");
      make_approval_string(approval, user != nullptr ? user : "", APPROVAL_CLIENT);
      replace_text(&item->blessed_version[0], approval);
    } else {
      replace_text(&item->blessed_version[0], item->latest_version);
    }
    rewrite = true;
  }
  // -1 is what read_file_info puts in for issues, so it is still there only if the file had no
  // NUM_FILEATTACH line or recorded -1.
  if (item->numFileAttach == -1) {
    item->numFileAttach = static_cast<short>(countAssocFileAttachments(item));
    rewrite = true;
  }
  // Goes upwards because each gap copies the slot below, which must be filled by then. In a file
  // with latest version 5 and states null, null, "3" the result is "5", "5", "3".
  for (int i = 0; i < item->num_states && i < n_states; i++) {
    if (item->blessed_version[i] != nullptr)
      continue;
    const char *below = i == 0 ? item->latest_version : item->blessed_version[i - 1];
    replace_text(&item->blessed_version[i], issues ? "(skipped)" : (below != nullptr ? below : ""));
    rewrite = true;
  }

  return rewrite;
}

// The reader of both entries; known_mode, when given, is the file's mode as
// the caller has just seen it.
int read_file_info(list_attr_desc_t *state_info, attr_desc_t **attr_desc, int num_attr, file_summary_t *item,
                   const char *override_filename, const mode_t *known_mode)
{
  int mode = get_client_mode();
  std::string group = group_name();
  bool issues = is_issues_group(group.c_str()) != 0;
  std::string path = override_filename != nullptr ? override_filename : info_path(item);

  // A caller that already has the file's mode saves a second stat for each file.
  if (known_mode != nullptr) {
    item->mode = qn_make_mode(*known_mode, mode);
  } else {
    struct qn_stat st;
    if (qn_stat(path.c_str(), &st, mode) != 0) {
      eprintf("\n%s(): ERROR stating file - '%s'\n", Reader, path.c_str());
      say_ignored();
      return 1;
    }
    item->mode = qn_make_mode(st.st_mode, mode);
  }

  std::string text;
  // Nothing of the item but its mode changes until the text is in hand, so a file that is
  // unreadable or empty leaves the earlier values standing.
  if (!item->is_dir) {
    if (read_whole_file(path.c_str(), text, mode, false) != WHOLE_FILE_READ) {
      eprintf("\n%s(): %s'%s'\n", Reader, Unable_to_open, path.c_str());
      say_ignored();
      return 1;
    }
    if (text.empty()) {
      eprintf("\n%s(): WARNING - The file '%s' is of zero length.\n", Reader, path.c_str());
      say_ignored();
      return 1;
    }
  }

  // The old vector is freed with its descriptors before a new one is made, so values from an
  // earlier read cannot mix with the ones coming from the file.
  qn_free_attr_val(attr_desc, item->attr_val);
  item->attr_val = prepared_values(attr_desc, num_attr);
  item->reserved = 0;
  item->numFileAttach = issues ? -1 : 0;
  if (item->blessed_version != nullptr) {
    int n = state_info != nullptr ? state_info->num_choices : 0;
    for (int i = 0; i < n; i++)
      free(item->blessed_version[i]);
    free(item->blessed_version);
    item->blessed_version = nullptr;
  }
  item->num_states = 0;
  int n_states = state_info != nullptr && state_info->num_choices > 0 ? state_info->num_choices : 0;
  // The extra slot keeps the allocation from being empty when there are no choices. The zeroed
  // pointers mean "not recorded", which fill_in_states looks for.
  if (state_info != nullptr)
    item->blessed_version = static_cast<char **>(qn_calloc(n_states + 1, sizeof(char *)));
  // The value that stays when the file has no LAST_MODIFIED line.
  item->last_modified_sec = 1;

  // A directory has no text to parse: it gets an empty version and default values, and counts as
  // read.
  if (item->is_dir) {
    replace_text(&item->latest_version, "");
    set_ft_index(item, attr_desc);
    return 0;
  }
  item->id = 0;

  int recorded_states = 0;
  bool keys_read = read_info_keys(text, state_info, attr_desc, num_attr, item, group, &recorded_states);
  // Keyword expansion applies to file groups only, so a value recorded elsewhere is overruled.
  if (!is_file_group(group.c_str()))
    item->expand_keywords = 0;
  // Returns before any repair, so a file with an unknown key is not rewritten and that line is not
  // lost.
  if (!keys_read)
    return 1;

  bool has_version = item->latest_version != nullptr && item->latest_version[0] != '\0';
  bool rewrite = fill_in_states(item, n_states, recorded_states, issues, has_version);

  // A file without a version is left as it is: it is reported, not repaired.
  if (rewrite && override_filename == nullptr && has_version) {
    dprintf("%s() Rewriting Info file for [%s]\n", Reader, item_name(item));
    qn_write_file_info(state_info, attr_desc, num_attr, item, nullptr);
  }
  if (!has_version) {
    eprintf("\n%s(): No version setting in info ", Reader);
    eprintf("for file '%s' in group %s \n", item_name(item), group.c_str());
    say_ignored();
    return 1;
  }
  set_ft_index(item, attr_desc);
  return 0;
}

} // namespace

int qn_read_file_info(list_attr_desc_t *state_info, attr_desc_t **attr_desc, int num_attr, file_summary_t *item,
                      const char *override_filename)
{
  return read_file_info(state_info, attr_desc, num_attr, item, override_filename, nullptr);
}

int qn_read_walked_file_info(list_attr_desc_t *state_info, attr_desc_t **attr_desc, int num_attr,
                             file_summary_t *item, mode_t walked_mode)
{
  return read_file_info(state_info, attr_desc, num_attr, item, nullptr, &walked_mode);
}

// ---------------------------------------------------------------- writer

int qn_write_file_info(list_attr_desc_t *state_info, attr_desc_t **attr_desc, int num_attr, file_summary_t *item,
                       FILE *alternate_fp)
{
  int mode = get_client_mode();
  std::string text = info_text(state_info, attr_desc, num_attr, item);
  // The stream belongs to the caller and is left open; neither the Info file nor its permission
  // bits are touched.
  if (alternate_fp != nullptr) {
    dprintf("%s Using alternate FP for info file (file: '%s')\n", Writer, item_name(item));
    qn_fwrite(text.data(), 1, text.size(), alternate_fp, mode);
    return 0;
  }
  return replace_file(info_path(item), text, item->mode, mode);
}

// Writes the same text as qn_write_file_info, but into a temporary file of the batch, and performs
// no rename itself. Returns the file's index in the batch, or -1 after a message.
int qn_stage_file_info(list_attr_desc_t *state_info, attr_desc_t **attr_desc, int num_attr, file_summary_t *item,
                       DurableBatch *batch)
{
  std::string path = info_path(item);
  int i = batch->open_beside(path);
  // A negative index means nothing was opened; the test must come first because the cast would
  // turn it into a huge position. For the same reason only an opened entry is dropped below.
  if (i < 0 || !batch->write(static_cast<size_t>(i), info_text(state_info, attr_desc, num_attr, item))) {
    eperror(path.c_str());
    eprintf("%s %s '%s'\n", Writer, "ERROR - unable to write", path.c_str());
    if (i >= 0)
      batch->drop_from(static_cast<size_t>(i));
    return -1;
  }
  // The batch's files are treated as local here, whatever the client mode is.
  set_info_mode(path, batch->temp_name(static_cast<size_t>(i)), item->mode, QN_MODE_LOCAL);
  return i;
}

// ---------------------------------------------------------------- attribute-value files

int qn_load_attr_file(attr_desc_t **attr_desc, file_summary_t *item, const char *filename)
{
  int mode = get_client_mode();
  struct qn_stat st;
  if (qn_stat(filename, &st, mode) != 0) {
    eprintf("%s %s '%s'\n", Loader, "ERROR - unable to stat", filename ? filename : "");
    return 1;
  }
  std::string text;
  if (read_whole_file(filename, text, mode, false) != WHOLE_FILE_READ) {
    eprintf("%s %s '%s'\n", Loader, Unable_to_open, filename);
    return 1;
  }
  int num_attr = attr_desc_count(attr_desc);
  // Values the item already has are kept, and the file overrides only the attributes it names. For
  // an x-of-many attribute its choices are added to those already selected.
  if (item->attr_val == nullptr)
    item->attr_val = prepared_values(attr_desc, num_attr);
  for (std::string_view raw : split_runs(text, "\n")) {
    if (raw[0] == '#')
      continue;
    // Unlike an Info line, a single tab separates here: "Size", two tabs and "big" gives an empty
    // value, not "big". A line without a tab is all label, also with an empty value.
    size_t tab = raw.find('\t');
    std::string label(raw.substr(0, tab));
    std::string value;
    if (tab != std::string_view::npos) {
      std::string_view rest = raw.substr(tab + 1);
      value = std::string(rest.substr(0, rest.find('\t')));
    }
    set_attr_value(attr_desc, num_attr, item, label, value);
  }
  set_ft_index(item, attr_desc);
  return 0;
}
