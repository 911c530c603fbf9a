// The open issue windows' unsent work, kept in a file (unsent_work.h).
#include "unsent_work.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "attr_kinds.h"
#include "issue_fields.h"
#include "issue_form.h"
#include "issue_sections.h"
#include "issue_text_panes.h"
#include "issues_globals.h"
#include "issues_startup.h"
#include "qn_client_mode.h"
#include "qn_remote_env.h"
#include "qn_time.h"

namespace {

bool unsent(const issue_form_t *ip)
{
  // A window handed to a submission is unsent too until it is back: the
  // server may have gone before it stored anything.
  return ip->work_area != nullptr &&
         (ip->status == ISSUE_BEING_CREATED || ip->status == ISSUE_BEING_MODIFIED || ip->status == FORM_IN_FLUX);
}

const char *separator(int n)
{
  static const char *const Builtin[NUM_TEXT_PANES] = {QN_PROBLEM_SEPARATOR, QN_SOLUTION_SEPARATOR};
  return Separator[n] != nullptr ? Separator[n] : Builtin[n];
}

// One attribute's value as the window shows it.
std::string value_text(const attr_desc_t *d, const file_summary_t *item, int i)
{
  const attr_val_t &v = item->attr_val[i];
  if (attr_is_one_of_many(d->type)) {
    const int c = v.oom_index;
    return c >= 0 && c < attr_num_choices(d) ? d->l_info->choice_string[c] : "";
  }
  if (attr_is_x_of_many(d->type)) {
    std::string chosen;
    for (int c = 0; v.xom_selected != nullptr && c < attr_num_choices(d); c++)
      if (v.xom_selected[c])
        chosen += (chosen.empty() ? "" : ", ") + std::string(d->l_info->choice_string[c]);
    return chosen;
  }
  switch (d->type) {
  case TEXT_FIELD:
  case TEXT:
    return v.text_string != nullptr ? v.text_string : "";
  case CHECK_BOX:
    return v.checked ? "yes" : "no";
  case STATE: {
    const int s = item->num_states - 1;
    return s >= 0 && s < attr_num_choices(d) ? d->l_info->choice_string[s] : "";
  }
  case TIME_STAMP: {
    if (v.time_stamp <= 0)
      return "";
    const char *fmt = d->time_info != nullptr && d->time_info->fmt != nullptr ? d->time_info->fmt : "%Y/%m/%d";
    char *t = qn_fmt_time(v.time_stamp, fmt);
    std::string shown = t != nullptr ? t : "";
    free(t);
    return shown;
  }
  default:
    return "";
  }
}

bool shown_as_attribute(int type)
{
  return type != LABEL && type != TEXT_PANE && type != STATE_TEXT && type != BINARY;
}

void put_window(std::string &out, issue_form_t *ip)
{
  const char *name = ip->item != nullptr && ip->item->filename != nullptr ? ip->item->filename : ip->issue_name;
  if (ip->status == ISSUE_BEING_CREATED || name == nullptr)
    out += "==== A new issue (not submitted)\n";
  else
    out += std::string("==== Issue ") + name + " (its modification not submitted)\n";

  // The panel read into a copy: the window's own record stays as it is.
  file_summary_t *scratch = nullptr;
  make_new_item_at(&scratch, Attr, Attr_num, 0);
  if (ip->item != nullptr)
    copy_item(ip->item, scratch, Attr, Attr_num);
  panel_to_item(ip, scratch);
  for (int i = 0; Attr != nullptr && i < Attr_num && Attr[i] != nullptr; i++)
    if (shown_as_attribute(Attr[i]->type) && scratch->attr_val != nullptr)
      out += std::string(Attr[i]->label != nullptr ? Attr[i]->label : "") + ": " + value_text(Attr[i], scratch, i) +
             "\n";
  qn_free_summary_item(Attr, scratch);

  for (int n = 0; n < NUM_TEXT_PANES; n++) {
    out += separator(n);
    out += '\n';
    char *text = ip->text[n] != nullptr ? get_issue_text(ip->readonly_text[n], ip->text[n]) : nullptr;
    if (text != nullptr && text[0] != '\0') {
      out += text;
      if (out.back() != '\n')
        out += '\n';
    }
    free(text);
  }
  out += '\n';
}

std::string parent_of(const std::string &path)
{
  std::string p = path;
  while (p.size() > 1 && p.back() == '/')
    p.pop_back();
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

} // namespace

std::string unsent_work_dir()
{
  if (get_client_mode() == QN_MODE_REMOTE) {
    // QUARN_TMP names the agent's directory once the agent's settings were
    // taken; this host's own value was kept then.
    const char *local = qn_get_local_env("QUARN_TMP");
    if (local == nullptr)
      local = getenv("QUARN_TMP");
    return local != nullptr && local[0] != '\0' ? local : "/tmp";
  }
  // QUARN_TMP names the program's own work directory inside the base.
  const char *work = getenv("QUARN_TMP");
  return work != nullptr && work[0] != '\0' ? parent_of(work) : "/tmp";
}

std::string unsent_work_text()
{
  std::string windows;
  // The list is newest first: the file shows the windows in the order they
  // were opened.
  std::vector<issue_form_t *> open;
  for (issue_form_t *ip = Issue_form_list; ip != nullptr; ip = ip->next)
    if (unsent(ip))
      open.insert(open.begin(), ip);
  for (issue_form_t *ip : open)
    put_window(windows, ip);
  if (windows.empty())
    return "";
  const time_t now = time(nullptr);
  char when[64] = "";
  strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", localtime(&now));
  return std::string("What the open issue windows held and had not sent when the program ended without its "
                     "Quarn server (") +
         when + ").\n\n" + windows;
}

std::string keep_unsent_work(const std::string &dir, std::string *error)
{
  const std::string text = unsent_work_text();
  if (text.empty())
    return "";
  const char *user = getenv("USER");
  const std::string stem = dir + "/Issues_unsent." + (user != nullptr && user[0] != '\0' ? user : "nobody") + "." +
                           std::to_string(static_cast<int>(getpid()));
  std::string path;
  int fd = -1;
  // A name that is taken (a file left by an earlier process of the same
  // number, or anything planted there) is never written through.
  for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
    path = attempt == 0 ? stem : stem + "." + std::to_string(attempt);
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST)
      break;
  }
  if (fd < 0) {
    *error = "no file could be made in " + dir + " (" + strerror(errno) + ")";
    return "";
  }
  FILE *fp = fdopen(fd, "w");
  if (fp == nullptr) {
    *error = path + " could not be written (" + strerror(errno) + ")";
    close(fd);
    unlink(path.c_str());
    return "";
  }
  const bool whole = fwrite(text.data(), 1, text.size(), fp) == text.size();
  const int write_errno = errno;
  if (fclose(fp) != 0 || !whole) {
    *error = path + " could not be written (" + strerror(whole ? errno : write_errno) + ")";
    unlink(path.c_str());
    return "";
  }
  return path;
}
