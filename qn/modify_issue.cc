// Changing one attribute or text pane of an issue from the shell.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access_check.h"
#include "access_lists.h"
#include "action_scripts.h"
#include "attr_kinds.h"
#include "client_server.h"
#include "command_log.h"
#include "issue_cmds.h"
#include "issue_steps.h"
#include "issue_text_file.h"
#include "item_env.h"
#include "op_frame.h"
#include "options_table.h"
#include "qn_diag.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_perform.h"
#include "qn_reservations.h"
#include "qn_shell_quote.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_time.h"
#include "roles.h"
#include "text_panes.h"

namespace {

// The one run of this process.
int Mod_requested = 0;
// One slot per text pane. generate_issue_file fills in the names and store_pane reads them back by
// index. An empty string means that no file is held for that pane, so each user tests for it
// before touching the disk.
std::string Pane_files[2];

const char History_note[] = "<<Modified via command line>>";

// Appends one error line (its line end dropped) to the command log.
void log_error(const char *fmt, const char *a = "")
{
  // Sized so that a message quoting a value of the greatest accepted length still fits. Longer
  // text is cut by snprintf, not overrun.
  char buf[QN_MODIFY_TEXT_MAX + 1024];
  // The format may hold at most one %s. Without one, the extra argument is ignored, which is why
  // plain messages can leave out a.
  snprintf(buf, sizeof buf, fmt, a);
  size_t len = strlen(buf);
  while (len > 0 && buf[len - 1] == '\n')
    buf[--len] = '\0';
  append_to_log(buf);
}

// Clearing each name after the unlink makes a second call harmless. modify_issue calls this at its
// start and do_exit calls it again at the end, whatever stage the run had reached.
void remove_pane_files()
{
  for (std::string &f : Pane_files) {
    if (!f.empty())
      unlink(f.c_str());
    f.clear();
  }
}

// The run's end, once: the reservation of a failed run is given back, the
// command log kept for a failure and the status printed.
int do_exit(int status)
{
  // Mod_requested is set once the server has granted the reservation, so a run refused earlier
  // does not release a lock it does not hold. Clearing the flag below keeps a later call from
  // releasing twice.
  if (Mod_requested && status != 0)
    qn_release_lock();
  Mod_requested = 0;
  append_to_log("*********** End of issue_modify log file ***************");
  // Has to follow the last append_to_log of the run, since the log is settled here by the final
  // status.
  settle_command_log(status, "modify_issue: ERROR - ");
  remove_pane_files();
  // Standard output gets the bare number without a line end, capped for large values: 512 is
  // printed as 255, while the caller still receives 512.
  printf("%d", status >= 256 ? 255 : status);
  fflush(stdout);
  return status;
}

// Compares labels exactly, case included. The loop does not stop at a hit, so of two attributes
// with the same label the later one wins. The result is -1 when no label matches.
int getAttrIndex(const char *name)
{
  int found = -1;
  for (int i = 0; i < Attr_num && Attr[i] != nullptr; i++)
    if (Attr[i]->label != nullptr && strcmp(Attr[i]->label, name) == 0)
      found = i;
  return found;
}

// The result -1 covers two cases, an unknown name and a STATE attribute. read_attr_pair tells them
// apart by calling isValidAttrName first.
int getAttrType(const char *name)
{
  int i = getAttrIndex(name);
  if (i < 0 || Attr[i]->type == STATE)
    return -1;
  return Attr[i]->type;
}

// True for a STATE attribute as well; that kind is turned away afterwards through getAttrType.
bool isValidAttrName(const char *name)
{
  return getAttrIndex(name) >= 0;
}

// The state the issue is in: the highest state holding a text, 0 for none.
int current_state(const file_summary_t *item)
{
  // With texts in states 0 and 2 the answer is 2, because later hits overwrite earlier ones. An
  // item without a blessed_version array gives 0, the same as one that is in state 0.
  int state = 0;
  for (int i = 0; i < Num_possible_states && item->blessed_version != nullptr; i++)
    if (item->blessed_version[i] != nullptr && item->blessed_version[i][0] != '\0')
      state = i;
  return state;
}

// Does nothing unless debugging is on and the item carries values.
void dumpIssueAttributes(const file_summary_t *item)
{
  if (!debug() || item->attr_val == nullptr)
    return;
  for (int i = 0; i < Attr_num && Attr[i] != nullptr; i++) {
    const attr_desc_t *d = Attr[i];
    const attr_val_t &v = item->attr_val[i];
    std::string shown;
    // The index is checked against the number of choices, so an unset or stale one is shown as
    // empty text instead of reading past the choice list.
    if (attr_is_one_of_many(d->type)) {
      if (v.oom_index >= 0 && v.oom_index < attr_num_choices(d))
        shown = d->l_info->choice_string[v.oom_index];
    } else if (attr_is_x_of_many(d->type)) {
      // Selected choices are joined with commas, the same form that setXOfManyAttrValue takes as
      // input.
      for (int c = 0; c < attr_num_choices(d); c++)
        if (v.xom_selected != nullptr && v.xom_selected[c])
          shown += std::string(shown.empty() ? "" : ",") + d->l_info->choice_string[c];
    } else if (d->type == TEXT_FIELD) {
      shown = v.text_string != nullptr ? v.text_string : "";
    } else if (d->type == CHECK_BOX) {
      shown = std::to_string(v.checked);
    } else {
      // Kinds without a branch above, time stamps among them, appear as this placeholder.
      shown = "tbd";
    }
    dprintf("%s: %s\n", d->label, shown.c_str());
  }
}

// The pane option's operation and Who list: 0, or 1 after the message.
int getTextPaneAttributes(const char *pane, std::string *operation, std::string *who, std::string *states)
{
  // Maps the pane name to its option: TEXT1 reads IssueText1 and TEXT2 reads IssueText2. Any other
  // name is refused before the options are consulted.
  const char *option = nullptr;
  if (strcmp(pane, "TEXT1") == 0)
    option = "IssueText1";
  else if (strcmp(pane, "TEXT2") == 0)
    option = "IssueText2";
  if (option == nullptr) {
    log_error("getTextPaneAttributes - ERROR Invalid text pane (%s\n)", pane);
    return 1;
  }
  char **vals = nullptr;
  if (get_option(option, &vals) != 0) {
    log_error("getTextPaneAttributes ERROR retrieving TEXT_PANE options (%s)\n", option);
    return 1;
  }
  *operation = vals[0] != nullptr ? vals[0] : "";
  *who = vals[2] != nullptr ? vals[2] : "";
  *states = vals[3] != nullptr ? vals[3] : "";
  // The three values have been copied into the caller's strings by now, so the option's own array
  // can go.
  free_option_vals(&vals);
  return 0;
}

// Stores a pane file as the issue's Latest text: 0, or 1 when it cannot be
// read or stored.
int store_pane(const char *issue, const std::string &pane_file, int pane)
{
  // Only -1 gets a log line here, yet any nonzero result is turned into 1 for the caller.
  int r = write_text(issue, pane_file.c_str(), pane);
  if (r == -1)
    log_error("write_text - ERROR: Unable to read %s", pane_file.c_str());
  return r != 0 ? 1 : 0;
}

// The script's exit status is dropped. This runs for the after-script, when the new version is
// already stored, so a failing script does not change the status of the run.
void run_script(const char *script, const char *action, const std::string &issue_file)
{
  set_quarn_action(action);
  std::string line = std::string(script) + " " + shell_quote(issue_file.c_str()) + " " + shell_quote("");
  do_cmd(line.c_str());
}

// A null text counts as not containing the part, so an unset environment variable can be passed
// straight in.
bool has(const char *text, const char *part)
{
  return text != nullptr && strstr(text, part) != nullptr;
}

} // namespace

