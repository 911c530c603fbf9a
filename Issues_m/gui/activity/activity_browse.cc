// Browsing a file version listed in the Activity panel. The current group
// is the file's from the request until the answer, and the previous one
// again afterwards.
#include "activity_browse.h"

#include <Xm/Xm.h>
#include <Xm/PushB.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "activity_panel.h"
#include "agent_actions.h"
#include "browse_window.h"
#include "busy_cursor.h"
#include "error_log.h"
#include "notices.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_file.h"
#include "qn_file_ids.h"
#include "qn_futil.h"
#include "qn_list.h"
#include "qn_remote_files.h"
#include "qn_session.h"
#include "win_toolbox.h"

namespace {

// The browse under way (one at a time: the panel is busy meanwhile).
activity_p1_objects *Browse_panel = nullptr;
std::string _activity_browse_file;    // the file's name within its group
std::string _activity_browse_version; // "1.2 ", or "1.2 (DELETED)"
std::string _activity_tmp_file;       // where the agent writes the copy
std::string Browse_group;             // the file's group
std::string returnGroup;              // current before the browse

const char Deleted_area[] = "/Archive/Delete";

bool ends_with(const std::string &text, const std::string &tail)
{
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string base_name(const std::string &path)
{
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The group current before the browse is current again.
void back_to_return_group()
{
  if (!returnGroup.empty() && qn_set_group(returnGroup.c_str()) != 0)
    eprintf("ActivityBrowse(): unable to make group %s current again\n", returnGroup.c_str());
}

void browse_ended(activity_p1_objects *p)
{
  if (p != nullptr)
    QN_FRAME_BUSY(p->p1, 0);
  Browse_panel = nullptr;
}

// Starts the editor in the background: QUARN_EDITOR's words (split at
// blanks, no shell) followed by the arguments, each one word whatever it
// holds. The editor runs in a grandchild, so no child is left to reap, with
// the standard descriptors only.
void start_editor(const char *editor, const std::vector<std::string> &args)
{
  std::vector<std::string> words;
  std::string word;
  for (const char *c = editor;; c++) {
    if (*c == '\0' || *c == ' ' || *c == '\t') {
      if (!word.empty())
        words.push_back(word);
      word.clear();
      if (*c == '\0')
        break;
    } else {
      word += *c;
    }
  }
  if (words.empty()) {
    eprintf("ActivityBrowseSuccess(): QUARN_EDITOR names no program\n");
    return;
  }
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    eprintf("ActivityBrowseSuccess(): unable to start %s: %s\n", argv[0], strerror(errno));
    return;
  }
  if (child == 0) {
    setsid();
    const pid_t editor_pid = fork();
    if (editor_pid == 0) {
      // The editor holds none of the program's connections: they end when
      // the program ends, whatever the editor does.
      close_range(3, ~0U, 0);
      execvp(argv[0], argv.data());
      fprintf(stderr, "ActivityBrowseSuccess(): unable to start %s: %s\n", argv[0], strerror(errno));
      _exit(127);
    }
    _exit(editor_pid < 0 ? 1 : 0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    ;
  dprintf("ActivityBrowseSuccess(): started %s\n", argv[0]);
}

// The copy for the editor: in remote mode a local one ("BRWSE"), the
// agent's removed. Empty when there is none.
std::string editor_copy(int mode)
{
  if (mode != QN_MODE_REMOTE)
    return _activity_tmp_file;
  char *local = qn_tempnam(nullptr, "BRWSE", QN_MODE_LOCAL);
  if (local == nullptr) {
    eprintf("%s(): Unable to create temp file to browse.\n", "ActivityBrowseSuccess");
    qn_remove(_activity_tmp_file.c_str(), mode);
    return "";
  }
  std::string copy = local;
  free(local);
  const int r = get_file_remote(copy.c_str(), _activity_tmp_file.c_str(), 0);
  qn_remove(_activity_tmp_file.c_str(), mode);
  if (r != 0) {
    eprintf("ActivityBrowseSuccess(): unable to fetch %s from the agent's host [%d]\n", _activity_tmp_file.c_str(),
            r);
    unlink(copy.c_str());
    return "";
  }
  return copy;
}

void show_in_browse_window(activity_p1_objects *p, int mode)
{
  browse_w1_objects *b = browse_w1_objects_initialize(1);
  if (b == nullptr) {
    qn_remove(_activity_tmp_file.c_str(), mode);
    return;
  }
  auto *rec = static_cast<activity_browse_win_t *>(calloc(1, sizeof(activity_browse_win_t)));
  if (rec != nullptr && p != nullptr) {
    rec->w = b->w1;
    rec->browse = b;
    activity_browse_win_t **end = &p->browse_wins;
    while (*end != nullptr)
      end = &(*end)->next;
    *end = rec;
  } else {
    free(rec);
  }
  XtAddCallback(b->w1, XmNdestroyCallback, RemoveFromBrowseList, b->w1);
  XtAddCallback(b->b_cancel, XmNactivateCallback, RemoveFromBrowseList, b->w1);
  QnShowItem(b->w1);
  const std::string title =
      "Group: (" + Browse_group + ") File: (" + _activity_browse_file + ") -- " + _activity_browse_version;
  QnSetTitle(b->w1, title.c_str());
  XtVaSetValues(b->w1, XtNiconName, _activity_browse_file.c_str(), nullptr);
  load_file(b->tp_browse, _activity_tmp_file.c_str(), mode);
  qn_remove(_activity_tmp_file.c_str(), mode);
}

} // namespace

void ActivityBrowse(Widget, int row, XtPointer client_data)
{
  auto *p = static_cast<activity_p1_objects *>(client_data);
  if (p == nullptr || p->activity_data == nullptr)
    return;
  // One browse at a time: its state is kept until its answer.
  if (Browse_panel != nullptr)
    return;
  const int data = qn_list_get_data(p->tp1, row);
  const activity_item_t *entry = nullptr;
  for (const activity_item_t *e = p->activity_data->data; e != nullptr && entry == nullptr; e = e->nextptr)
    if (e->list_index + 1 == data)
      entry = e;
  if (entry == nullptr) {
    eprintf("Unable to locate the file to browse.\n");
    return;
  }
  if (entry->id == -1) {
    notice_continue(p->p1, "Invalid Selection. Threads can not be browsed");
    return;
  }

  // Where the file lives now: it may have been renamed, moved or removed
  // since the line was written. An id the server does not know keeps the
  // line's own group and name.
  std::string group = entry->grp;
  std::string name = entry->file;
  bool deleted = false;
  char *now_group = nullptr;
  char *now_name = nullptr;
  if (qn_get_id_info(entry->id, &now_group, &now_name) == 0 && now_group != nullptr && now_name != nullptr) {
    std::string g = now_group;
    if (ends_with(g, Deleted_area)) {
      deleted = true;
      g.resize(g.size() - strlen(Deleted_area));
    }
    group = g;
    name = now_name;
  } else {
    dprintf("ActivityBrowse(): the server knows no file of id %d; %s/%s used\n", entry->id, group.c_str(),
            name.c_str());
  }
  free(now_group);
  free(now_name);
  dprintf("ActivityBrowse(): row %d: %s/%s %s%s\n", row, group.c_str(), name.c_str(), entry->ver.c_str(),
          deleted ? " (deleted)" : "");

  const char *current = qn_group_name();
  returnGroup = current != nullptr ? current : "";
  if (returnGroup.empty() || group.empty() || qn_set_group(group.c_str()) != 0) {
    eprintf("Warning current group is invalid at [NULL]\n");
    return;
  }
  Browse_group = group;

  std::vector<char> proper(name.size() + 1);
  filename_proper(name.c_str(), proper.data());
  _activity_browse_file = proper.data();
  _activity_browse_version = entry->ver + (deleted ? " (DELETED)" : " ");
  const char *tmp = getenv("QUARN_TMP");
  const std::string tmp_dir = tmp != nullptr ? tmp : "";
  _activity_tmp_file = tmp_dir + "/" + base_name(_activity_browse_file) + "#" + std::to_string(getpid());

  Browse_panel = p;
  QN_FRAME_BUSY(p->p1, 1);
  perform_procs(ActivityBrowseSuccess, ActivityBrowseFailure);
  perform(56, _activity_browse_file.c_str(), tmp_dir.c_str(), entry->ver.c_str(), 1, deleted ? "DELETED" : "  ");
}

// The panel of the browse, unless it went meanwhile (a database switch).
static activity_p1_objects *browse_panel()
{
  return Browse_panel != nullptr && Browse_panel == Activity_p1 ? Browse_panel : nullptr;
}

void ActivityBrowseSuccess(qn_response_t *response)
{
  activity_p1_objects *p = browse_panel();
  back_to_return_group();
  if (int r = qn_release_vcs_daemon())
    dprintf("ActivityBrowseSuccess(): release vcs daemon - [%d]\n", r);
  const int mode = get_client_mode();
  const char *editor = getenv("QUARN_EDITOR");
  if (editor != nullptr && editor[0] != '\0') {
    // The copy stays for the editor.
    const std::string copy = editor_copy(mode);
    if (!copy.empty())
      start_editor(editor, {copy, _activity_browse_file, _activity_browse_version});
  } else {
    show_in_browse_window(p, mode);
  }
  display_error_log(_activity_browse_file.c_str(), response, p != nullptr ? p->p1 : nullptr, nullptr);
  browse_ended(p);
}

void ActivityBrowseFailure(qn_response_t *response)
{
  activity_p1_objects *p = browse_panel();
  back_to_return_group();
  if (int r = qn_release_vcs_daemon())
    eprintf("browse_failure(): release vcs daemon - [%d]\n", r);
  // Nothing of a failed fetch is kept.
  qn_remove(_activity_tmp_file.c_str(), get_client_mode());
  const std::string msg = "An error occurred during Browse of: " + _activity_browse_file + ".\n" +
                          "Press continue to display the error dialog.";
  display_error_log(_activity_browse_file.c_str(), response, p != nullptr ? p->p1 : nullptr, msg.c_str());
  browse_ended(p);
}

void RemoveFromBrowseList(Widget, XtPointer client_data, XtPointer)
{
  if (Activity_p1 == nullptr)
    return;
  const auto shell = static_cast<Widget>(client_data);
  for (activity_browse_win_t *b = Activity_p1->browse_wins; b != nullptr; b = b->next)
    if (b->w == shell) {
      b->w = nullptr;
      b->browse = nullptr;
    }
}
