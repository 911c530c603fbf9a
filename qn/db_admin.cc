// Database administration: the connections report, application counts,
// sample groups, the site script's group and database creation, and
// administration requests to a central server.
#include "db_admin.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client_entries.h"
#include "client_server.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_owned.h"
#include "qn_server_status.h"
#include "qn_session.h"
#include "qn_write_whole.h"
#include "received_text.h"
#include "sock_transfer.h"

namespace {

// Handles database administration from both ends. As a client it reports or counts connected
// programs and sends requests to a central server, with ParkedServer setting the process's usual
// connection aside meanwhile. As a daemon it reads the rest of a tool's request from a socket,
// lists sample groups or runs the site script, and answers on the same socket. The values of a
// request must be read in a fixed order before the answer is sent. The script runs go through
// run_installation_program, which starts a child and waits for it.
const char Module[] = "db_funcs";
// Goes to the site script in place of an empty group name when a database is created.
const char No_group[] = "NO_QUARN_GROUP";
const char Archive_end[] = ".tar.Z";
const char Site_script[] = "scripts/qn_quarn_d";

using owned_text = qn_owned_text;

// Without QUARN_HOME the result is empty, and a path built on it starts at the root, as in
// "/sample_db".
std::string quarn_home()
{
  const char *home = getenv("QUARN_HOME");
  return home != nullptr ? home : "";
}

// The child's side of a start: the input pipe as standard input, none of
// the parent's other descriptors (its connections stay its own), then the
// program.
[[noreturn]] void exec_child(const std::string &path, const std::vector<std::string> &args, const int *input_pipe)
{
  // argv borrows the strings' own buffers, which outlive the execv call. The path becomes argv[0],
  // so args holds only the real arguments, and execv needs the closing null.
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(path.c_str()));
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  if (input_pipe != nullptr) {
    // The duplicate on standard input does not inherit close-on-exec, so it survives execv. The
    // write end must be closed here too, or the program would hold its own input open and not see
    // its end.
    dup2(input_pipe[0], STDIN_FILENO);
    close(input_pipe[0]);
    close(input_pipe[1]);
  }
  close_range(STDERR_FILENO + 1, ~0U, 0);
  execv(path.c_str(), argv.data());
  // _exit skips the exit handlers and buffered output copied from the parent, which are the
  // parent's to run and flush.
  _exit(127);
}

// Writes the text and a line end to the child's standard input and wipes
// the copy.
void feed_line(int fd, const char *input)
{
  // A program that never reads its input must not end this process.
  struct sigaction ignore, former;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &former);
  std::string line = std::string(input) + "\n";
  qn_write_whole(fd, line);
  // A plain memset could be optimised away, as the text is not read again. Only this copy is
  // wiped; the caller's input is untouched.
  explicit_bzero(line.data(), line.size());
  // Closing gives the program an end of file after the line, so one that reads to the end does not
  // wait for more.
  close(fd);
  sigaction(SIGPIPE, &former, nullptr);
}

// Serves only the debug line. The script gets its arguments separately, so a space inside one
// cannot be told from a separator here.
std::string joined(const std::vector<std::string> &args)
{
  std::string out;
  for (const std::string &a : args)
    out += (out.empty() ? "" : " ") + a;
  return out;
}

// 0 means that the answer was sent, not that the script succeeded; the script's outcome is the
// number sent.
int answer_status(int sock, int status, const char *what)
{
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, status), what);
  return 0;
}

int recv_flag(int sock, int32_t *flag)
{
  info_type_t nature;
  return qn_recv_num(sock, &nature, flag);
}

// The output file the tool named, as the site script gets it: what the
// caller's check makes of it, or the name itself without a check. False:
// the script is not run.
bool output_file(const ReceivedText &file, script_output_t check, std::string *use)
{
  if (check == nullptr) {
    *use = file.str();
    return true;
  }
  return check(file.get(), use);
}

// The group operations: the debug lines, the run and the answer.
int run_and_answer(int sock, const char *what, std::vector<std::string> args, const ReceivedText &file,
                   script_output_t check)
{
  // The check may replace args[0], so callers must put the output file first in args.
  if (!output_file(file, check, &args[0]))
    return answer_status(sock, QN_SCRIPT_NOT_RUN, what);
  dprintf("%s: cmd [%s] ... ", what, joined(args).c_str());
  int status = run_installation_program(Site_script, args, nullptr);
  dprintf("status [%d]\n", status);
  return answer_status(sock, status, what);
}

