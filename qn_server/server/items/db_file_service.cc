// Database file transfers and web agents' work directories, served to the
// central server's clients. Paths from a client are acted on only inside
// the universe (GET_FILE: the universe or the installation; UPLOAD_DB_FILE
// also the sending client's own work directory), by real path; files are
// replaced whole through a new file beside them.
#include "db_file_service.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "client_server.h"
#include "connection_table.h"
#include "identity_text.h"
#include "peer_identity.h"
#include "qn_db_files.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_owned.h"
#include "qn_path_confine.h"
#include "qn_session.h"
#include "qn_tmpdir.h"
#include "replacement_file.h"
#include "sock_transfer.h"
#include "write_rights.h"

namespace {

const char Module[] = "db_file_service";

// The longest full path a request may name.
const size_t Path_max = QN_PEER_PATH_MAX;

// Both block transfers go through this one buffer, so memory does not grow
// with the size of a file.
unsigned char saXferBuffer[QN_XFER_BUFFER_SIZE];

using owned_text = qn_owned_text;

struct file_closer {
  void operator()(FILE *fp) const { qn_fclose(fp, QN_MODE_LOCAL); }
};
using owned_file = std::unique_ptr<FILE, file_closer>;

int recv_text(int sock, owned_text *text)
{
  char *raw = nullptr;
  int r = qn_recv_string(sock, &raw);
  text->reset(raw);
  return r;
}

const char *shown(const owned_text &text)
{
  return text ? text.get() : "";
}

// One number, sent at once even while the client has the send buffer on.
int answer(int sock, int32_t value)
{
  int r = qn_send_num(sock, NUMERIC_RESPONSE, value);
  return r != 0 ? r : flush_send_buffer();
}

// A regular file of the universe that a request may read (or, with
// may_create, also one it may make). *target is the real path to act on.
bool universe_file(const std::string &path, bool may_create, std::string *target)
{
  if (path.size() > Path_max || !qn_file_inside(path.c_str(), qn_universe_dir(), target)) {
    eprintf("%s: refused [%.200s%s]: too long, outside the universe or in a missing directory\n", Module,
            path.c_str(), path.size() > 200 ? "..." : "");
    return false;
  }
  struct stat st;
  if (stat(target->c_str(), &st) != 0)
    return may_create && errno == ENOENT;
  // A FIFO or device would hold the whole server in its open or read.
  return S_ISREG(st.st_mode);
}

// A file GET_FILE may send (qn_servable_file), reported when refused.
bool servable_file(const std::string &path, std::string *target)
{
  if (qn_servable_file(path.c_str(), target))
    return true;
  eprintf("%s: refused [%.200s%s]: not a file of the universe or the installation\n", Module, path.c_str(),
          path.size() > 200 ? "..." : "");
  return false;
}

// The whole file into *data: 0, or the answer for the failure (1 cannot
// open, 2 short read, 5 too large for one item, 6 no status).
int read_whole(const char *who, const std::string &path, const std::string *target, std::string *data)
{
  owned_file fp(target != nullptr ? qn_fopen(target->c_str(), "r", QN_MODE_LOCAL) : nullptr);
  if (fp == nullptr) {
    dprintf("%s() - Unable to open %s\n", who, path.c_str());
    return 1;
  }
  struct stat st;
  if (fstat(fileno(fp.get()), &st) != 0) {
    dprintf("%s() - Stat error.\n", who);
    return 6;
  }
  if (st.st_size > QN_MAX_WIRE_STRING) {
    eprintf("%s() - %s holds %lld bytes, more than one item carries\n", who, path.c_str(),
            static_cast<long long>(st.st_size));
    return 5;
  }
  data->assign(static_cast<size_t>(st.st_size), '\0');
  size_t got = data->empty() ? 0 : qn_fread(data->data(), 1, data->size(), fp.get(), QN_MODE_LOCAL);
  if (got < data->size()) {
    dprintf("%s() - Read error. Req: %d, rec: %d\n", who, static_cast<int>(data->size()), static_cast<int>(got));
    return 2;
  }
  return 0;
}

// A file directly inside the work directory of the client on the
// connection, QNTMP_<user>.<pid> with the proved user and process id of
// its identity: a GUI's own, or that of the agent the server started for it,
// which is named for its GUI. Copies of attachments for an issue's
// before-script go there. *target is the real path to write.
bool client_work_file(int sock, const std::string &path, std::string *target)
{
  const connection_t &c = Connection[sock];
  if (c.identified == QN_ID_NONE || c.id_string == nullptr || path.size() > Path_max)
    return false;
  char host[QN_IDENT_SIZE], user[QN_IDENT_SIZE], prog[QN_IDENT_SIZE];
  int pid = -1;
  id_string_val(c.id_string, host, user, prog, &pid);
  const size_t slash = path.rfind('/');
  // Only a user the connection proved names the directory.
  if (user[0] == '\0' || strcmp(user, c.proved_user) != 0 || pid <= 0 || slash == std::string::npos || slash == 0)
    return false;
  char *real = realpath(path.substr(0, slash).c_str(), nullptr);
  if (real == nullptr)
    return false;
  const std::string dir = real;
  free(real);
  // The identity writes white space of the user's name as '_'.
  std::string leaf = dir.substr(dir.rfind('/') + 1);
  for (char &ch : leaf)
    if (isspace(static_cast<unsigned char>(ch)))
      ch = '_';
  if (leaf != std::string(QN_TMP_PREFIX) + "_" + user + "." + std::to_string(pid))
    return false;
  if (!qn_file_inside(path.c_str(), dir.c_str(), target) || target->substr(0, target->rfind('/')) != dir)
    return false;
  struct stat st;
  return stat(target->c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode);
}

// Whether the connection may write the file: one line with the reason when
// it may not.
bool may_write(int sock, const char *who, write_kind_t kind, const std::string &target)
{
  const char *why = write_refusal(sock, kind, target);
  if (why == nullptr)
    return true;
  eprintf("%s: refused on socket [%d] for [%s]: %s\n", who, sock, target.c_str(), why);
  return false;
}

// The user word a web agent's work directory is named with: the user the
// connection proved, as its identity writes it.
bool own_work_user(int sock, const char *user)
{
  if (is_administrator(sock))
    return true;
  std::string proved = acting_user(sock);
  for (char &ch : proved)
    if (ch == ' ')
      ch = '_';
  return !proved.empty() && proved == user;
}

// Web agents' user names and ids become one component of a directory name.
bool plain_name(const char *text)
{
  if (strchr(text, '/') != nullptr || strstr(text, "..") != nullptr)
    return false;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != '\0'; p++)
    if (*p <= ' ' || *p == 0x7f)
      return false;
  return true;
}

