// Remote mode's user login dialog: a user id and a password that the login
// manager checks over the connection the connection dialog left open (or,
// when the site asks for it, a key check with ssh against the login
// manager's host). The dialog stays until the agent runs.
#include "remote_login.h"

#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app_context.h"
#include "client_globals.h"
#include "equal_space_row.h"
#include "gui_hooks.h"
#include "login_dialog_foot.h"
#include "notices.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_host.h"
#include "qn_lm_connect.h"
#include "qn_passwd.h"
#include "qn_server_conn.h"
#include "toolbox_strings.h"
#include "win_toolbox.h"

// Runs the user id and password dialog in two ways that share User_login_info_p1 and the password
// buffers. At start-up, OK checks the user by ssh key or password, saves the id history and
// schedules the client's start-up; a password login also leaves its user and password for
// prove_remote_user. For a later connection, ask_remote_password builds the dialog anew and waits
// in its own event loop until OK or Cancel changes Asking. The password field holds only
// asterisks, so User_password, edited by UserLoginInfoPwd, is the one place with the typed text.
user_login_info_p1_objects *User_login_info_p1 = nullptr;
char User_password[17] = {0};
int Passwd_file_exists = 0;

namespace {

// The most characters a user id or password holds.
const int Max_chars = 16;

char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

// A password login's user and password, kept from the OK until the central
// server has answered the proof on its own connection.
std::string Proof_user;
// Has the size of User_password, so a whole-buffer copy always brings the ending zero byte along.
char Proof_password[sizeof User_password] = {0};
// The user a password login proved to a server on another host: a later
// connection (Reconnect, a database switch) asks that user's password
// again, since none is kept. Empty: nothing to ask.
std::string Proved_user;
// The password asked again for a later connection: 0 not asking, 1 the
// dialog waits, 2 taken, 3 cancelled.
int Asking = 0;

// Zeroes the typed password (and the one kept for the proof) through a
// pointer the compiler must honour, so that the clearing is never dropped
// as a dead store.
void wipe(char *buf, size_t n)
{
  volatile char *p = buf;
  for (size_t i = 0; i < n; i++)
    p[i] = 0;
}
// Proved_user is left alone, so a later connection still knows whose password to ask. The emptied
// Proof_user is what tells prove_remote_user that there is nothing to send.
void forget_password()
{
  wipe(User_password, sizeof User_password);
  wipe(Proof_password, sizeof Proof_password);
  Proof_user.clear();
}

// The shell is created with XmDO_NOTHING, so closing the window destroys nothing by itself; it
// acts as Cancel, which ends an open question or else the program.
void wm_close(Widget w, XtPointer, XtPointer)
{
  UserLoginInfoCancel(w, nullptr, nullptr);
}

void continue_start_up(XtPointer, XtIntervalId *)
{
  gui_hooks().start_client_init();
}

// Runs ssh with the argument list, its input from /dev/null so that no
// question can wait for the keyboard; the exit status, or -1.
int run_ssh(const std::vector<std::string> &args)
{
  std::vector<char *> argv;
  // The pointers lead into the strings of args, which therefore must stay unchanged until execvp;
  // the null added after them ends the list, as execvp requires.
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  // Sends out what is still buffered, so that it appears ahead of anything ssh prints.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0)
    return -1;
  if (pid == 0) {
    int fd = open("/dev/null", O_RDONLY);
    if (fd >= 0) {
      // If descriptor 0 was closed before, open may return 0 itself; closing it then would take
      // the new input away again, hence the test.
      dup2(fd, 0);
      if (fd != 0)
        close(fd);
    }
    // An ignored signal stays ignored across exec, so the default is put back for ssh. The new
    // session has no controlling terminal, which leaves ssh none to ask a question on.
    signal(SIGPIPE, SIG_DFL);
    setsid();
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. _exit leaves out the exit handlers and stdio buffers copied
    // from the parent, and the caller sees 127, which counts as a failed check.
    _exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait; only another error gives up.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR)
      return -1;
  // A run killed by a signal gives -1, so it can't be taken for the success value 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The key check against each of the login manager's addresses in turn;
// true once one run exits 0.
bool ssh_authenticated(const char *user)
{
  char *addresses = nullptr;
  if (qn_GetLmInfo(&addresses) != 0 || addresses == nullptr || *addresses == '\0') {
    dprintf("Unable to identify Quarn LM host IP addr(s)\n");
    free(addresses);
    return false;
  }
  std::string list = addresses;
  free(addresses);
  size_t at = 0;
  // Walks a comma-separated list. For "a,,b" the start goes 0, 2, 3 and then 5: "a" and "b" are
  // tried, the empty piece is skipped, and 5 is past the length of 4, which ends the loop.
  while (at <= list.size()) {
    size_t comma = list.find(',', at);
    std::string addr = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    at = comma == std::string::npos ? list.size() + 1 : comma + 1;
    if (addr.empty())
      continue;
    std::vector<std::string> args = {"ssh"};
    if (debug())
      args.push_back("-v");
    // BatchMode makes ssh fail instead of asking for a password or passphrase. The "--" ends the
    // options, so a user id that starts with a dash is not read as one.
    for (const char *a : {"-o", "PubkeyAuthentication=yes", "-o", "PasswordAuthentication=no", "-o",
                          "BatchMode=yes", "--"})
      args.push_back(a);
    args.push_back(std::string(user) + "@" + addr);
    // ssh passes on the remote command's exit status, so 0 means that the login worked and this
    // small command ran.
    args.push_back("pwd");
    std::string line;
    for (const std::string &a : args)
      line += (line.empty() ? "" : " ") + a;
    dprintf("Attempting local authentication [%s]\n", line.c_str());
    int status = run_ssh(args);
    dprintf("Authentication status [%d]\n", status);
    if (status == 0)
      return true;
  }
  return false;
}

// Turns a failed check's result into the notice text. An unknown user is reported as a missing
// password file only when the mode is USE_QN_PASSWD and Passwd_file_exists is 0, so
// show_user_login_info must have set that flag before.
std::string validation_refusal(int ret, const char *user, int mode)
{
  switch (ret) {
  case INVALID_USER:
    if (Passwd_file_exists || mode != USE_QN_PASSWD)
      return std::string("Unknown user ID [") + user + "].\n";
    return "Quarn password file does not exist.  You may wish\n"
           "to bring this to the attention of the Quarn administrator.\n"
           "Until remedied you may login as \"guest\".\n";
  case INVALID_PWD:
    return "Invalid password.\n";
  case ACCT_LOCKED:
    return "      This account has been locked.\nPlease contact your Quarn administrator for more information.";
  default:
    return "Unexpected user validation failure.\n";
  }
}

} // namespace

user_login_info_p1_objects *user_login_info_p1_objects_initialize(Display *display, const char *app_name,
                                                                  const char *app_class)
{
  // The record holds only widget handles. Whoever closes the dialog destroys the shell p1, which
  // takes the other widgets along, and frees the record separately.
  auto *ip =
      static_cast<user_login_info_p1_objects *>(qn_calloc(1, static_cast<int>(sizeof(user_login_info_p1_objects))));
  const std::string title = std::string(app_name) + " Login...";
  ip->p1 = XtVaAppCreateShell(app_name, app_class, applicationShellWidgetClass, display, XmNtitle, title.c_str(),
                              XmNdeleteResponse, XmDO_NOTHING, XmNallowShellResize, True, nullptr);
  Atom wm_delete = XmInternAtom(display, name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(ip->p1, wm_delete, wm_close, nullptr);

  // Created unmanaged; finish_login_dialog manages it once all its children exist.
  ip->c1 = XtVaCreateWidget("LoginForm", xmFormWidgetClass, ip->p1, XmNmarginWidth, 0, XmNmarginHeight, 0,
                            XmNautoUnmanage, False, nullptr);
  Widget frame = XtVaCreateManagedWidget("Frame101", xmFrameWidgetClass, ip->c1, XmNshadowType, XmSHADOW_ETCHED_IN,
                                         XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 20, XmNleftAttachment,
                                         XmATTACH_FORM, XmNleftOffset, 30, XmNrightAttachment, XmATTACH_FORM,
                                         XmNrightOffset, 30, nullptr);
  XmString s = qn_xmstring("User Info:");
  XtVaCreateManagedWidget("Label100", xmLabelWidgetClass, frame, XmNchildType, XmFRAME_TITLE_CHILD, XmNlabelString,
                          s, nullptr);
  XmStringFree(s);
  Widget form = XtVaCreateManagedWidget("Frame101Form", xmFormWidgetClass, frame, XmNchildType,
                                        XmFRAME_WORKAREA_CHILD, XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);
  s = qn_xmstring("User ID:");
  Widget l101 = XtVaCreateManagedWidget("Label101", xmLabelWidgetClass, form, XmNlabelString, s, XmNtopAttachment,
                                        XmATTACH_FORM, XmNtopOffset, 15, XmNleftAttachment, XmATTACH_FORM,
                                        XmNleftOffset, 10, nullptr);
  XmStringFree(s);
  ip->t_user_id = XtVaCreateManagedWidget("t_user_id", xmTextFieldWidgetClass, form, XmNcolumns, 20, XmNmaxLength,
                                          Max_chars, XmNeditable, True, XmNtopAttachment, XmATTACH_FORM,
                                          XmNtopOffset, 10, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, l101,
                                          XmNleftOffset, 10, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 10,
                                          nullptr);
  XtAddCallback(ip->t_user_id, XmNactivateCallback, UserLoginInfoOk, nullptr);

  // Eleven of the 12 places are filled below; count again before adding resources.
  Arg args[12];
  Cardinal n = 0;
  XtSetArg(args[n], XmNvisibleItemCount, 6), n++;
  XtSetArg(args[n], XmNwidth, 150), n++;
  XtSetArg(args[n], XmNselectionPolicy, XmBROWSE_SELECT), n++;
  XtSetArg(args[n], XmNlistSizePolicy, XmCONSTANT), n++;
  XtSetArg(args[n], XmNscrollBarDisplayPolicy, XmSTATIC), n++;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNtopWidget, ip->t_user_id), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET), n++;
  XtSetArg(args[n], XmNleftWidget, ip->t_user_id), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET), n++;
  XtSetArg(args[n], XmNrightWidget, ip->t_user_id), n++;
  ip->l_user_id = XmCreateScrolledList(form, name_of("l_user_id"), args, n);
  XtAddCallback(ip->l_user_id, XmNbrowseSelectionCallback, LoginListSelect, ip->t_user_id);
  XtAddCallback(ip->l_user_id, XmNdefaultActionCallback, LoginListSelect,
                reinterpret_cast<XtPointer>(UserLoginInfoOk));
  XtManageChild(ip->l_user_id);

  // XmCreateScrolledList returns the list, but its parent, the scrolled window, is what the form
  // lays out. The field is therefore attached below XtParent of the list.
  ip->t_user_password = XtVaCreateManagedWidget(
      "t_user_password", xmTextFieldWidgetClass, form, XmNcolumns, 20, XmNmaxLength, Max_chars, XmNeditable, True,
      XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, XtParent(ip->l_user_id), XmNtopOffset, 10,
      XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget, ip->t_user_id, XmNrightAttachment,
      XmATTACH_OPPOSITE_WIDGET, XmNrightWidget, ip->t_user_id, XmNbottomAttachment, XmATTACH_FORM,
      XmNbottomOffset, 15, nullptr);
  XtAddCallback(ip->t_user_password, XmNmodifyVerifyCallback, UserLoginInfoPwd, ip);
  XtAddCallback(ip->t_user_password, XmNactivateCallback, UserLoginInfoOk, nullptr);
  s = qn_xmstring("Password:");
  XtVaCreateManagedWidget("Label102", xmLabelWidgetClass, form, XmNlabelString, s, XmNleftAttachment,
                          XmATTACH_OPPOSITE_WIDGET, XmNleftWidget, l101, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET,
                          XmNtopWidget, ip->t_user_password, XmNtopOffset, 5, nullptr);
  XmStringFree(s);

  finish_login_dialog(ip->p1, ip->c1, UserLoginInfoOk, UserLoginInfoCancel);
  return ip;
}

