// Client registration: checking an identity, admitting the server's own
// helpers without asking anybody, and registering every other client with
// the login manager or taking over the registration a reconnect entry kept.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

#include "admin_monitor.h"
#include "client_registry.h"
#include "connection_table.h"
#include "identity_text.h"
#include "lm_link.h"
#include "peer_identity.h"
#include "qn_diag.h"
#include "sock_transfer.h"
#include "web_sessions.h"

namespace {

// register_client compares these with the third word of the identity, exactly. It gives
// QN_ID_ADMITTED to listed names alone, and lacks_right wants that kind together with qn_vcsd for
// QN_RIGHT_LOCAL_DAEMON, so taking qn_vcsd out would also cost the daemon that right.
const char *const Unregistered_programs[] = {
  "qn_vcsd", "DururUvoz", "QuarnGroupServerAgent", "RovadOrServerAgent", "QuarnGroupServerKidAgent",
};

const char Update_tail[] = "Please update your Quarn installation on ALL platforms.";

// The identity goes to the diagnostic output only, the reason also to the error strings. The
// caller still has to free the identity and return.
void refuse(const char *identity, const std::string &text)
{
  eprintf("%s\n%s\n", identity, text.c_str());
  append_error_string(text.c_str());
}

} // namespace

// On success the caller owns the returned text, which is the buffer qn_recv_string filled. Every
// refusal frees it, leaves *number at 0 and *how at QN_ID_NONE, and puts its reason in the error
// strings, which are cleared first so that no older reason remains.
char *register_client(int sock, const char *server_name, int *number, int *how, int web_login)
{
  clear_error_strings();
  *number = 0;
  *how = QN_ID_NONE;
  char *identity = nullptr;
  int ret = qn_recv_string(sock, &identity);
  if (ret != 0) {
    free(identity);
    char text[128];
    snprintf(text, sizeof text, "register_client(): Error receiving the identity, ret=%d\n", ret);
    eprintf("register_client(): Error receiving the identity, ret=%d\n", ret);
    append_error_string(text);
    return nullptr;
  }
  // Tested before the text is split or echoed, so an oversized identity never reaches the
  // diagnostic output.
  if (strlen(identity) >= QN_IDENT_BUFFER) {
    refuse("(identity not shown)", "The identity passed to register_client() is too long.\n"
                                   "At most 1023 characters are allowed.");
    free(identity);
    return nullptr;
  }
  std::vector<std::string> tok = identity_words(identity, 5);
  if (tok.size() < 3) {
    refuse(identity, "Bad program name passed to register_client().\n"
                     "This usually means that an invalid application\n"
                     "attempted to connect to the server.");
    free(identity);
    return nullptr;
  }
  // Three or four words name a program but no version, hence a message of its own. From here on
  // tok[1], tok[2] and tok[4] can be read.
  if (tok.size() < 5) {
    refuse(identity, std::string("No version passed to register_client()\n"
                                 "This usually means that an invalid version\n"
                                 "of a client application is attempting to\n"
                                 "connect to the server.\n") +
                         Update_tail);
    free(identity);
    return nullptr;
  }
  // The whole word must match: with v5.4 here, a client sending v5.40 is refused.
  if (tok[4] != QN_PROTOCOL_VERSION) {
    refuse(identity, "Version mismatch - Server = " QN_PROTOCOL_VERSION ", Client = " + tok[4] + "\n" + Update_tail);
    free(identity);
    return nullptr;
  }
  for (const char *prog : Unregistered_programs) {
    if (tok[2] != prog)
      continue;
    // The server's own helpers and monitor run on this host under its
    // account (or root); from elsewhere, or under another account, the name
    // buys nothing and the identity is checked as any other.
    if (!web_login && peer_is_privileged(sock)) {
      *number = 1;
      *how = QN_ID_ADMITTED;
      // The helpers return here, ahead of the Admin_mode test, so administration mode does not
      // keep them out.
      snprintf(Connection[sock].proved_user, sizeof Connection[sock].proved_user, "%s", tok[1].c_str());
      return identity;
    }
    break;
  }
  if (web_login && !peer_from_web_host(sock)) {
    refuse(identity, "A web session is opened only for the web program of the server's host or of a host of "
                     "QUARN_WEB_HOSTS.");
    free(identity);
    return nullptr;
  }
  // An empty answer means the user is accepted. This has to precede check_z_table_entry, or a peer
  // could take over the kept registration of a user it may not act for.
  if (std::string why = identity_user_refusal(sock, tok[1].c_str(), web_login != 0, tok[2].c_str()); !why.empty()) {
    refuse(identity, why);
    free(identity);
    return nullptr;
  }
  // Placed before the reconnect entries are consulted, so a returning client is turned away as
  // well.
  if (Admin_mode) {
    std::string text = "The database server is in Admin Mode.  " + tok[1] + " is not allowed to connect.";
    eprintf("%s\n", text.c_str());
    append_error_string(text.c_str());
    free(identity);
    return nullptr;
  }
  // A client back from a temporary disconnection takes over the
  // registration its entry kept.
  if (int kept = check_z_table_entry(identity); kept > 0) {
    *number = kept;
    *how = QN_ID_REGISTERED;
    snprintf(Connection[sock].proved_user, sizeof Connection[sock].proved_user, "%s", tok[1].c_str());
    return identity;
  }
  // Identity, socket and server name, parted by spaces. The additions can break the limit that the
  // identity alone kept: 1020 characters plus " 12 " make 1024, one over the 1023 allowed.
  std::string reg = std::string(identity) + " " + std::to_string(sock) + " " + (server_name ? server_name : "");
  if (reg.size() >= QN_IDENT_BUFFER) {
    refuse(identity, "The identity passed to register_client() is too long.\n"
                     "At most 1023 characters are allowed.");
    free(identity);
    return nullptr;
  }
  // Zero counts as a refusal too, so a registered client's number is always positive.
  int num = register_client_id(reg.c_str());
  if (num <= 0) {
    std::string text = "The login manager refused the registration of this client.\n";
    eprintf("%s\n%s", identity, text.c_str());
    append_error_string(text.c_str());
    free(identity);
    return nullptr;
  }
  *number = num;
  *how = QN_ID_REGISTERED;
  snprintf(Connection[sock].proved_user, sizeof Connection[sock].proved_user, "%s", tok[1].c_str());
  return identity;
}