// A web agent's work directory of the connection's proved user:
// QN_TMP_<user>.<id>.
bool own_work_dir(int sock, const std::string &target)
{
  if (is_administrator(sock))
    return true;
  const size_t slash = target.rfind('/');
  const std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string prefix = "QN_TMP_";
  const size_t dot = name.rfind('.');
  if (name.compare(0, prefix.size(), prefix) != 0 || dot == std::string::npos || dot < prefix.size())
    return false;
  return own_work_user(sock, name.substr(prefix.size(), dot - prefix.size()).c_str());
}

} // namespace

int get_db_file(int sock)
{
  const char *who = "get_db_file";
  owned_text name;
  QN_CHECK_STEP(recv_text(sock, &name), who);
  std::string path = std::string(qn_domain_dir()) + "/" + shown(name);
  std::string target;
  std::string text;
  int status = read_whole(who, path, universe_file(path, false, &target) ? &target : nullptr, &text);
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, status), who);
  // The text goes as a string: up to its first NUL byte.
  if (status == 0)
    QN_CHECK_STEP(qn_send_string(sock, text.c_str()), who);
  QN_CHECK_STEP(flush_send_buffer(), who);
  return 0;
}

int put_db_file(int sock)
{
  const char *who = "put_db_file";
  owned_text name;
  QN_CHECK_STEP(recv_text(sock, &name), who);
  std::string path = std::string(qn_domain_dir()) + "/" + shown(name);
  std::string target;
  std::unique_ptr<ReplacementFile> file;
  if (universe_file(path, true, &target) && may_write(sock, who, WRITE_TEXT, target))
    file = std::make_unique<ReplacementFile>(target.c_str(), 0);
  if (file == nullptr || !file->open()) {
    dprintf("%s() - Unable to open %s for writing\n", who, path.c_str());
    QN_CHECK_STEP(answer(sock, 3), who);
    return 0;
  }
  QN_CHECK_STEP(answer(sock, 0), who);
  // A text that does not arrive leaves the old file as it was.
  owned_text text;
  QN_CHECK_STEP(recv_text(sock, &text), who);
  size_t len = strlen(shown(text));
  file->write(shown(text), len);
  size_t written = file->written();
  if (!file->commit()) {
    dprintf("%s() - Write error. Req: %d, rec: %d\n", who, static_cast<int>(len), static_cast<int>(written));
    QN_CHECK_STEP(answer(sock, 4), who);
    return 0;
  }
  QN_CHECK_STEP(answer(sock, 0), who);
  return 0;
}

