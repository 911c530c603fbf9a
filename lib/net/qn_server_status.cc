// Reader of the universe's Server_status file, its messages, the change
// watch the administration daemon polls, and the clients' start-up by it.
#include "qn_server_status.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>

#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_startup_opts.h"
#include "table_text.h"

namespace {

const char Server_file_name[] = "Server_status";

// The path, the offending key and the program name of the last process_server_file call, kept so
// that server_report_errcode can name them; its messages make sense only after that call.
std::string Status_file;
std::string Unknown_key;
std::string Usage_prog;
struct timespec Status_ctime = {0, 0};

int to_int(const std::string &text)
{
  errno = 0;
  // Clamped and not wrapped: "99999999999" gives INT_MAX. Text after the digits is ignored, and
  // text without digits gives 0.
  long v = strtol(text.c_str(), nullptr, 10);
  if (v > INT_MAX)
    return INT_MAX;
  if (v < INT_MIN)
    return INT_MIN;
  return static_cast<int>(v);
}

// A new copy that replaces the one this read made before, if any.
void store_text(char **out, bool &made_here, const std::string &value)
{
  // Only a copy made during this read is freed. What the caller's pointer held before may not be
  // heap memory, so the first store just overwrites it.
  if (made_here)
    free(*out);
  *out = qn_strdup(value.c_str());
  made_here = true;
}

// Splits a line the way strtok does: the key is the first token delimited
// by tab or colon, the value the next token delimited by tab.
void split_line(const std::string &line, std::string &key, std::string &value)
{
  key.clear();
  value.clear();
  // For "QUARN_PORT_NUMBER:", a tab and "5300", the key ends at index 17, the search for the value
  // starts at 18, skips the tab and finds "5300" at 19. Only tabs are skipped there, so a second
  // colon would become part of the value.
  size_t k = line.find_first_not_of("\t:");
  if (k == std::string::npos)
    return;
  size_t k_end = line.find_first_of("\t:", k);
  if (k_end == std::string::npos) {
    key = line.substr(k);
    return;
  }
  key = line.substr(k, k_end - k);
  size_t v = line.find_first_not_of('\t', k_end + 1);
  if (v == std::string::npos)
    return;
  size_t v_end = line.find('\t', v);
  value = line.substr(v, v_end == std::string::npos ? std::string::npos : v_end - v);
}

} // namespace

// Each output is written as its line is met, and no check is made that every key appeared: an
// absent key leaves the caller's variable as it was with the result still 0. Callers should
// therefore initialise the outputs.
int process_server_file(const char *prog_name, char **hostname, char **ip, const char *universe_dir,
                        int *server_port, int *server_kid_port, int *inode)
{
  Usage_prog = prog_name ? prog_name : "";
  if (universe_dir == nullptr)
    return QN_SERVER_FILE_NO_UNIVERSE;

  int mode = get_client_mode();
  Status_file = std::string(universe_dir) + "/" + Server_file_name;
  FILE *fp = qn_fopen(Status_file.c_str(), "r", mode);
  if (fp == nullptr)
    return QN_SERVER_FILE_NOT_UP;

  struct qn_stat st;
  *inode = qn_stat(Status_file.c_str(), &st, mode) == 0 ? st.st_ino : 0;
  dprintf("Server file [%s] [%08x]\n", Status_file.c_str(), static_cast<unsigned>(*inode));

  int result = QN_SERVER_FILE_OK;
  bool host_made = false;
  bool ip_made = false;
  std::string line, key, value;
  // Only a real line end goes: a last line without one keeps its last digit.
  while (read_whole_line(fp, line, mode)) {
    if (line.empty() || line[0] == '#')
      continue;
    split_line(line, key, value);
    // A known key without a value is as wrong as an unknown key.
    if (value.empty()) {
      // A line made of delimiters only has no key, so the whole line is kept for the message.
      Unknown_key = key.empty() ? line : key;
      result = QN_SERVER_FILE_MALFORMED;
      break;
    }
    if (key == "SERVER_HOSTNAME") {
      store_text(hostname, host_made, value);
    } else if (key == "SERVER_HOST_IP") {
      store_text(ip, ip_made, value);
    } else if (key == "QUARN_PORT_NUMBER") {
      *server_port = to_int(value);
    } else if (key == "QUARN_KID_NUMBER") {
      *server_kid_port = to_int(value);
    } else {
      Unknown_key = key;
      result = QN_SERVER_FILE_MALFORMED;
      break;
    }
  }
  // Reached from a bad line too, since the loop is left by break and not by return.
  qn_fclose(fp, mode);
  return result;
}

// Ends the process for 203 only; after 201, 202 or an unknown code it returns and the caller must
// decide how to go on.
void server_handle_errcode(int code)
{
  server_report_errcode(code);
  if (code == QN_SERVER_FILE_MALFORMED)
    exit(QN_EXIT_FATAL);
}

void server_report_errcode(int code)
{
  const char *fn = "server_handle_errcode";
  dprintf("%s: Error code [%d]\n", fn, code);
  switch (code) {
  case QN_SERVER_FILE_NOT_UP:
    eprintf("Sorry, the Quarn server doesn't appear to be up.\n");
    eprintf("I couldn't open its status file: %s\n", Status_file.c_str());
    return;
  case QN_SERVER_FILE_MALFORMED:
    eprintf("The file '%s' is malformed.\n", Status_file.c_str());
    eprintf("I have no idea what '%s' is.\n", Unknown_key.c_str());
    eprintf("Please contact your Quarn Administrator.\n");
    return;
  case QN_SERVER_FILE_NO_UNIVERSE:
    eprintf("Sorry, but I somehow need to know where the Quarn\n");
    eprintf("universe is;  the env var 'QUARN_UNIVERSE_DIR'\n");
    eprintf("is preferred, but you could use the command line if\n");
    eprintf("you think that's better.\n");
    show_usage(Usage_prog.c_str());
    return;
  default:
    eprintf("%s: unknown error code [%d]\n", fn, code);
    return;
  }
}

// Looks at the file with plain stat, whatever the client mode. The first call that finds the file
// gives 1, because no time is remembered yet.
int db_status_file()
{
  std::string path = std::string(qn_universe_dir()) + "/" + Server_file_name;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    // A file that disappears is not reported as a change, but its return is, since the remembered
    // time is gone.
    Status_ctime = {0, 0};
    return 0;
  }
  if (st.st_ctim.tv_sec != Status_ctime.tv_sec || st.st_ctim.tv_nsec != Status_ctime.tv_nsec) {
    Status_ctime = st.st_ctim;
    return 1;
  }
  return 0;
}

// Makes the next db_status_file call give 1 if the file exists, even when it has not changed.
void db_reset_timestamp()
{
  Status_ctime = {0, 0};
}

// The program name and universe are new copies handed to the caller. An unset QUARN_UNIVERSE_DIR
// leaves *universe_dir NULL, which process_server_file turns into 201 without touching the server
// outputs.
int get_psyched(int *argc, char **argv, char **prog_name, char **server_hostname, char **server_ip,
                char **rc_filename, char **universe_dir, int *server_port, int *server_kid_port, int *inode)
{
  const char *env = getenv("QUARN_UNIVERSE_DIR");
  *universe_dir = env ? qn_strdup(env) : nullptr;
  *prog_name = qn_strdup(*argc > 0 && argv[0] ? argv[0] : "");
  *rc_filename = nullptr;
  get_rc_filename(rc_filename);
  return process_server_file(*prog_name, server_hostname, server_ip, *universe_dir, server_port, server_kid_port,
                             inode);
}