// The server connection of this process, parked while a request goes over
// a connection of its own, and put back however the request ends.
class ParkedServer {
 public:
  // The initialisers save the four values before the body clears them. With the sockets at zero,
  // any socket seen later belongs to the request's own connection.
  ParkedServer()
      : sock_(server_socket()), kid_(server_kid_socket()), num_(server_socket_for_me()),
        connected_(server_connected())
  {
    set_server_sockets(0, 0);
    set_server_connected(0);
  }
  ~ParkedServer()
  {
    // This must come before the saved values return, or the disconnect would hit the parked
    // connection instead of the one opened for the request.
    if (server_socket() != 0 || server_kid_socket() != 0)
      disconnect_server();
    set_server_sockets(sock_, kid_);
    set_server_conn_number(num_);
    set_server_connected(connected_);
  }
  // A copy would disconnect and restore a second time, so copying is ruled out.
  ParkedServer(const ParkedServer &) = delete;
  ParkedServer &operator=(const ParkedServer &) = delete;
  int number() const { return num_; }

 private:
  int sock_, kid_, num_, connected_;
};

// Also decides which codes are accepted: do_db_admin_cmd refuses one that gives null, so a new
// request needs a case here.
const char *admin_request_name(int code)
{
  switch (code) {
  case QUARN_SERVER_DOWN:
    return "QUARN_SERVER_DOWN";
  case ADMIN_HEARTBEAT:
    return "ADMIN_HEARTBEAT";
  case ADMIN_MODE_ON:
    return "ADMIN_MODE_ON";
  case ADMIN_MODE_OFF:
    return "ADMIN_MODE_OFF";
  default:
    return nullptr;
  }
}

} // namespace

// Walks the three lists with one loop. Each ends at its count or at a null entry, whichever comes
// first, and a null list counts as empty. Only the active list leaves out this process.
int show_quarn_who(FILE *out, char **active, int num_active, char **disconnected, int num_disconnected,
                   char **inactive, int num_inactive)
{
  const ThisProcess self(get_prog_name());
  fprintf(out, "Connections: \n\n");
  int shown = 0;
  struct list_t {
    char **entries;
    int count;
    const char *tail;
    bool skip_self;
  };
  const list_t lists[] = {
      {active, num_active, "", true},
      {disconnected, num_disconnected, "(disconnected)", false},
      {inactive, num_inactive, "(inactive)", false},
  };
  for (const list_t &l : lists)
    for (int i = 0; i < l.count && l.entries != nullptr && l.entries[i] != nullptr; i++) {
      // The first three fields are printed as the machine, who is running the program, and the
      // program's base name; a shorter entry is skipped.
      std::vector<std::string> f = entry_fields(l.entries[i]);
      // An empty slot is no connection.
      if (f.size() < 3 || f[0] == "NADA")
        continue;
      if (l.skip_self && self.is(f))
        continue;
      fprintf(out, "%-8s is running %-8s on machine %-8s.%s\n", f[1].c_str(), program_base(f[2]).c_str(),
              f[0].c_str(), l.tail);
      shown++;
    }
  if (shown == 0)
    fprintf(out, "There are no connections to the server.\n");
  fflush(out);
  return 0;
}

// After a successful fetch the three arrays belong to this function, which frees them once the
// report is written. On failure nothing is printed.
int display_who(FILE *out)
{
  char **active = nullptr, **disconnected = nullptr, **inactive = nullptr;
  int num_active = 0, num_disconnected = 0, num_inactive = 0;
  int ret = qn_get_clients(&active, &num_active, &disconnected, &num_disconnected, &inactive, &num_inactive);
  if (ret != 0)
    return ret;
  show_quarn_who(out, active, num_active, disconnected, num_disconnected, inactive, num_inactive);
  qn_free_string_array(active);
  qn_free_string_array(disconnected);
  qn_free_string_array(inactive);
  return 0;
}

// Reads the list as stretches: a qn_server entry opens one, and the programs after it are counted
// for that server. With B wanted, the sequence server A, Issues, server B, Versions, Threads,
// server C gives one version, one thread and no issues.
int get_db_counts(char **list, int count, int *issues, int *versions, int *threads)
{
  *issues = *versions = *threads = 0;
  const char *universe = getenv("QUARN_UNIVERSE_DIR");
  const std::string wanted = universe != nullptr ? universe : "";
  const std::string me = program_base(get_prog_name());
  struct kind_t {
    const char *program;
    int *counter;
  };
  const kind_t kinds[] = {
      {"Issues", issues},   {"IssueVantik", issues},         {"Tallyport(Issues)", issues},
      {"Versions", versions}, {"Tallyport(Versions)", versions}, {"Threads", threads},
  };
  bool found = false, inside = false;
  for (int i = 1; i < count && list != nullptr && list[i] != nullptr; i++) {
    std::vector<std::string> f = entry_fields(list[i]);
    if (f.size() < 4 || f[0] == "NADA" || f[2] == me)
      continue;
    if (program_base(f[2]) == "qn_server") {
      // The next server ends the wanted stretch, so nothing further in the list can count.
      if (found)
        break;
      // Another server's entry leaves both flags false, and its programs are then passed over by
      // the inside test.
      inside = found = f[1] == wanted;
      continue;
    }
    if (!inside)
      continue;
    for (const kind_t &k : kinds)
      if (f[2] == k.program)
        ++*k.counter;
  }
  return 0;
}

