// Who a peer is, and what that lets it do. A peer on this host is the
// account the kernel's socket table names for its end; a peer elsewhere is
// taken for the user it claims only from a trusted client host, or once it
// proved the user's password on its own connection. Administration goes to
// root and the universe owner on this host, and to a proved user the access
// list names for it. The settings are read once, at start.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access_lists.h"
#include "client_timeout.h"
#include "connection_table.h"
#include "lm_link.h"
#include "peer_account.h"
#include "peer_identity.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "server_startup.h"
#include "web_slots.h"

namespace {

// The access-list operation whose explicit rule makes a proved user an
// administrator of the server.
const char Admin_operation[] = "Quarn_down";

std::vector<in_addr_t> Trusted_hosts;
bool Ssh_logins = false;
std::vector<in_addr_t> Web_hosts;
int Max_host_connections = 64;
int Vcsd_pool_max = 64;
int Session_max_minutes = 24 * 60;
int Attachment_max_mb = 32;
uid_t Universe_owner = 0;
bool Universe_owner_known = false;

int number_setting(const char *name, int low, int high, int fallback)
{
  const char *v = getenv(name);
  if (v == nullptr || *v == '\0')
    return fallback;
  char *end = nullptr;
  long n = strtol(v, &end, 10);
  if (*end != '\0' || n < low || n > high) {
    eprintf("%s: the value [%s] of %s is not a number from %d to %d; %d is used\n", My_name, v, name, low, high,
            fallback);
    return fallback;
  }
  return static_cast<int>(n);
}

// A list of hosts, by address or name, separated by blanks or commas; a
// name stands for every IPv4 address it has now. An entry that names no
// host is reported and left out.
std::vector<in_addr_t> host_setting(const char *name)
{
  std::vector<in_addr_t> out;
  const char *v = getenv(name);
  if (v == nullptr)
    return out;
  const char *sep = " \t,";
  for (const char *p = v + strspn(v, sep); *p != '\0'; p += strspn(p, sep)) {
    const size_t n = strcspn(p, sep);
    const std::string entry(p, n);
    p += n;
    in_addr a{};
    if (inet_pton(AF_INET, entry.c_str(), &a) == 1) {
      out.push_back(a.s_addr);
      continue;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(entry.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
      eprintf("%s: %s names [%s], which is no host address; it is left out\n", My_name, name, entry.c_str());
      continue;
    }
    for (addrinfo *i = found; i != nullptr; i = i->ai_next)
      out.push_back(reinterpret_cast<sockaddr_in *>(i->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
  }
  return out;
}

bool listed(const std::vector<in_addr_t> &hosts, in_addr_t addr)
{
  for (in_addr_t h : hosts)
    if (h == addr)
      return true;
  return false;
}

std::string account_name(long uid)
{
  const passwd *pw = uid >= 0 ? getpwuid(static_cast<uid_t>(uid)) : nullptr;
  return pw != nullptr && pw->pw_name != nullptr ? pw->pw_name : std::to_string(uid);
}

// The identity writes its user with blanks as '_'.
std::string identity_form(const char *user)
{
  std::string out = user != nullptr ? user : "";
  for (char &ch : out)
    if (isspace(static_cast<unsigned char>(ch)))
      ch = '_';
  return out;
}

} // namespace

void read_peer_settings()
{
  Trusted_hosts = host_setting("QUARN_TRUSTED_CLIENT_HOSTS");
  Ssh_logins = read_ssh_remote_auth() != 0;
  Web_hosts = host_setting("QUARN_WEB_HOSTS");
  Max_host_connections = number_setting("QUARN_MAX_HOST_CONNECTIONS", 1, 1 << 20, 64);
  Vcsd_pool_max = number_setting("QUARN_VCSD_MAX", 2, 1000, 64);
  Session_max_minutes = number_setting("QUARN_WEB_SESSION_MAX_MINUTES", 1, 24 * 60, 24 * 60);
  Attachment_max_mb = number_setting("QUARN_ATTACHMENT_MAX_MB", 1, 1 << 20, 32);
  struct stat st;
  Universe_owner_known = qn_universe_dir() != nullptr && stat(qn_universe_dir(), &st) == 0;
  if (Universe_owner_known)
    Universe_owner = st.st_uid;
  dprintf("read_peer_settings(): trusted hosts [%zu] ssh logins [%d] web hosts [%zu] per host [%d] daemons [%d] "
          "session [%d] min\n",
          Trusted_hosts.size(), Ssh_logins ? 1 : 0, Web_hosts.size(), Max_host_connections, Vcsd_pool_max, Session_max_minutes);
}

int max_host_connections()
{
  return Max_host_connections;
}

int vcsd_pool_max()
{
  return Vcsd_pool_max;
}

int attachment_max_mb()
{
  return Attachment_max_mb;
}

int session_minutes_cap(int minutes)
{
  return minutes > Session_max_minutes ? Session_max_minutes : minutes;
}

long peer_account_of(int sock)
{
  connection_t &c = Connection[sock];
  if (!c.local_peer)
    return -1;
  if (c.peer_uid == QN_PEER_UID_UNKNOWN)
    c.peer_uid = peer_socket_owner(sock);
  return c.peer_uid;
}

bool privileged_account(long uid)
{
  if (uid < 0)
    return false;
  const uid_t u = static_cast<uid_t>(uid);
  return u == 0 || u == geteuid() || (Universe_owner_known && u == Universe_owner);
}

bool peer_is_privileged(int sock)
{
  return Connection[sock].local_peer && privileged_account(peer_account_of(sock));
}

bool peer_from_trusted_host(int sock)
{
  const connection_t &c = Connection[sock];
  return !c.local_peer && c.peer_addr != 0 && listed(Trusted_hosts, c.peer_addr);
}

bool peer_from_web_host(int sock)
{
  const connection_t &c = Connection[sock];
  return c.local_peer || (c.peer_addr != 0 && listed(Web_hosts, c.peer_addr));
}

bool is_account_name(const char *user)
{
  if (user == nullptr || *user == '\0' || strlen(user) >= QN_IDENT_USER_FIELD_SIZE)
    return false;
  // Who-lists give these first characters another meaning.
  if (strchr("-.*%+!#", user[0]) != nullptr)
    return false;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(user); *p != '\0'; p++)
    if (*p < 0x20 || *p == 0x7f || *p == '/' || *p == ',' || *p == ':')
      return false;
  return true;
}

namespace {

// The GUI programs whose login may be checked with ssh.
bool ssh_login_program(const char *program)
{
  if (program == nullptr)
    return false;
  for (const char *gui : {"Issues", "Versions", "Threads"})
    if (strcmp(program, gui) == 0)
      return true;
  return false;
}

} // namespace

std::string identity_user_refusal(int sock, const char *user, bool web_login, const char *program)
{
  const connection_t &c = Connection[sock];
  const std::string u = user != nullptr ? user : "";
  if (!web_login && !is_account_name(u.c_str()))
    return "The identity's user [" + u.substr(0, 64) + "] is not an account name.";
  if (c.validated_user[0] != '\0' && identity_form(c.validated_user) == u)
    return "";
  if (c.local_peer) {
    const long uid = peer_account_of(sock);
    if (uid < 0)
      return "The account of this client of the server's host cannot be found.";
    const std::string account = account_name(uid);
    if (privileged_account(uid) || account == u || account_is_mail_gateway(account.c_str()))
      return "";
    return "The identity names the user " + u + ", but this client runs as the account " + account +
           " of the server's host.";
  }
  if (peer_from_trusted_host(sock))
    return "";
  // A GUI's login checked with ssh proves nothing here; the site may take
  // such logins all the same.
  if (Ssh_logins && !web_login && ssh_login_program(program))
    return "";
  return "A client on another host is taken for the user " + u +
         " only after it proved that user's password (VALIDATE_USER) on the same connection.";
}

const char *acting_user(int sock)
{
  const connection_t &c = Connection[sock];
  if (c.identified != QN_ID_NONE && c.proved_user[0] != '\0')
    return c.proved_user;
  if (c.z_slot > 0 && c.z_slot < Z_TABLE_SIZE && Z_Connection != nullptr && Z_Connection[c.z_slot].active &&
      Z_Connection[c.z_slot].zuser != nullptr)
    return Z_Connection[c.z_slot].zuser;
  return c.validated_user;
}

bool peer_granted(int sock, const char *operation)
{
  if (peer_is_privileged(sock))
    return true;
  const char *user = acting_user(sock);
  if (*user == '\0')
    return false;
  char *group = nullptr;
  if (relay_user_group(user, &group) != 0) {
    free(group);
    group = nullptr;
  }
  // The lists may have been edited since the server last read them.
  reload_access_list();
  const int granted = named_user_granted(operation, user, group);
  free(group);
  dprintf("peer_granted(): socket [%d] user [%s] [%s] granted [%d]\n", sock, user, operation, granted);
  return granted != 0;
}

bool is_administrator(int sock)
{
  return Connection[sock].dururuvoz_monitor || peer_granted(sock, Admin_operation);
}
