// Units the login manager shares with the central server: the pending error
// text, heartbeat times and the idle check, the exception hook, the client
// time-out setting, the password mode and the administration version check.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>

#include "lm_state.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_lm_connect.h"
#include "server_startup.h"

namespace {

std::string Error_text;
int Password_mode = USE_QN_PASSWD;
int Autologin = 0;
time_t Last_heartbeat_check = 0;

const int Heartbeat_check_interval = 10;

} // namespace

void lm_check_ret(const char *unit, int line, const char *what, int ret)
{
  qn_check_ret(unit, line, what, ret);
}

void clear_error_strings()
{
  Error_text.clear();
}

void append_error_string(const char *text)
{
  if (text != nullptr)
    Error_text += text;
}

char *get_error_strings(const char *first_line)
{
  std::string all = first_line != nullptr ? first_line : "";
  if (!Error_text.empty())
    all += "\n" + Error_text;
  return qn_strdup(all.c_str());
}

void heartbeat(int sock)
{
  if (sock >= 0 && sock < Max_files_open)
    Connection[sock].last_heartbeat = time(nullptr);
}

// Idle connections are cut only when a client time-out is set; monitors,
// central servers and connections outside any group are never cut.
void check_for_heartbeats(int (*close_fn)(int, const char *))
{
  time_t now = time(nullptr);
  if (now - Last_heartbeat_check < Heartbeat_check_interval)
    return;
  Last_heartbeat_check = now;
  const int timeout = get_client_timeout();
  if (timeout <= 0)
    return;
  for (int sock = 0; sock < Max_files_open; sock++) {
    connection_t &c = Connection[sock];
    if (!c.connected || c.group == -1 || c.dururuvoz_monitor)
      continue;
    if (c.id_string != nullptr && strstr(c.id_string, "qn_server") != nullptr)
      continue;
    if (now - c.last_heartbeat > timeout)
      close_fn(sock, "dead process");
  }
}

// Urgent data keeps a socket in the exception set until it is read, so the
// byte is taken out; otherwise one peer could keep the loop spinning.
int handle_exception(int sock)
{
  eprintf("Got an exception on %d\n", sock);
  char byte;
  recv(sock, &byte, 1, MSG_OOB | MSG_DONTWAIT);
  return 0;
}

// The central server's reading of CLIENT_TIMEOUT in the same file: the first
// word of a line, upper-cased, holding "CLIENT_TIMEOUT" gives the value after
// "=" (0 to 300 is 300, 86400 at most, negative none); any other setting line
// after it means none again. A file that cannot be read sets none here (0):
// the login manager cuts idle clients only when asked to.
int get_client_timeout()
{
  std::string path = std::string(qn_license_dir()) + "/License.conf";
  FILE *fp = qn_fopen(path.c_str(), "r", QN_MODE_LOCAL);
  if (fp == nullptr)
    return 0;
  int timeout = -1;
  char line[128];
  bool line_start = true;
  while (qn_fgets(line, sizeof line, fp, QN_MODE_LOCAL) != nullptr) {
    const size_t len = strlen(line);
    const bool starts_line = line_start;
    // The rest of a line longer than the buffer belongs to that line.
    line_start = len > 0 && line[len - 1] == '\n';
    if (!starts_line || line[0] == '#')
      continue;
    std::string word;
    for (const char *p = line; *p != '\0' && !isspace(static_cast<unsigned char>(*p)); p++)
      word += static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    if (word.find("CLIENT_TIMEOUT") != std::string::npos) {
      size_t eq = word.find('=');
      long value = eq != std::string::npos ? strtol(word.c_str() + eq + 1, nullptr, 10) : -1;
      timeout = value < 0 ? -1 : value <= 300 ? 300 : value < 86400 ? static_cast<int>(value) : 86400;
    } else if (!word.empty()) {
      timeout = -1;
    }
  }
  qn_fclose(fp, QN_MODE_LOCAL);
  return timeout;
}

void set_password_mode(int mode)
{
  if (mode > Password_mode)
    Password_mode = mode;
}

int get_password_mode()
{
  return Password_mode;
}

const char *get_pwd_mode_txt(int mode)
{
  switch (mode) {
  case USE_QN_PASSWD:
    return "Quarn Password file";
  case USE_LOCAL_PASSWORD_FILE:
    return "Local Password file";
  default:
    return "Local and Quarn Password files";
  }
}

void set_autologin(int flag)
{
  Autologin = flag;
}

int count_words(const char *text, std::string *fifth, std::string *third)
{
  int n = 0;
  const char *p = text != nullptr ? text : "";
  for (;;) {
    while (*p == ' ')
      p++;
    if (*p == '\0')
      break;
    const char *start = p;
    while (*p != '\0' && *p != ' ')
      p++;
    n++;
    if (n == 3 && third != nullptr)
      third->assign(start, p - start);
    if (n == 5 && fifth != nullptr)
      fifth->assign(start, p - start);
  }
  return n;
}

int verify_admin_version(const char *identity)
{
  std::string version;
  if (count_words(identity, &version, nullptr) >= 5 && version == QN_PROTOCOL_VERSION)
    return 0;
  if (version.empty()) {
    append_error_string("No version was passed to the version check.\n"
                        "This usually means that an invalid version of a client application\n"
                        "is trying to connect to the Quarn login manager.\n"
                        "Please update your Quarn installation on ALL platforms.\n");
  } else {
    std::string text = "The versions of the Quarn login manager (" QN_PROTOCOL_VERSION ") and of the client (" +
                       version + ") do not match.\nPlease update your Quarn installation on ALL platforms.\n";
    append_error_string(text.c_str());
  }
  return 1;
}