// Cuts at the first colon only, so values may contain colons: "Due:10:30" gives the name "Due" and
// the value "10:30". Returns 0 for a pair, -1 when there is no colon and the whole text becomes
// the name, and -2 for null or empty text. An empty value after the colon, as in "Due:", still
// counts as a pair.
int splitAttrNameValuePair(const char *text, std::string *name, std::string *value)
{
  if (text == nullptr || *text == '\0') {
    name->clear();
    value->clear();
    return -2;
  }
  const char *colon = strchr(text, ':');
  if (colon == nullptr) {
    *name = text;
    value->clear();
    return -1;
  }
  name->assign(text, static_cast<size_t>(colon - text));
  *value = colon + 1;
  return 0;
}

// The value must equal a choice exactly, case included. Returns 1 and leaves the item as it was
// when no choice matches; attr must be a valid index and the item must have its attr_val array.
int setOneOfManyAttrValue(file_summary_t *item, int attr, const char *value)
{
  const attr_desc_t *d = Attr[attr];
  int found = -1;
  for (int c = 0; c < attr_num_choices(d); c++)
    if (strcmp(d->l_info->choice_string[c], value) == 0)
      found = c;
  if (found < 0)
    return 1;
  item->attr_val[attr].oom_index = static_cast<short>(found);
  return 0;
}