// Returns 0 both for an unreachable server and for an invalid code, with the reason on out, so a
// caller cannot take 0 as proof that the request was sent. The server is contacted before the code
// is checked.
int do_db_admin_cmd(int code, FILE *out)
{
  const char *universe = getenv("QUARN_UNIVERSE_DIR");
  if (universe == nullptr)
    return 1;
  const char *prog = get_prog_name();
  // Declared before any connection is tried, so each return below closes the request's connection
  // and puts the usual one back.
  ParkedServer parked;

  char *host = nullptr, *ip = nullptr;
  int port = 0, kid_port = 0, inode = 0;
  int ret = process_server_file(prog, &host, &ip, universe, &port, &kid_port, &inode);
  // Takes ownership of both texts, so that the early returns free them as well.
  owned_text host_text(host), ip_text(ip);
  if (ret != QN_SERVER_FILE_OK)
    server_handle_errcode(ret);
  else
    ret = connect_server(ip != nullptr ? ip : host, port, kid_port, inode);
  if (ret != 0) {
    fprintf(out, "***** - %s\n\n", prog);
    fprintf(out, "The Quarn database server must be running in order to perform this operation.\n");
    fflush(out);
    return 0;
  }

  const char *name = admin_request_name(code);
  if (name == nullptr) {
    fprintf(out, "***** - %s\n\n", prog);
    fprintf(out, "do_db_admin_cmd: Invalid command [%d]\n", code);
    fflush(out);
    return 0;
  }
  // Now gives the request's own socket, because parked cleared the usual one.
  const int sock = server_socket();
  ret = send_request(sock, request_t{static_cast<request_type_t>(code), 0, 0, 0});
  // A heartbeat carries a second value, the number saved from the parked connection rather than
  // that of the connection in use.
  if (ret == 0 && code == ADMIN_HEARTBEAT)
    ret = qn_send_num(sock, DATA_RESPONSE, parked.number());
  // Nothing answers; the request must leave before its connection closes,
  // also while sends are buffered.
  if (ret == 0)
    ret = flush_send_buffer();
  if (ret != 0)
    qn_check_ret(Module, __LINE__, name, ret);
  return ret;
}

// -1 covers an unset variable, an unusable server file and a failed connection. Once connected the
// result is 0 or 1, and 1 needs an answer with a non-zero mode.
int db_admin_mode()
{
  const char *universe = getenv("QUARN_UNIVERSE_DIR");
  if (universe == nullptr)
    return -1;
  ParkedServer parked;
  char *host = nullptr, *ip = nullptr;
  int port = 0, kid_port = 0, inode = 0;
  int ret = process_server_file(get_prog_name(), &host, &ip, universe, &port, &kid_port, &inode);
  owned_text host_text(host), ip_text(ip);
  if (ret != QN_SERVER_FILE_OK || connect_server(ip != nullptr ? ip : host, port, kid_port, inode) != 0)
    return -1;
  int mode = 0;
  char *user = nullptr;
  ret = qn_get_admin_mode(&mode, &user);
  free(user);
  // A server that does not answer cannot be trusted to be quiet.
  return ret != 0 ? 0 : mode != 0 ? 1 : 0;
}

int give_wizard_groups(int sock)
{
  const char *what = "quarn_wizard_groups";
  ReceivedText id;
  QN_CHECK_STEP(id.receive_null(sock), what);
  // The dot belongs to the prefix so that id 7 does not pick up "70.demo.tar.Z".
  const std::string prefix = id.str() + ".";
  std::vector<std::string> names;
  const std::string dir = quarn_home() + "/sample_db";
  // A directory that cannot be opened is no error: the tool then gets an empty list.
  if (DIR *d = opendir(dir.c_str())) {
    const size_t end_len = strlen(Archive_end);
    while (const dirent *e = readdir(d)) {
      const std::string file = e->d_name;
      // The name between prefix and ending must have at least one character, which also keeps the
      // subtraction below from wrapping. "7.demo.tar.Z" has 12 characters, less 2 and 6, leaving
      // the 4 of "demo"; "7..tar.Z" is skipped.
      if (file.compare(0, prefix.size(), prefix) != 0 || file.size() <= prefix.size() + end_len)
        continue;
      if (file.compare(file.size() - end_len, end_len, Archive_end) != 0)
        continue;
      names.push_back(file.substr(prefix.size(), file.size() - prefix.size() - end_len));
    }
    closedir(d);
  }
  // readdir promises no order, so sorting keeps the answer the same from call to call.
  std::sort(names.begin(), names.end());
  // Points into names, which must stay unchanged until the array has been sent.
  std::vector<const char *> array;
  for (const std::string &n : names)
    array.push_back(n.c_str());
  array.push_back(nullptr);
  QN_CHECK_STEP(qn_send_string_array(sock, array.data()), what);
  return 0;
}

