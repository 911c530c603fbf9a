// The Commands menu from the group's Commands table, and its runs.
#include "command_menu.h"

#include <Xm/Xm.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>
#include <Xm/Text.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "agent_actions.h"
#include "browse_window.h"
#include "busy_cursor.h"
#include "error_log.h"
#include "gui_client.h"
#include "issues_startup.h"
#include "issues_globals.h"
#include "lists_and_choices.h"
#include "progress_window.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_file.h"
#include "win_toolbox.h"

script_t Command[QN_MAX_COMMANDS];
int Command_index = 0;

namespace {

constexpr int Line_max = 4096;

// The run in progress.
// The command's output, shown straight from memory: a copy of it on disk
// would only be read back once and removed.
std::string Output;
std::string List_file;
bool Had_output = false;
browse_w1_objects *Run_window = nullptr;

bool trimmed_char(unsigned char c)
{
  return c == ' ' || iscntrl(c);
}

std::string trim(const std::string &s)
{
  size_t b = 0, e = s.size();
  while (b < e && trimmed_char(static_cast<unsigned char>(s[b])))
    b++;
  while (e > b && trimmed_char(static_cast<unsigned char>(s[e - 1])))
    e--;
  return s.substr(b, e - b);
}

void skipped(const char *why, const std::string &file, int line_no)
{
  eprintf("Warning: %s in line %d of %s: the line is skipped.\n", why, line_no, file.c_str());
}

} // namespace

std::vector<std::pair<int, std::string>> table_lines(FILE *fp, int mode, const std::string &file)
{
  std::vector<std::pair<int, std::string>> out;
  char buf[Line_max + 2];
  std::string line;
  bool too_long = false;
  int line_no = 0;
  while (qn_fgets(buf, sizeof buf, fp, mode) != nullptr) {
    line += buf;
    const bool ended = !line.empty() && line.back() == '\n';
    if (!ended && line.size() <= Line_max)
      continue; // the rest of a line that may still fit comes next
    if (!ended) {
      too_long = true;
      line.clear();
      continue;
    }
    line_no++;
    if (too_long || line.size() - 1 > Line_max)
      skipped("a line longer than 4096 characters", file, line_no);
    else
      out.emplace_back(line_no, line.substr(0, line.size() - 1));
    too_long = false;
    line.clear();
  }
  if (!line.empty() || too_long) {
    line_no++;
    if (too_long || line.size() > Line_max)
      skipped("a line longer than 4096 characters", file, line_no);
    else
      out.emplace_back(line_no, line);
  }
  return out;
}

namespace {

void remove_run_files(int mode)
{
  if (!List_file.empty())
    qn_remove(List_file.c_str(), mode);
  List_file.clear();
}

} // namespace

void load_command_menu(Widget pulldown, Widget button, Widget list)
{
  commands_table_t table{pulldown, button, list};
  load_command_menu(&table);
}