// Builds the dialog on the first call and only refills it on later ones, which is why the old rows
// are deleted before the history is added.
void show_user_login_info()
{
  if (User_login_info_p1 == nullptr)
    User_login_info_p1 = user_login_info_p1_objects_initialize(display, App_name, App_class);
  user_login_info_p1_objects *ip = User_login_info_p1;

  char **list = nullptr;
  int count = get_history_list(QN_HISTORY_USERID, &list);
  XmListDeleteAllItems(ip->l_user_id);
  for (int i = 0; i < count && list != nullptr && list[i] != nullptr; i++) {
    XmString s = qn_xmstring(list[i]);
    // Position 0 adds at the end, which keeps the order of the history.
    XmListAddItemUnselected(ip->l_user_id, s, 0);
    XmStringFree(s);
  }
  if (count > 0) {
    XmListSelectPos(ip->l_user_id, 1, False);
    XmTextFieldSetString(ip->t_user_id, list[0]);
  }

  int mode = 0;
  int mode_ret = qn_pwd_mode(&mode);
  Passwd_file_exists = 0;
  int exists_ret = qn_passwd_file_exists(&Passwd_file_exists);
  // A query that failed counts as no password file, whatever it left in the flag.
  if (exists_ret != 0)
    Passwd_file_exists = 0;
  // Comes after the history entry was put in the field and replaces it: "guest" is offered when
  // the password file is in use but missing, or when its existence could not be found out.
  if ((mode_ret == 0 && mode == USE_QN_PASSWD && Passwd_file_exists == 0) || exists_ret != 0)
    XmTextFieldSetString(ip->t_user_id, name_of("guest"));

  QnShowItem(ip->p1);
  // The id is already filled in, so only the password is left to type.
  if (count > 0)
    QnSetFocus(ip->t_user_password);
}