int get_file(int sock)
{
  const char *who = "get_file";
  owned_text name;
  QN_CHECK_STEP(recv_text(sock, &name), who);
  std::string path = shown(name);
  std::string target;
  std::string data;
  int status = read_whole(who, path, servable_file(path, &target) ? &target : nullptr, &data);
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, status), who);
  if (status == 0) {
    int32_t size = static_cast<int32_t>(data.size());
    QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, size), who);
    if (size > 0)
      QN_CHECK_STEP(qn_send_data(sock, size, data.data()), who);
  }
  QN_CHECK_STEP(flush_send_buffer(), who);
  return 0;
}

int uploadDbFile(int sock)
{
  const char *who = "uploadDbFile";
  const char *fn = "uploadDbFile():";
  owned_text name;
  QN_CHECK_STEP(recv_text(sock, &name), who);
  info_type_t nature;
  int32_t binary = 0;
  QN_CHECK_STEP(qn_recv_num(sock, &nature, &binary), who);
  std::string target;
  std::unique_ptr<ReplacementFile> file;
  if (client_work_file(sock, shown(name), &target) ||
      (universe_file(shown(name), true, &target) && may_write(sock, who, WRITE_ATTACHMENT_NAMED, target)))
    file = std::make_unique<ReplacementFile>(target.c_str(), binary);
  if (file == nullptr || !file->open()) {
    eprintf("%s Unable to open file [%s] for write\n", fn, shown(name));
    QN_CHECK_STEP(answer(sock, 1), who);
    return 0;
  }
  QN_CHECK_STEP(answer(sock, 0), who);

  // A step that fails leaves the old file as it was: the new one is
  // dropped with `file`. A file larger than one attachment may be is
  // dropped as soon as it is known to be, and its blocks are read to the
  // end number, so that the connection stays in step.
  const int64_t cap = static_cast<int64_t>(attachment_max_mb()) * 1048576;
  int64_t total = 0;
  clear_error_strings();
  for (;;) {
    int32_t n = 0;
    QN_CHECK_STEP(qn_recv_num(sock, &nature, &n), who);
    if (n == 0)
      break;
    if (n < 0 || n > QN_XFER_BUFFER_SIZE) {
      // The block's bytes cannot be read past: the stream is out of step.
      eprintf("%s Invalid block size [%d] for [%s]; nothing stored\n", fn, n, shown(name));
      file.reset();
      disconnect_socket(sock, "UPLOAD_DB_FILE");
      return QN_WRONG_SIZE;
    }
    QN_CHECK_STEP(qn_recv_data(sock, n, saXferBuffer), who);
    total += n;
    if (file != nullptr && total > cap) {
      file.reset();
      eprintf("%s refused [%s] on socket [%d]: larger than the %d MiB a file may hold here "
              "(QUARN_ATTACHMENT_MAX_MB); nothing stored\n",
              fn, shown(name), sock, attachment_max_mb());
      char text[8192];
      snprintf(text, sizeof text,
               "The file %s is larger than the %d MiB an attachment may hold; nothing was stored.\n", shown(name),
               attachment_max_mb());
      append_error_string(text);
    }
    // After a failed write the blocks are still read to the end number, so
    // the connection stays in step.
    if (file != nullptr)
      file->write(saXferBuffer, static_cast<size_t>(n));
  }
  if (file != nullptr && !file->commit())
    eprintf("%s Unable to write file [%s]; it is left as it was\n", fn, shown(name));
  return 0;
}