// Replaces the whole selection and does not add to it: with the choices red, green and blue,
// "red,blue" sets the first and third flags and clears the second. The flags are first gathered in
// chosen and copied at the end, so an unknown piece returns -2 with the item untouched.
int setXOfManyAttrValue(file_summary_t *item, int attr, const char *value)
{
  const attr_desc_t *d = Attr[attr];
  const int n = attr_num_choices(d);
  std::vector<qn_boolean_t> chosen(static_cast<size_t>(n) + 1, 0);
  auto choice_of = [&](const std::string &text) {
    for (int c = 0; c < n; c++)
      if (text == d->l_info->choice_string[c])
        return c;
    return -1;
  };
  std::string all = value;
  bool pieces = false;
  for (size_t pos = 0; pos <= all.size();) {
    size_t comma = all.find(',', pos);
    std::string piece = all.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    // Empty pieces are skipped, so "red,,blue" means the same as "red,blue".
    if (!piece.empty()) {
      pieces = true;
      int c = choice_of(piece);
      if (c < 0) {
        log_error("setXOfManyAttrValue - ERROR attribute value is invalid (%s)\n", piece.c_str());
        return -2;
      }
      chosen[static_cast<size_t>(c)] = 1;
    }
    if (comma == std::string::npos)
      break;
    pos = comma + 1;
  }
  // Reached when the text holds nothing but commas or is empty. The text as a whole is then looked
  // up as one choice, and refused if there is none of that name.
  if (!pieces) {
    int c = choice_of(all);
    if (c < 0) {
      log_error("setXOfManyAttrValue - ERROR attribute value is invalid (%s)\n", value);
      return -2;
    }
    chosen[static_cast<size_t>(c)] = 1;
  }
  // An item that had no selection yet gets its own flag array, which belongs to the item from then
  // on. The extra element keeps the allocation above zero size even for an attribute without
  // choices.
  qn_boolean_t *flags = item->attr_val[attr].xom_selected;
  if (flags == nullptr) {
    flags = static_cast<qn_boolean_t *>(qn_calloc(n + 1, sizeof(qn_boolean_t)));
    item->attr_val[attr].xom_selected = flags;
  }
  for (int c = 0; c < n; c++)
    flags[c] = chosen[static_cast<size_t>(c)];
  return 0;
}

// The item owns its text, hence the free and the fresh copy. The value must not point into the old
// text, which is gone before the copy is made.
int setTextFieldAttrValue(file_summary_t *item, int attr, const char *value)
{
  free(item->attr_val[attr].text_string);
  item->attr_val[attr].text_string = qn_strdup(value);
  return 0;
}

// Accepts exactly "0" and "1". Anything else, such as "yes" or "01", is logged and returns -1 with
// the box unchanged.
int setCheckBoxAttrValue(file_summary_t *item, int attr, const char *value)
{
  if (strcmp(value, "0") == 0) {
    item->attr_val[attr].checked = 0;
    return 0;
  }
  if (strcmp(value, "1") == 0) {
    item->attr_val[attr].checked = 1;
    return 0;
  }
  log_error("setCheckBoxAttrValue - INVALID value (%s)\n", value);
  return -1;
}

int setTimestampAttrValue(file_summary_t *item, int attr, const char *value)
{
  const attr_desc_t *d = Attr[attr];
  // Without a format of its own the attribute takes texts such as "03/15/2024 14:30:00". The
  // colons of the time get this far because the pair was cut at its first colon.
  const char *fmt = d->time_info != nullptr && d->time_info->fmt != nullptr ? d->time_info->fmt : "%m/%d/%Y %T";
  time_t t = qn_timeval(value, fmt);
  // A text the format does not read names no time: storing -1 would show
  // as a time that was never given.
  if (t == static_cast<time_t>(-1))
    return 1;
  item->attr_val[attr].time_stamp = t;
  return 0;
}