void load_command_menu(commands_table_t *table)
{
  Command_index = 0;
  if (table == nullptr || table->cmd_menu == nullptr || table->b_cmd == nullptr)
    return;
  const int mode = get_client_mode();
  const std::string file = std::string(qn_table_dir()) + "/Commands";
  FILE *fp = qn_fopen(file.c_str(), "r", mode);
  if (fp == nullptr) {
    dprintf("Unable to open command file %s.\n", file.c_str());
    XtUnmanageChild(table->b_cmd);
    return;
  }
  // Lines are counted as the file holds them, comments and blank lines too.
  const std::vector<std::pair<int, std::string>> lines = table_lines(fp, mode, file);
  qn_fclose(fp, mode);
  for (const auto &[line_no, raw] : lines) {
    const std::string line = trim(raw);
    if (line.empty() || line[0] == '#')
      continue;
    const size_t tab = line.find('\t');
    const std::string label = line.substr(0, tab);
    if (label == "SEPARATOR") {
      XtVaCreateManagedWidget("CommandSep", xmSeparatorWidgetClass, table->cmd_menu, nullptr);
      continue;
    }
    std::string cmd;
    if (tab != std::string::npos) {
      const size_t end = line.find('\t', tab + 1);
      cmd = line.substr(tab + 1, end == std::string::npos ? std::string::npos : end - tab - 1);
    }
    if (cmd.empty()) {
      eprintf("Warning: No command associated with label %s\n", label.c_str());
      eprintf("in file %s\n", file.c_str());
      continue;
    }
    if (label.size() >= sizeof Command[0].label) {
      skipped("a label longer than 79 characters", file, line_no);
      continue;
    }
    if (cmd.size() >= sizeof Command[0].cmd) {
      skipped("a command longer than 1023 characters", file, line_no);
      continue;
    }
    if (Command_index >= QN_MAX_COMMANDS)
      break;
    script_t &entry = Command[Command_index];
    snprintf(entry.label, sizeof entry.label, "%s", label.c_str());
    snprintf(entry.cmd, sizeof entry.cmd, "%s", cmd.c_str());
    entry.print = 0;
    entry.name_only = 1;
    XtManageChild(table->b_cmd);
    Widget item = QnCreateMenuItem(table->cmd_menu, entry.label, command_callback, table->list);
    // Each item runs its own entry, whatever its label.
    QnSetIntData(item, Command_index);
    Command_index++;
  }
  if (Command_index == 0)
    XtUnmanageChild(table->b_cmd);
}

void command_callback(Widget w, XtPointer client_data, XtPointer)
{
  auto list = static_cast<Widget>(client_data);
  const int mode = get_client_mode();
  Had_output = false;
  clear_terminate();

  // The command is sent first: the agent runs it while the program masks
  // its windows and builds the output window, which nothing shows before
  // the answer is in (answers are taken only once the event loop turns).
  const int entry = QnGetIntData(w);
  bool sent = false;
  if (entry >= 0 && entry < Command_index) {
    // The list file's text, one name a line, written at once.
    std::string names;
    if (list != nullptr)
      for (int row = QnListFirstSelected(list); row > 0; row = QnListNextSelected(list, row)) {
        const int index = QnGetListData(list, row);
        if (index >= 0 && index < Summary_num && Summary != nullptr && Summary[index] != nullptr &&
            Summary[index]->filename != nullptr)
          names.append(Summary[index]->filename).push_back('\n');
      }
    const char *tmp = getenv("QUARN_TMP");
    List_file = std::string(tmp != nullptr ? tmp : "") + "/QN_CMD." + std::to_string(getpid());
    FILE *fp = qn_fopen(List_file.c_str(), "w", mode);
    if (fp == nullptr) {
      eprintf("Unable to open %s for writing.\n", List_file.c_str());
      List_file.clear();
    } else {
      qn_fwrite(names.data(), 1, names.size(), fp, mode);
      qn_fclose(fp, mode);
      // The command goes to the agent's shell as the table has it: the
      // shell expands its variables and never runs what their values hold.
      perform_procs(command_success, command_success);
      perform(29, Command[entry].cmd, List_file.c_str());
      sent = true;
    }
  }
  busy(1);
  Run_window = browse_w1_objects_initialize(4);
  if (!sent)
    command_complete();
}

void command_success(qn_response_t *response)
{
  const int mode = get_client_mode();
  remove_run_files(mode);
  Output.clear();
  Had_output = parse_response_log_text(response, &Output, 0, 0) > 0;
  command_complete();
}

void command_complete()
{
  const int mode = get_client_mode();
  if (Walker_p1 != nullptr)
    walker_down();
  remove_run_files(mode);
  browse_w1_objects *b = Run_window;
  Run_window = nullptr;
  if (b != nullptr && Had_output) {
    // The text goes in before the window maps: it is laid out once.
    XmTextSetString(b->tp_browse, const_cast<char *>(Output.c_str()));
    QnShowItem(b->w1);
    QnSetFocus(b->b_cancel);
    QN_FRAME_BUSY(b->w1, 0);
  } else if (b != nullptr) {
    // A run without output leaves no window behind.
    remove_from_browse_list(b->w1);
    XtDestroyWidget(b->w1);
    free(b);
  }
  // The text is in the widget now; its copy goes at once.
  std::string().swap(Output);
  Had_output = false;
  busy(0);
}