// Runs before the field changes and makes the same edit in User_password, replacing the characters
// from startPos up to endPos. The field shows one asterisk for each byte, so its positions serve
// as offsets into the buffer.
void UserLoginInfoPwd(Widget, XtPointer, XtPointer call_data)
{
  auto *cbs = static_cast<XmTextVerifyCallbackStruct *>(call_data);
  if (cbs == nullptr || cbs->text == nullptr)
    return;
  const size_t have = strlen(User_password);
  size_t start = static_cast<size_t>(cbs->startPos < 0 ? 0 : cbs->startPos);
  size_t end = static_cast<size_t>(cbs->endPos < 0 ? 0 : cbs->endPos);
  // Both ends are held within the stored text, so the moves below stay inside the buffer.
  start = start > have ? have : start;
  end = end > have ? have : end;
  if (end < start)
    end = start;
  const size_t added = cbs->text->ptr != nullptr && cbs->text->length > 0 ? static_cast<size_t>(cbs->text->length) : 0;
  // Nothing beyond the buffer's 16 characters is ever taken.
  if (have - (end - start) + added > static_cast<size_t>(Max_chars)) {
    // The edit is refused whole and the buffer stays as it was. With 15 characters stored, pasting
    // 4 over 2 would give 15 - 2 + 4 = 17, one too many.
    cbs->doit = False;
    return;
  }
  // Each move takes the ending zero byte along. Replacing "bc" in "abcd" with "X" first closes the
  // gap to "ad", then opens one place after "a" and gives "aXd".
  if (end > start)
    memmove(User_password + start, User_password + end, have - end + 1);
  if (added > 0) {
    const size_t now = strlen(User_password);
    memmove(User_password + start + added, User_password + start, now - start + 1);
    memcpy(User_password + start, cbs->text->ptr, added);
    // Masked only after the copy above; the other way round, the asterisks would be stored as the
    // password.
    for (size_t i = 0; i < added; i++)
      cbs->text->ptr[i] = '*';
  }
}