namespace {

// Refuses a run inside an issue create or modify before-script (the issue
// is reserved already) and a user the Issue_modify access list leaves out:
// 0, or the run's status. *scripts tells whether the issue's scripts run,
// that is whether this is not itself an after-script.
int check_caller(bool *scripts)
{
  // A script started by the client is recognised by this variable, which is searched for the name
  // of the running action. When it is unset, all four flags are 0 and nothing is logged.
  const char *action = getenv("QUARN_ACTION");
  const int in_modify_before = has(action, "ISSUE_MODIFY_BEFORE");
  const int in_modify_after = has(action, "ISSUE_MODIFY_AFTER");
  const int in_create_before = has(action, "ISSUE_CREATE_BEFORE");
  const int in_create_after = has(action, "ISSUE_CREATE_AFTER");
  if (action != nullptr) {
    char buf[256];
    snprintf(buf, sizeof buf,
             "lnIsRunningModifyBeforeScript: %d\nlnIsRunningModifyAfterScript: %d\n"
             "lnIsRunningCreateBeforeScript: %d\nlnIsRunningCreateAfterScript: %d",
             in_modify_before, in_modify_after, in_create_before, in_create_after);
    append_to_log(buf);
  }
  // Comes before the access list check, and returns with *scripts not yet set. Past this point
  // *scripts becomes false inside an after-script, so that a script which itself modifies an issue
  // does not start the scripts over and over.
  if (in_modify_before || in_create_before) {
    log_error("ERROR - Cannot invoke modify_issue from w/i Issue create/modify Before.apply script as issue is "
              "already locked\n");
    return QN_MODIFY_IN_BEFORE_SCRIPT;
  }
  *scripts = !in_modify_after && !in_create_after;

  if (!user_on_access_list("Issue_modify")) {
    log_error("modify_issue: ERROR Based upon Access_list you are not allowed to modify issues");
    return QN_MODIFY_REFUSED;
  }
  return 0;
}

// The attribute the "name:value" text names, its kind and the value: 0, or
// the run's status.
int read_attr_pair(const char *attr_pair, std::string *name, std::string *value, int *type, int *attr)
{
  // Checked before the text is split or quoted anywhere, which bounds what later messages have to
  // hold. The refusal shows only the first 64 characters.
  if (attr_pair != nullptr && strlen(attr_pair) > QN_MODIFY_TEXT_MAX) {
    log_error("modify_issue:  ERROR - Attr name/value pair longer than 1023 characters (%s...)\n",
              std::string(attr_pair, 64).c_str());
    return QN_MODIFY_REFUSED;
  }
  // Null, empty and colonless texts all end here. A pair with an empty value passes and is left
  // for the setter to judge.
  if (splitAttrNameValuePair(attr_pair, name, value) != 0) {
    log_error("modify_issue:  ERROR - Invalid Attr name/value pair (%s)\n", attr_pair != nullptr ? attr_pair : "");
    return QN_MODIFY_REFUSED;
  }
  if (!isValidAttrName(name->c_str())) {
    log_error("modify_issue: ERROR - Invalid attribute name (%s)\n", name->c_str());
    return QN_MODIFY_NO_ATTR;
  }
  *type = getAttrType(name->c_str());
  // The name is known to exist at this point, so -1 can only mean a STATE attribute: the state of
  // an issue cannot be changed by this command.
  if (*type == -1) {
    log_error("modify_issue:  ERROR - API does not support modification of specified attribute type\n");
    return QN_MODIFY_KIND;
  }
  *attr = getAttrIndex(name->c_str());
  return 0;
}

// Reserves the item at the server: 0, or 1 after the server's reason.
int reserve_issue(file_summary_t *item)
{
  // The request takes a list ended by a null pointer, here with a single item.
  file_summary_t *one[2] = {item, nullptr};
  int result = 0;
  // Two separate answers: the return value says whether the request itself worked, and result
  // carries the server's decision on the issue. The reservation counts as granted only when both
  // are 0.
  if (qn_mod_request(one, Attr, Attr_num, &result) != 0) {
    log_error("modify_issue: ERROR - Failure in qn_mod_request.");
    return 1;
  }
  if (result != 0) {
    if (result == -1) {
      log_error("modify_issue: ERROR - This issue is being modified by another user.\n");
    } else if (result == -2) {
      log_error("modify_issue: ERROR - Issue file does not exist\n");
    } else if (result == -3) {
      log_error("%s", database_write_error_text().c_str());
    } else {
      log_error("modify_issue : ERROR - Unknown qn_mod_request error -3.\n");
    }
    return 1;
  }
  return 0;
}

// The end of a run that failed once the issue text was fetched.
int fail(issue_work_t &run, int status)
{
  // Some callers have already run give_back before they come here, so it has to tolerate being
  // called again. do_exit then returns the server reservation.
  run.give_back();
  unlink(run.issue_file.c_str());
  return do_exit(status);
}

// Runs the before-script on a copy of the issue text, which then stands
// for the text again: 0, or 1 when the script fails or the copy cannot be
// made.
int run_before_script(issue_work_t &run)
{
  set_quarn_action("ISSUE_MODIFY_BEFORE");
  // The text is set aside in run.safety and the script is handed the real issue file. The rename
  // at the end puts the saved text back over whatever the script left there.
  if (copy_whole_file(run.issue_file, run.safety) != 0) {
    log_error("modify_issue: ERROR - Unable to create tmp issue file.\n");
    return 1;
  }
  std::string line =
      std::string(Scripts.modify.before) + " " + shell_quote(run.issue_file.c_str()) + " " + shell_quote("");
  int status = do_cmd(line.c_str());
  if (status != 0) {
    run.give_back();
    // For a status that notice_file accepts, the log is removed instead of getting an error line.
    // The function returns 1 either way, so the modification stops.
    if (notice_file(status))
      unlink(log_filename());
    else
      log_error("modify_issue:  ERROR returned by MODIFY.BEFORE.\n");
    unlink(run.safety.c_str());
    return 1;
  }
  // The script reads the issue text; what it changed there is dropped.
  if (rename(run.safety.c_str(), run.issue_file.c_str()) != 0) {
    log_error("modify_issue: ERROR - Unable to create tmp issue file.\n");
    return 1;
  }
  return 0;
}

// Makes a text pane's change: the pane must be one of the two, writeable
// by its option, by a user of its Who list, and the new text readable. 0,
// or the run's status.
int prepare_pane_change(const std::string &name, const char *v, issue_rewrite_t *change)
{
  // For a pane the value is the path of a file holding the new text, not the text itself, as in
  // "TEXT1:/tmp/new.txt".
  if (name != "TEXT1" && name != "TEXT2") {
    log_error("modify_issue: ERROR - Invalid TEXT_PANE (%s)\n", name.c_str());
    return QN_MODIFY_BAD_VALUE;
  }
  LoadOptionsDB();
  std::string operation, who, states;
  if (getTextPaneAttributes(name.c_str(), &operation, &who, &states) != 0) {
    log_error("modify_issue:  ERROR obtaining text pane attributes\n");
    return QN_MODIFY_REFUSED;
  }
  if (operation == "Readonly") {
    log_error("modify_issue: ERROR - text pane (%s) contents are read-only\n", name.c_str());
    return QN_MODIFY_REFUSED;
  }
  // Readonly has been refused above, and every other operation except AppendOnly is treated as
  // writeable, including an empty one.
  change->append = operation == "AppendOnly";
  append_to_log(change->append ? "Text pane is AppendOnly" : "Text pane is Writeable");
  const char *user = getenv("USER");
  // The Who list is tested even for a writeable pane. An unset USER is looked up as an empty name.
  if (!user_is_member(who.c_str(), user != nullptr ? user : "")) {
    char buf[2200];
    snprintf(buf, sizeof buf, "modify_issue: ERROR - User is not authorized for %s operation on TEXT_PANE %s",
             operation.c_str(), name.c_str());
    append_to_log(buf);
    return QN_MODIFY_REFUSED;
  }
  // The new text must be there before anything is written with it.
  if (access(v, R_OK) != 0) {
    // modify_issue has changed to QUARN_TMP by now if that is set and reachable, so a relative
    // path is resolved from there and not from the user's directory.
    log_error("modify_issue: ERROR - Unable to read %s\n", v);
    return QN_MODIFY_REFUSED;
  }
  // The item itself is not altered for a pane. The change travels in this record to
  // generate_issue_file, and v belongs to the value string of modify_issue, which outlives that
  // call.
  change->pane = name == "TEXT1" ? "TEXT1" : "TEXT2";
  change->new_text_file = v;
  return 0;
}

// The value setter of each settable kind and the log line of its refusal.
struct attr_setter_t {
  // An attribute kind as found in Attr[i]->type; change_attr searches the table for it.
  int type;
  // Returns 0 when the value was stored and nonzero when it was refused.
  int (*set)(file_summary_t *item, int attr, const char *value);
  // Passed to log_error as its format, so it must hold a single %s, which receives the refused
  // value.
  const char *failure;
};

// A kind that is missing here falls through to the switch in change_attr. To make a new kind
// settable, add its row; related kinds can share one setter.
const attr_setter_t Setters[] = {
    {ONE_OF_MANY, setOneOfManyAttrValue, "modify_issue: ERROR - setOneOfManyAttrValue failure (%s)\n"},
    {ONE_OF_MANY_STACK, setOneOfManyAttrValue, "modify_issue: ERROR - setOneOfManyAttrValue failure (%s)\n"},
    {ONE_OF_MANY_LIST, setOneOfManyAttrValue, "modify_issue: ERROR - setOneOfManyAttrValue failure (%s)\n"},
    {X_OF_MANY, setXOfManyAttrValue, "modify_issue: ERROR - setXOfManyAttrValue FAILURE (%s)\n"},
    {X_OF_MANY_LIST, setXOfManyAttrValue, "modify_issue: ERROR - setXOfManyAttrValue FAILURE (%s)\n"},
    {TEXT_FIELD, setTextFieldAttrValue, "modify_issue: ERROR -  setTextFieldAttrValue FAILURE (%s)\n"},
    {CHECK_BOX, setCheckBoxAttrValue, "modify_issue: ERROR -  setCheckBoxAttrValue FAILURE (%s)\n"},
    {TIME_STAMP, setTimestampAttrValue, "modify_issue: ERROR -  setTimestampAttrValue FAILURE (%s)\n"},
};

// Sets the attribute of the item to the value, or makes the text pane's
// change: 0, or the run's status.
int change_attr(file_summary_t *item, int type, int attr, const std::string &name, const char *v,
                issue_rewrite_t *change)
{
  for (const attr_setter_t &s : Setters) {
    if (s.type != type)
      continue;
    if (s.set(item, attr, v) != 0) {
      // Some setters have already logged their own line with the detail, so a bad check box value
      // leaves two lines in the log.
      log_error(s.failure, v);
      return QN_MODIFY_BAD_VALUE;
    }
    return 0;
  }
  // Kinds without a value setter: a text pane is turned into a change record, and the rest are
  // refused with the kind status.
  switch (type) {
  case LABEL:
    log_error("modify_issue: ERROR - LABEL attr unsuppored\n");
    return QN_MODIFY_KIND;
  case TEXT_PANE:
    return prepare_pane_change(name, v, change);
  default:
    log_error("modify_issue: ERROR - Unknown attribute type %s\n", std::to_string(type).c_str());
    return QN_MODIFY_KIND;
  }
}

// Writes the issue text again with the change; the pane files of the
// first writing go. 0, or 1.
int rewrite_with_change(issue_work_t &run, const issue_rewrite_t &change)
{
  item_to_env(0, run.item, Attr);
  LoadOptionsDB();
  // generate_issue_file writes new names into Pane_files, which would lose the old ones. They are
  // kept aside here and their files are deleted once the call is over, whether it worked or not.
  // The new files stay until store_pane has read them and do_exit removes them.
  std::string before_panes[2] = {Pane_files[0], Pane_files[1]};
  for (std::string &f : Pane_files)
    f.clear();
  std::string error;
  int generated = generate_issue_file(run.item, run.issue_file, change, Pane_files, &error);
  for (const std::string &f : before_panes)
    if (!f.empty())
      unlink(f.c_str());
  if (generated != 0) {
    log_error("%s", error.c_str());
    log_error("modify_issue:  ERROR - Unable to create temporary issue file.\n");
    return 1;
  }
  return 0;
}

} // namespace