int downloadDbFile(int sock)
{
  const char *who = "downloadDbFile";
  const char *fn = "downloadDbFile():";
  owned_text name;
  QN_CHECK_STEP(recv_text(sock, &name), who);
  info_type_t nature;
  int32_t binary = 0;
  QN_CHECK_STEP(qn_recv_num(sock, &nature, &binary), who);
  std::string target;
  owned_file fp;
  if (universe_file(shown(name), false, &target))
    fp.reset(qn_fopen(target.c_str(), binary ? "rb" : "r", QN_MODE_LOCAL));
  if (fp == nullptr) {
    eprintf("%s: Unable to open server file [%s] for read\n", fn, shown(name));
    QN_CHECK_STEP(answer(sock, 1), who);
    return 0;
  }
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, 0), who);
  for (;;) {
    size_t n = qn_fread(saXferBuffer, 1, sizeof saXferBuffer, fp.get(), QN_MODE_LOCAL);
    if (n == 0)
      break;
    QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, static_cast<int32_t>(n)), who);
    QN_CHECK_STEP(qn_send_data(sock, static_cast<int32_t>(n), saXferBuffer), who);
  }
  // A file that could not be read to its end must not look whole to the
  // client: a negative number ends the stream as a failure.
  int32_t end = 0;
  if (ferror(fp.get())) {
    eprintf("%s Read error on server file [%s]\n", fn, shown(name));
    end = -1;
  }
  QN_CHECK_STEP(answer(sock, end), who);
  return 0;
}

int wwwMakeRemoteDir(int sock)
{
  const char *who = "wwwMakeRemoteDir";
  const char *prefix = "wwwMakeRemoteDir(): ";
  owned_text user, uid;
  QN_CHECK_STEP(recv_text(sock, &user), who);
  dprintf("%s user [%s]\n", prefix, shown(user));
  QN_CHECK_STEP(recv_text(sock, &uid), who);
  dprintf("%s uid [%s]\n", prefix, shown(uid));

  const char *tmp = getenv("QUARN_TMP");
  if (tmp == nullptr) {
    eprintf("%s QUARN_TMP env is NULL\n", prefix);
    QN_CHECK_STEP(answer(sock, 1), who);
    return 1;
  }
  dprintf("%s QUARN_TMP [%s]\n", prefix, tmp);
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, 0), who);

  std::string dir = std::string(tmp) + "/QN_TMP_" + shown(user) + "." + shown(uid);
  if (!plain_name(shown(user)) || !plain_name(shown(uid)) || dir.size() > Path_max) {
    eprintf("%s refused user [%s] uid [%s]: not a plain name\n", prefix, shown(user), shown(uid));
    QN_CHECK_STEP(answer(sock, -1), who);
    return -1;
  }
  if (!own_work_user(sock, shown(user))) {
    eprintf("%s refused on socket [%d] for user [%s]: not the user this connection proved\n", prefix, sock,
            shown(user));
    QN_CHECK_STEP(answer(sock, -1), who);
    return -1;
  }
  dprintf("%s remoteDirname [%s]\n", prefix, dir.c_str());
  // Private to the server's user, whatever its umask.
  if (!isExistingDirectory(dir.c_str()) && mkdir(dir.c_str(), 0700) != 0) {
    eperror(dir.c_str());
    eprintf("%s: Unable to create remote work area.\n", who);
    eprintf(" ...Unable to create dir [%s].\n", dir.c_str());
    QN_CHECK_STEP(answer(sock, -1), who);
    return -1;
  }
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, 0), who);
  QN_CHECK_STEP(qn_send_string(sock, dir.c_str()), who);
  QN_CHECK_STEP(flush_send_buffer(), who);
  return 0;
}

int wwwRemoveRemoteDir(int sock)
{
  const char *who = "wwwRemoveRemoteDir";
  owned_text path;
  int r = recv_text(sock, &path);
  if (r != 0) {
    qn_check_ret(Module, __LINE__, who, r);
    QN_CHECK_STEP(answer(sock, 9), who);
    return 9;
  }
  // Only a directory below the server's own temporary directory; rmdir
  // takes a link there as a link and refuses it.
  const char *tmp = getenv("QUARN_TMP");
  std::string target;
  int result = 10;
  if (tmp == nullptr || strlen(shown(path)) > Path_max || !qn_path_inside(shown(path), tmp, &target))
    eprintf("%s(): refused [%s]: not inside QUARN_TMP\n", who, shown(path));
  else if (!own_work_dir(sock, target))
    eprintf("%s(): refused on socket [%d] for [%s]: not a work directory of the user this connection proved\n",
            who, sock, target.c_str());
  else if (rmdir(target.c_str()) != 0)
    eperror(target.c_str());
  else
    result = 0;
  QN_CHECK_STEP(answer(sock, result), who);
  return result;
}
