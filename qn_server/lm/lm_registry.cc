// The registry of clients the central servers report, the directory of
// running database servers, and the feed pushed to administration monitors.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "client_server.h"
#include "identity_words.h"
#include "lm_connections.h"
#include "lm_registry.h"
#include "lm_server_units.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "server_startup.h"
#include "sock_transfer.h"

namespace {

const char Module[] = "lm_registry";

// One list per socket number, grown as registrations come; an empty text
// is a free slot.
std::vector<std::string> Users[QN_LM_MAX_CONNECTIONS];
// Registrations of all connections together.
int Registered = 0;

// How long a monitor may keep its window shut before it is let go.
const int Notice_wait_seconds = 5;

// Two bounds apply: the run-time size of the connection table and the fixed size of Users. Whether
// the socket is connected is not looked at.
bool valid_sock(int sock)
{
  return sock >= 0 && sock < Max_files_open && sock < QN_LM_MAX_CONNECTIONS;
}

// Used both when an identity is stored and when one is named for removal, so an overlong text is
// shortened alike on both sides and still matches. NULL gives an empty text.
std::string cut(const char *text)
{
  std::string s = text != nullptr ? text : "";
  if (s.size() > QN_LM_ID_MAX)
    s.resize(QN_LM_ID_MAX);
  return s;
}

// The program word of an identity, without its directory.
std::string program_of(const char *identity)
{
  const std::vector<std::string> words = identity_words(identity, 3);
  const std::string program = words.size() >= 3 ? words[2] : "";
  // A third word of "/opt/bin/Threads" gives "Threads"; fewer than three words give an empty text.
  size_t slash = program.rfind('/');
  return slash == std::string::npos ? program : program.substr(slash + 1);
}

bool server_identity(const char *identity)
{
  return identity != nullptr && program_of(identity) == "qn_server";
}

// The universe word of an identity (its second), and a universe as a
// program puts it into its identity: blanks become '_'.
std::string universe_word(const char *identity)
{
  // Runs of blanks count as one separator: "ann  main Threads" gives "main". With only one word
  // the second scan finds nothing and returns an empty text.
  const char *p = identity != nullptr ? identity : "";
  for (int word = 0;; word++) {
    while (*p == ' ')
      p++;
    const char *start = p;
    while (*p != '\0' && *p != ' ')
      p++;
    if (word == 1 || start == p)
      return std::string(start, static_cast<size_t>(p - start));
  }
}

// "my db" becomes "my_db". An empty or NULL text becomes "_", so that it still takes up one word
// in an identity.
std::string as_word(const char *text)
{
  std::string w = text != nullptr ? text : "";
  for (char &c : w)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
      c = '_';
  return w.empty() ? "_" : w;
}

// Indexes Users without a check, so callers test valid_sock first.
int registrations_of(int sock)
{
  int n = 0;
  for (const std::string &slot : Users[sock])
    if (!slot.empty())
      n++;
  return n;
}

// The values index the counts array in lm_notify_dururuvoz and so fix the order in which the
// counts are sent. A new kind needs that array and both its loops widened.
enum kind_t { KIND_ISSUES, KIND_VERSIONS, KIND_THREADS, KIND_OTHER };

kind_t kind_of(const std::string &identity)
{
  const std::string program = program_of(identity.c_str());
  const char *p = program.c_str();
  if (strcasecmp(p, "Issues") == 0 || strcasecmp(p, "IssueVantik") == 0 || strcasecmp(p, "Tallyport(Issues)") == 0)
    return KIND_ISSUES;
  if (strcasecmp(p, "Versions") == 0 || strcasecmp(p, "Tallyport(Versions)") == 0)
    return KIND_VERSIONS;
  if (strcasecmp(p, "Threads") == 0)
    return KIND_THREADS;
  return KIND_OTHER;
}

// The byte goes first, alone; a monitor that cannot take it is skipped.
bool send_notice_byte(int sock)
{
  const char byte = LM_COUNT;
  // A full socket buffer leads to a wait for room through qn_wait_ready, an interrupted send to an
  // immediate retry, and any other error to giving up.
  for (;;) {
    ssize_t n = send(sock, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n == 1)
      return true;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      return false;
    if (n < 0 && errno != EINTR && qn_wait_ready(sock, POLLOUT) != 0)
      return false;
  }
}

} // namespace

// Nothing is reserved here: the list is emptied and grows as registrations come.
void alloc_client_list(int sock)
{
  free_client_list(sock);
}

void free_client_list(int sock)
{
  if (!valid_sock(sock))
    return;
  // The count is lowered while the slots can still be counted. After remove_all_clients the list
  // is empty, so calling this as well subtracts nothing twice.
  Registered -= registrations_of(sock);
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<std::string>().swap(Users[sock]);
}