// Checks the caller and the pair first, then reserves the issue, fetches its text, runs the
// before-script, applies the change, stores the new version and records it. The pane texts follow,
// and last the after-script. The index must name a loaded entry of Summary. Every way out passes
// through do_exit, directly or by way of fail.
int modify_issue(int index, const char *attr_pair)
{
  append_to_log("*********** Start of modify_issue log file ***************");
  remove_pane_files();

  bool scripts = false;
  if (int refused = check_caller(&scripts); refused != 0)
    return do_exit(refused);

  file_summary_t *item = Summary[index];
  const int state = current_state(item);
  // Taken before the change, which holds for the whole run because STATE attributes are refused.
  // The count is tested since State_info has no entry to read when no states are defined.
  const std::string state_text = Num_possible_states > 0 ? State_info[state] : "";

  const char *tmp = getenv("QUARN_TMP");
  // A failed change of directory is logged and the run goes on from where it is.
  if (tmp != nullptr && chdir(tmp) != 0)
    log_error("modify_issue: ERROR - cannot change to %s\n", tmp);
  if (debug()) {
    dprintf("Owner: %s\nLatest version: %s\nAttributes: %d\n", item->owner != nullptr ? item->owner : "",
            item->latest_version != nullptr ? item->latest_version : "", Attr_num);
    dumpIssueAttributes(item);
  }

  // The pair is examined before the server is asked, so a mistyped name or an unsupported kind
  // does not reserve the issue.
  std::string name, value;
  int type = -1;
  int attr = -1;
  if (int bad = read_attr_pair(attr_pair, &name, &value, &type, &attr); bad != 0)
    return do_exit(bad);

  if (reserve_issue(item) != 0)
    return do_exit(1);
  // Set only after the grant. Setting it earlier would make do_exit release a reservation that may
  // belong to another user.
  Mod_requested = 1;

  // From here on there is a connection and a temporary file to clean up, so failures leave through
  // fail and no longer through do_exit alone.
  issue_work_t run = begin_issue_work(item);
  if (fetch_issue_text(run.sock, item, run.issue_file) != 0)
    return fail(run, 1);

  std::string error;
  // Written first with an empty change, so the before-script sees the issue as it stands before
  // the modification.
  if (generate_issue_file(item, run.issue_file, issue_rewrite_t(), Pane_files, &error) != 0) {
    log_error("%s", error.c_str());
    log_error("modify_issue: ERROR - Unable to create tmp issue file.\n");
    return fail(run, 1);
  }
  if (Scripts.modify.before[0] != '\0' && scripts && run_before_script(run) != 0)
    return fail(run, 1);

  issue_rewrite_t change;
  change.annotate = 1;
  // Applied after the before-script has agreed, so a refusal by the script leaves the item in
  // memory unchanged.
  if (int bad = change_attr(item, type, attr, name, value.c_str(), &change); bad != 0)
    return fail(run, bad);
  if (rewrite_with_change(run, change) != 0)
    return fail(run, 1);

  int stored = perform_increment(run.sock, 0, item->filename, "", run.issue_file.c_str());
  // The connection is done with once the increment has been tried, so it is given back before the
  // result is examined.
  run.give_back();
  if (stored != 0) {
    log_error("modify_issue: ERROR - Unable to update issue [%s].\n", item->filename);
    return fail(run, 1);
  }
  // The new version is already stored at this point. A failure here ends the run and returns the
  // reservation, but does not take that version back.
  if (record_issue_version(item, 27, state_text.c_str(), History_note) != 0) {
    log_error("Error in ret from: qn_mod_update()\n");
    return fail(run, 1);
  }

  // Done while the issue is still reserved, so qn_mod_complete has to stay below this loop. A pane
  // without a file is skipped.
  for (int pane = 0; pane < 2; pane++)
    if (!Pane_files[pane].empty() && store_pane(item->filename, Pane_files[pane], pane) != 0)
      return fail(run, QN_MODIFY_REFUSED);
  qn_mod_complete();
  Mod_requested = 0;

  // Runs after the reservation has ended, so the script may itself modify the issue, and before
  // the unlink below, because it is given the path of that file.
  if (Scripts.modify.after[0] != '\0' && scripts)
    run_script(Scripts.modify.after, "ISSUE_MODIFY_AFTER", run.issue_file);
  unlink(run.issue_file.c_str());
  return do_exit(0);
}

// Works on the first entry of Summary, so the issue has to be loaded there beforehand. The status
// goes to standard error here, apart from the number that do_exit prints on standard output.
int cmd_modify_issue(const cmd_run_t &run)
{
  if (check_access(access_operation(run.cmd.c_str(), run.group.c_str())) != 0) {
    fprintf(stderr, "No priviledge for issue_modify operation\n");
    return 1;
  }
  if (!is_issues_group(run.group.c_str())) {
    fprintf(stderr, "Invalid group specified. Only Issues control groups are allowed\n");
    return 1;
  }
  int status = modify_issue(0, run.attr_pair);
  fprintf(stderr, "do_cmd_line: modify_issue status: %d\n", status);
  return status;
}