// Checks the login at start-up, or just takes the password when ask_remote_password is waiting.
// The arguments are not used, which lets LoginListSelect pass nulls. On a refusal it returns with
// the dialog still open for another try.
void UserLoginInfoOk(Widget, XtPointer, XtPointer)
{
  user_login_info_p1_objects *ip = User_login_info_p1;
  if (ip == nullptr)
    return;
  if (Asking == 1) {
    // The server checks it once the new connection stands.
    Proof_user = Proved_user;
    // Copied before the field is emptied, because setting the field's text runs UserLoginInfoPwd,
    // which edits User_password.
    memcpy(Proof_password, User_password, sizeof Proof_password);
    XmTextFieldSetString(ip->t_user_password, name_of(""));
    wipe(User_password, sizeof User_password);
    // Ends the loop in ask_remote_password, which then destroys the dialog itself.
    Asking = 2;
    return;
  }
  char *field = XmTextFieldGetString(ip->t_user_id);
  std::string user = field != nullptr ? field : "";
  XtFree(field);
  if (user.empty()) {
    notice_continue(ip->p1, "No User ID Entered");
    return;
  }

  // Needed only to word a refusal.
  int mode = 0;
  qn_pwd_mode(&mode);

  bool key_checked = false;
  // The variable only has to be set; its value is not looked at. If the ssh check fails, the
  // password check below still gets its turn.
  if (getenv("QUARN_USE_SSH_REMOTE_AUTH") == nullptr) {
    printf("INFO: Set environment variable 'QUARN_USE_SSH_REMOTE_AUTH' to authenticate remote Quarn client using "
           "'ssh' instead of 'rexec'\n");
    fflush(stdout);
  } else if (ssh_authenticated(user.c_str())) {
    dprintf("User [%s] has been authenticated via ssh\n", user.c_str());
    key_checked = true;
  }

  if (!key_checked) {
    dprintf("Attempt to authenticate via Quarn password file and/or rexec\n");
    int ret = qn_validate_user(user.c_str(), User_password);
    if (ret != USER_PWD_VALID && ret != USER_PWD_MUST_CHANGE) {
      notice_continue(ip->p1, validation_refusal(ret, user.c_str(), mode).c_str());
      return;
    }
    char *group = nullptr;
    qn_user_group(user.c_str(), &group);
    // The password was right but has expired, so the login stops here before the user is
    // overridden or anything is kept for the proof.
    if (ret == USER_PWD_MUST_CHANGE) {
      free(group);
      std::string text = std::string("The password for this account (") + user +
                         ") has expired.\nYou will not be allowed to continue unless you change your password.";
      notice_continue(ip->p1, text.c_str());
      return;
    }
    override_quarn_user(user.c_str(), group != nullptr ? group : "");
    free(group);
    // Set only after a password check; the key check keeps nothing here for the proof. Like the
    // copy above, this must come before the field and User_password are cleared below.
    Proof_user = user;
    memcpy(Proof_password, User_password, sizeof Proof_password);
  }

  // The id must reach row 1 before the rows are copied, so that it is written first to the
  // history. store_userids frees the copied array.
  shuffle_to_top(ip->l_user_id, user.c_str());
  store_userids(get_list_entries(ip->l_user_id));

  XmTextFieldSetString(ip->t_user_password, name_of(""));
  wipe(User_password, sizeof User_password);
  // With a zero delay the start-up runs from the event loop, after this callback has returned, and
  // not inside it.
  XtAppAddTimeOut(get_app_context(), 0, continue_start_up, nullptr);
}