// Takes over the identity text, which must come from malloc. A qn_server identity is parked in
// server_id until the connection's claim bears it out; any other replaces id_string at once.
void lm_take_identity(int sock, char *identity)
{
  connection_t &c = Connection[sock];
  if (server_identity(identity)) {
    free(c.server_id);
    c.server_id = identity;
    lm_show_server_identity(sock);
    return;
  }
  free(c.id_string);
  c.id_string = identity;
}

void lm_show_server_identity(int sock)
{
  connection_t &c = Connection[sock];
  // Both halves are needed, the identity and the served universe; until then the identity stays
  // parked.
  if (c.server_id == nullptr || c.server_db == nullptr)
    return;
  // A server_db of "my db" is compared as "my_db" with the identity's second word. On a mismatch
  // id_string stays as it was, so lm_central_server does not accept the connection on the strength
  // of this identity.
  if (universe_word(c.server_id) != as_word(c.server_db)) {
    eprintf("set_db_server_info(): socket [%d] serves [%s], yet subscribed as the central server of [%s]\n", sock,
            c.server_db, universe_word(c.server_id).c_str());
    return;
  }
  free(c.id_string);
  c.id_string = c.server_id;
  // Ownership has moved to id_string; leaving the pointer here would free the text twice later.
  c.server_id = nullptr;
}

// Reads id_string, not server_id, so a parked server identity gives no rights yet.
int lm_central_server(int sock)
{
  const connection_t &c = Connection[sock];
  return c.connected && c.server_db != nullptr && server_identity(c.id_string) ? 1 : 0;
}

namespace {

// The slot the identity went into, -1 when the connection's list is full.
int add_client_slot(const char *identity, int sock)
{
  if (!valid_sock(sock))
    return -1;
  std::vector<std::string> &list = Users[sock];
  // The first free slot is reused, so the other registrations keep their places: with slots 0 and
  // 2 taken, the new one goes into 1.
  size_t i = 0;
  while (i < list.size() && !list[i].empty())
    i++;
  if (i >= QN_LM_CLIENT_SLOTS)
    return -1;
  if (i == list.size())
    list.emplace_back();
  list[i] = cut(identity);
  Registered++;
  return static_cast<int>(i);
}

// Why the connection may not register one more client; NULL when it may.
const char *registration_refused(int sock)
{
  // Registrations held now are what counts, so an ordinary connection may register again after
  // de-registering.
  if (!lm_central_server(sock) && valid_sock(sock) && registrations_of(sock) >= 1)
    return "Only a central server registers more than one client.";
  // This limit spans all connections; the limit of a single list is checked in add_client_slot.
  if (Registered >= QN_LM_MAX_REGISTRATIONS)
    return "The database is full.  Unable to allocate any new users.";
  return nullptr;
}

} // namespace

// Checks only for room in this connection's list; the limits in registration_refused are applied
// by register_lm_client.
int add_client(const char *identity, int sock)
{
  return add_client_slot(identity, sock) >= 0 ? 0 : 1;
}

// The slot counts from 0, one less than the number register_lm_client hands out. The slot is
// emptied but not erased, so later ones keep their positions, and the test for a filled slot keeps
// a repeated call from lowering the count twice.
void remove_client(int sock, int slot)
{
  if (valid_sock(sock) && slot >= 0 && static_cast<size_t>(slot) < Users[sock].size() && !Users[sock][slot].empty()) {
    Users[sock][slot].clear();
    Registered--;
  }
}

// The number removed lets release_lm_connection decide whether the monitors need telling.
int remove_all_clients(int sock)
{
  if (!valid_sock(sock))
    return 0;
  const int removed = registrations_of(sock);
  Registered -= removed;
  std::vector<std::string>().swap(Users[sock]);
  return removed;
}

// On success the caller owns the returned identity and *number is the slot counted from 1. On
// failure the result is NULL and *number stays 0, with the reason printed and added to the error
// strings.
char *register_lm_client(int sock, int *number)
{
  clear_error_strings();
  *number = 0;
  char *identity = nullptr;
  char refusal[256];
  const char *why = nullptr;
  int slot = -1;
  int ret = qn_recv_string(sock, &identity);
  if (ret != 0) {
    snprintf(refusal, sizeof refusal, "Error in %s, line %d:  register_lm_client, ret=%d", Module, __LINE__, ret);
    why = refusal;
  } else {
    dprintf("%s Registering [%s]\n", "register_lm_client()", identity);
    // Fewer than three words lack a program and three to five lack a version; only with six or
    // more are the registration limits looked at.
    const size_t words = identity_words(identity, 6).size();
    if (words < 3)
      why = "Bad program name passed to register_lm_client().";
    else if (words < 6)
      why = "No version passed to register_lm_client()";
    else
      why = registration_refused(sock);
    // A slot is taken only when every earlier check passed, so a refused client leaves no trace in
    // the list.
    if (why == nullptr && (slot = add_client_slot(identity, sock)) < 0)
      why = "The database is full.  Unable to allocate any new users.";
  }
  if (why != nullptr) {
    eprintf("%s\n", why);
    append_error_string(why);
    free(identity);
    return nullptr;
  }
  // Told after the slot is filled, so the new client is already in the monitors' counts and list.
  lm_notify_dururuvoz();
  *number = slot + 1;
  return identity;
}

