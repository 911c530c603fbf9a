// Units the login manager shares with the central server: the pending error
// text, the password mode and the administration version check.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lm_server_units.h"
#include "identity_words.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_lm_connect.h"
#include "qn_passwd.h"
#include "server_startup.h"

namespace {

// One text for the whole process: it grows with each append_error_string call and survives
// get_error_strings, so stale messages stay until clear_error_strings is called.
std::string Error_text;
int Password_mode = USE_QN_PASSWD;
int Autologin = 0;

} // namespace

void clear_error_strings()
{
  Error_text.clear();
}

void append_error_string(const char *text)
{
  if (text != nullptr)
    Error_text += text;
}

// Returns a new copy made with qn_strdup. The pending text follows first_line on a new line:
// "Refused" with "Bad version" pending gives "Refused\nBad version". A null first_line counts as
// empty.
char *get_error_strings(const char *first_line)
{
  std::string all = first_line != nullptr ? first_line : "";
  if (!Error_text.empty())
    all += "\n" + Error_text;
  return qn_strdup(all.c_str());
}

// The mode only ever rises: a later, weaker setting cannot undo a stronger one.
int set_password_mode(int mode)
{
  // The comparison relies on the numeric order of the mode constants, so renumbering them changes
  // which setting wins.
  if (mode > Password_mode)
    Password_mode = mode;
  return Password_mode;
}

int get_password_mode()
{
  return Password_mode;
}

int set_autologin(int flag)
{
  Autologin = flag;
  return Autologin;
}

int get_autologin()
{
  return Autologin;
}

// Returns 0 on an exact match with QN_PROTOCOL_VERSION and 1 otherwise, with the reason left in
// the pending error text.
int verify_admin_version(const char *identity)
{
  // The version is the fifth word; an identity with fewer words gives an empty version and so the
  // first message below.
  const std::vector<std::string> words = identity_words(identity, 5);
  const std::string version = words.size() >= 5 ? words[4] : "";
  if (version == QN_PROTOCOL_VERSION)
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
