// The requests the installation's site scripts carry out: group and
// database creation by qn_quarn_d (the client's administration units), the
// sample groups, and mail by qn_mail_comments. Every script runs without a
// shell, one argument per value.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "admin_paths.h"
#include "admin_requests.h"
#include "client_server.h"
#include "db_admin.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_owned.h"
#include "qn_write_whole.h"
#include "received_text.h"

namespace {

const char Module[] = "quarn_d_scripts";
const char Mail_script[] = "scripts/qn_mail_comments";
const char Log_line[] = "--------------------------------------------------------------- LOG TEXT\n";

// The unit reports its failing step under its own name; the request's
// name follows.
int named(int ret, const char *what)
{
  if (ret != 0)
    qn_check_ret(Module, __LINE__, what, ret);
  return ret;
}

bool write_text(int fd, const std::string &text)
{
  return qn_write_whole(fd, text);
}

// A text as one block of lines: a missing last line end is added.
std::string lines(const char *text)
{
  std::string out = text;
  if (out.empty() || out.back() != '\n')
    out += '\n';
  return out;
}

} // namespace

int serve_add_group(int sock)
{
  return named(quarn_add_group(sock, script_output_file), "QUARN_ADD_GROUP");
}

int serve_add_issues_group(int sock)
{
  return named(quarn_add_issues_group(sock, script_output_file), "QUARN_ADD_ISSUES_GROUP");
}

int serve_new_db(int sock)
{
  return named(quarn_new_db(sock, script_output_file), "QUARN_NEW_DB");
}

int serve_wizard_groups(int sock)
{
  return named(give_wizard_groups(sock), "GIVE_WIZARD_GROUPS");
}

// The mail goes through a file of the daemon's own in QUARN_TMP, made
// afresh for it and removed after the script has run. Nothing is answered.
int serve_email_syslog(int sock)
{
  const char *what = "ADMIN_EMAIL_SYSLOG";
  ReceivedText to, cc, subject, text, log;
  for (ReceivedText *t : {&to, &cc, &subject, &text, &log})
    QN_CHECK_STEP(t->receive(sock), what);

  qn_owned_text name(qn_tempnam(getenv("QUARN_TMP"), "QUARN", QN_MODE_LOCAL));
  const std::string path = name != nullptr ? name.get() : "QN_ERROR_OUT";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    eprintf("Sorry, unable to open %s\n", path.c_str());
    return 0;
  }
  bool written = write_text(fd, lines(text.c_str()) + "\n" + Log_line + lines(log.c_str()));
  written = close(fd) == 0 && written;
  if (!written) {
    eprintf("Sorry, unable to write %s\n", path.c_str());
  } else {
    int status = run_installation_program(Mail_script, {to.c_str(), subject.c_str(), cc.c_str(), path}, nullptr);
    dprintf("%s: %s status [%d]\n", what, Mail_script, status);
  }
  unlink(path.c_str());
  return 0;
}