namespace {

// Whether the registered identity is the one named, whole: the same text,
// or the same followed by the two words a central server adds to the
// identity of each client it registers (the client's connection number
// there and the server's name). A part of an identity names none: "alice"
// must not take another client's registration with it.
bool names_registration(const std::string &registered, const std::string &named)
{
  if (named.empty())
    return false;
  if (registered == named)
    return true;
  if (registered.size() <= named.size() + 1 || registered.compare(0, named.size(), named) != 0 ||
      registered[named.size()] != ' ')
    return false;
  // With "a b c" named and "a b c 12 main" registered, the rest is "12 main": digits, one blank
  // and a last word, so it matches. "a b c x1 main" fails on the digits and "a b c 12 main z" on
  // the further blank.
  const std::string rest = registered.substr(named.size() + 1);
  const size_t blank = rest.find(' ');
  if (blank == 0 || blank == std::string::npos)
    return false;
  for (size_t i = 0; i < blank; i++)
    if (rest[i] < '0' || rest[i] > '9')
      return false;
  return rest.find(' ', blank + 1) == std::string::npos;
}

} // namespace

// Searches only the sender's own list, so no connection can remove another's registrations.
void de_register_lm_client(int sock)
{
  char *pattern = nullptr;
  int ret = qn_recv_string(sock, &pattern);
  if (ret != 0) {
    free(pattern);
    eprintf("Error in %s, line %d: de_register_lm_client, ret=%d\n", Module, __LINE__, ret);
    return;
  }
  bool removed = false;
  if (valid_sock(sock)) {
    const std::string named = cut(pattern);
    for (std::string &slot : Users[sock]) {
      if (!slot.empty() && names_registration(slot, named)) {
        slot.clear();
        Registered--;
        removed = true;
        // One request removes one registration; of several equal ones the rest stay.
        break;
      }
    }
  }
  if (!removed)
    dprintf("de_register_lm_client(): unable to remove the specified client [%s]\n", pattern);
  free(pattern);
  lm_notify_dururuvoz();
}

// Builds a fresh array: a line with host name and process id, then for each open connection its
// identity followed by its registrations. The caller releases it with free_client_list_array.
char **client_list()
{
  std::vector<std::string> lines;
  char first[256];
  snprintf(first, sizeof first, "%s %d", This_hostname != nullptr ? This_hostname : "", getpid());
  lines.push_back(first);
  for (int sock = 0; sock < Max_files_open && sock < QN_LM_MAX_CONNECTIONS; sock++) {
    if (!Connection[sock].connected)
      continue;
    lines.push_back(Connection[sock].id_string != nullptr ? Connection[sock].id_string : "UNIDENTIFIED-CLIENT");
    for (const std::string &slot : Users[sock])
      if (!slot.empty())
        lines.push_back(slot);
  }
  // Only the host line is there, so no connection is open; a filler entry stands in for the
  // clients.
  if (lines.size() == 1)
    lines.push_back("NADA");
  // One entry more than there are lines, to end the array with NULL.
  char **array = static_cast<char **>(qn_calloc(static_cast<int>(lines.size()) + 1, sizeof(char *)));
  for (size_t i = 0; i < lines.size(); i++)
    array[i] = qn_strdup(lines[i].c_str());
  return array;
}

void free_client_list_array(char **list)
{
  qn_free_string_array(list);
}

int send_client_list(int sock)
{
  char **list = client_list();
  int ret = qn_send_string_array(sock, list);
  // Freed before the result is looked at, so a failed send does not leak the list.
  free_client_list_array(list);
  if (ret != 0)
    qn_check_ret(Module, __LINE__, "GIMME_CLIENTS", ret);
  return ret;
}

// The match is exact, including case. If several connections serve the same universe, the lowest
// socket number wins.
int check_db_server_list(const char *universe)
{
  if (universe == nullptr)
    return -1;
  for (int sock = 0; sock < Max_files_open; sock++) {
    const connection_t &c = Connection[sock];
    if (c.connected && c.server_db != nullptr && strcmp(c.server_db, universe) == 0)
      return sock;
  }
  return -1;
}