int prove_remote_user()
{
  if (Proof_user.empty()) {
    forget_password();
    return 0;
  }
  // A copy, because forget_password empties Proof_user while the name is still needed below.
  const std::string user = Proof_user;
  int ret = qn_validate_user_at_server(user.c_str(), Proof_password);
  // The password is gone before the answer is looked at, so no outcome leaves it behind; another
  // try needs a new OK.
  forget_password();
  dprintf("prove_remote_user(): the server's answer [%d]\n", ret);
  // An expired password still proves who the user is, so here it passes, unlike in
  // UserLoginInfoOk.
  if (ret == USER_PWD_VALID || ret == USER_PWD_MUST_CHANGE) {
    // Only a server that sees this program on another host asks for the
    // proof; a local one takes the program's own account.
    char server_ip[64] = "", client_ip[64] = "";
    int server_port = 0, client_port = 0;
    // Equal addresses mean the same host. Proved_user then stays as it was, and if it is empty,
    // ask_remote_password has nothing to ask.
    if (getConnectionInfo(server_socket(), 1, server_ip, client_ip, &server_port, &client_port) == 0 &&
        strcmp(server_ip, client_ip) != 0)
      Proved_user = user;
    return 0;
  }
  int mode = 0;
  qn_pwd_mode(&mode);
  // After a password asked again the dialog is already destroyed, so the notice may have no parent
  // window.
  notice_continue(User_login_info_p1 != nullptr ? User_login_info_p1->p1 : nullptr,
                  validation_refusal(ret, user.c_str(), mode).c_str());
  return 1;
}