// path is read even when custom is 0 and it goes unused; left in the socket, it would be taken for
// part of the next message.
int quarn_add_group(int sock, script_output_t check)
{
  const char *what = "quarn_add_group";
  ReceivedText file, group, vcs, path;
  int32_t custom = 0;
  QN_CHECK_STEP(file.receive_null(sock), what);
  QN_CHECK_STEP(group.receive_null(sock), what);
  QN_CHECK_STEP(vcs.receive_null(sock), what);
  QN_CHECK_STEP(recv_flag(sock, &custom), what);
  QN_CHECK_STEP(path.receive_null(sock), what);
  std::vector<std::string> args;
  if (custom == 0)
    args = {file.str(), "qn_add_group", "admin", group.str(), vcs.str()};
  else
    args = {file.str(), "qn_add_custom_group", "admin", group.str(), "file", path.str(), vcs.str()};
  return run_and_answer(sock, what, args, file, check);
}

// The prefix arrives between group and vcs and keeps that place in the plain form, but becomes the
// last argument in the custom form.
int quarn_add_issues_group(int sock, script_output_t check)
{
  const char *what = "quarn_add_issues_group";
  ReceivedText file, group, prefix, vcs, path;
  int32_t custom = 0;
  QN_CHECK_STEP(file.receive_null(sock), what);
  QN_CHECK_STEP(group.receive_null(sock), what);
  QN_CHECK_STEP(prefix.receive_null(sock), what);
  QN_CHECK_STEP(vcs.receive_null(sock), what);
  QN_CHECK_STEP(recv_flag(sock, &custom), what);
  QN_CHECK_STEP(path.receive_null(sock), what);
  std::vector<std::string> args;
  if (custom == 0)
    args = {file.str(), "qn_add_issues_group", "admin", group.str(), prefix.str(), vcs.str()};
  else
    args = {file.str(), "qn_add_custom_group", "admin", group.str(), "issue", path.str(), vcs.str(), prefix.str()};
  return run_and_answer(sock, what, args, file, check);
}

// Does not use run_and_answer, which gives the script no input. The password goes to standard
// input and stays out of args, since arguments can show up in process listings.
int quarn_new_db(int sock, script_output_t check)
{
  const char *what = "quarn_new_db";
  ReceivedText file, dir, group, vcs, password(true), alias, option;
  for (ReceivedText *f : {&file, &dir, &group, &vcs, &password, &alias, &option})
    QN_CHECK_STEP(f->receive_null(sock), what);
  const std::string first = group.str().empty() ? No_group : group.str();
  std::vector<std::string> args = {file.str(), "qn_new_database", "admin", dir.str(), first,
                                   vcs.str(),  alias.str(),       option.str()};
  if (!output_file(file, check, &args[0]))
    return answer_status(sock, QN_SCRIPT_NOT_RUN, what);
  int status = run_installation_program(Site_script, args, password.c_str());
  return answer_status(sock, status, what);
}

pid_t start_installation_program(const char *program, const std::vector<std::string> &args, const char *input)
{
  const std::string path = quarn_home() + "/" + program;
  int pipe_fd[2] = {-1, -1};
  // Without input no pipe is made and the program inherits this process's standard input.
  if (input != nullptr && pipe2(pipe_fd, O_CLOEXEC) != 0) {
    eperror(program);
    return -1;
  }
  // Writes out buffered text first, so that it appears ahead of anything the program prints.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0)
    exec_child(path, args, input != nullptr ? pipe_fd : nullptr);
  if (pid < 0)
    eperror(program);
  if (input != nullptr) {
    // With the parent's read end closed, writing to a program that has already ended fails instead
    // of blocking on a full pipe.
    close(pipe_fd[0]);
    if (pid > 0)
      feed_line(pipe_fd[1], input);
    else
      close(pipe_fd[1]);
  }
  // The child is not waited for here; the caller has to collect it.
  return pid;
}

int run_installation_program(const char *program, const std::vector<std::string> &args, const char *input)
{
  pid_t pid = start_installation_program(program, args, input);
  if (pid < 0)
    return -1;
  int status = 0;
  // A signal can interrupt the wait with EINTR, which is retried; any other error gives -1.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR)
      return -1;
  // This is the raw wait status, not the exit code: an exit with 1 gives 256, and the 127 of a
  // failed execv gives 32512.
  return status;
}