// Answers a lone 0 when nobody serves the universe, otherwise 1, host, port, kid port and inode in
// that order, which the asking side must read alike.
int get_db_server_info(int sock)
{
  char *universe = nullptr;
  QN_CHECK_STEP(qn_recv_null_string(sock, &universe), "GET_DB_SERVER_INFO");
  int found = check_db_server_list(universe);
  // Freed right after the lookup, so none of the reply steps has to release it.
  free(universe);
  if (found < 0) {
    QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, 0), "GET_DB_SERVER_INFO");
    return 0;
  }
  const connection_t &c = Connection[found];
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, 1), "GET_DB_SERVER_INFO");
  QN_CHECK_STEP(qn_send_null_string(sock, c.server_host), "GET_DB_SERVER_INFO");
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, c.server_port), "GET_DB_SERVER_INFO");
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, c.server_kid_port), "GET_DB_SERVER_INFO");
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, c.inode), "GET_DB_SERVER_INFO");
  return 0;
}

int admin_subscribe(int sock)
{
  connection_t &c = Connection[sock];
  char *identity = nullptr;
  QN_CHECK_STEP(qn_recv_string(sock, &identity), "ADMIN_SUBSCRIBE");
  const std::string shortened = cut(identity);
  free(identity);
  // lm_take_identity keeps or frees what it is given, so it gets its own copy; the shortened text
  // is still needed for the version check.
  lm_take_identity(sock, qn_strdup(shortened.c_str()));

  clear_error_strings();
  int result = verify_admin_version(shortened.c_str());
  // The serving loop treats a subscribed connection as identified, so a refused version must leave
  // this 0.
  c.subscribed = result == 0;
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, result), "ADMIN_SUBSCRIBE");
  if (result != 0) {
    char *text = get_error_strings("Subscription error of the administration client to the Quarn login manager.");
    int ret = qn_send_string(sock, text);
    free(text);
    // The refusal text must leave the send buffer before the socket is closed, or the client would
    // not learn the reason.
    flush_send_buffer();
    disconnect_lm_socket(sock, "refused subscription");
    return ret;
  }
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, get_password_mode()), "ADMIN_SUBSCRIBE");
  info_type_t nature;
  int32_t flag = 0;
  QN_CHECK_STEP(qn_recv_num(sock, &nature, &flag), "ADMIN_SUBSCRIBE");
  // A connection is counted as a monitor once, however often it subscribes, because
  // release_lm_connection takes it off the count once. The notice that follows also gives the new
  // monitor its first picture.
  if (flag != 0 && !c.dururuvoz_monitor) {
    c.dururuvoz_monitor = flag;
    Num_dururuvoz_monitor++;
    dprintf("Admin tool monitors [%d]\n", Num_dururuvoz_monitor);
    lm_notify_dururuvoz();
  }
  return 0;
}

// Each monitor gets the notice byte, the number of connections that are not monitors, the four
// counts by kind and the client list, in that order.
int lm_notify_dururuvoz()
{
  if (Num_dururuvoz_monitor <= 0)
    return 0;
  int counts[4] = {0, 0, 0, 0};
  for (int sock = 0; sock < Max_files_open && sock < QN_LM_MAX_CONNECTIONS; sock++) {
    if (!Connection[sock].connected)
      continue;
    for (const std::string &slot : Users[sock])
      if (!slot.empty())
        counts[kind_of(slot)]++;
  }
  char **list = nullptr;
  for (int sock = 0; sock < Max_files_open; sock++) {
    const connection_t &c = Connection[sock];
    if (!c.connected || !c.dururuvoz_monitor)
      continue;
    // Built for the first monitor found and shared by the rest, so all of them get the same
    // picture.
    if (list == nullptr)
      list = client_list();
    // The notice byte goes straight to the socket, past the send buffer, so whatever was buffered
    // earlier has to leave first.
    flush_send_buffer();
    // A monitor that stops reading holds nobody for long: past its limit
    // the serving loop drops it.
    qn_wait_limit limit(Notice_wait_seconds);
    if (!send_notice_byte(sock)) {
      dprintf("lm_notify_dururuvoz(): monitor [%d] skipped\n", sock);
      continue;
    }
    // With 10 connections of which 2 are monitors, 8 is sent. Each later part goes out only if the
    // one before it succeeded.
    int ret = qn_send_num(sock, NUMERIC_RESPONSE, Num_connected - Num_dururuvoz_monitor);
    for (int k = 0; ret == 0 && k < 4; k++)
      ret = qn_send_num(sock, NUMERIC_RESPONSE, counts[k]);
    if (ret == 0)
      ret = qn_send_string_array(sock, list);
    if (ret == 0)
      ret = flush_send_buffer();
    // A failure here concerns one monitor; the loop goes on to the others.
    if (ret != 0)
      qn_check_ret(Module, __LINE__, "lm_notify_dururuvoz", ret);
  }
  free_client_list_array(list);
  return 0;
}