// The proved user is kept, so the next connection asks again.
void forget_remote_password()
{
  forget_password();
}

int ask_remote_password()
{
  if (Proved_user.empty())
    return 0;
  // One question at a time: a second switch meanwhile is refused.
  if (Asking != 0 || User_login_info_p1 != nullptr)
    return 1;
  user_login_info_p1_objects *ip = user_login_info_p1_objects_initialize(display, App_name, App_class);
  // Set before the wait, since OK finds the dialog through this pointer and does nothing while it
  // is null.
  User_login_info_p1 = ip;
  // The other windows take no input while the program waits here.
  XtAddGrab(ip->p1, True, False);
  XmTextFieldSetString(ip->t_user_id, name_of(Proved_user.c_str()));
  XtVaSetValues(ip->t_user_id, XmNeditable, False, XmNcursorPositionVisible, False, nullptr);
  // Choosing a row would write another id over the fixed one, even though the field can't be typed
  // in.
  XtSetSensitive(ip->l_user_id, False);
  QnShowItem(ip->p1);
  QnSetFocus(ip->t_user_password);
  // Must be set before events are handled: without it, OK would run a full login and Cancel would
  // end the program.
  Asking = 1;
  XtAppContext ctx = get_app_context();
  // Timers and other input sources still run in this loop, so code called from them may ask again;
  // the test at the top turns that down.
  while (Asking == 1)
    XtAppProcessEvent(ctx, XtIMAll);
  const bool taken = Asking == 2;
  Asking = 0;
  wipe(User_password, sizeof User_password);
  XtRemoveGrab(ip->p1);
  XtDestroyWidget(ip->p1);
  free(ip);
  User_login_info_p1 = nullptr;
  // When the password was taken, it stays in Proof_password until prove_remote_user or
  // forget_remote_password clears it.
  if (!taken)
    forget_password();
  return taken ? 0 : 1;
}

void UserLoginInfoCancel(Widget, XtPointer, XtPointer)
{
  if (Asking == 1) {
    // Only the question is dropped; the program goes on, and ask_remote_password returns 1.
    Asking = 3;
    return;
  }
  // Outside a question, Cancel ends the whole program, after wiping the passwords and closing the
  // login manager connection.
  forget_password();
  disconnect_lm();
  if (User_login_info_p1 != nullptr)
    XtDestroyWidget(User_login_info_p1->p1);
  exit(0);
}

void destroy_usr_login_info()
{
  // This also drops a waiting proof, so prove_remote_user has to run before this function.
  forget_password();
  disconnect_lm();
  if (User_login_info_p1 != nullptr) {
    XtDestroyWidget(User_login_info_p1->p1);
    free(User_login_info_p1);
    // ask_remote_password refuses to open a question while this pointer is set, so clearing it is
    // what makes later questions possible.
    User_login_info_p1 = nullptr;
  }
  free_history_lists();
}
