// The command form of the command-line client.
#include "cmd_form.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "access_check.h"
#include "cmd_line.h"
#include "item_names.h"
#include "peer_account.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_group_kinds.h"
#include "quarn_startup.h"
#include "report_chart.h"

// A letter followed by a colon takes an argument; the others are plain switches. A new option has
// to be added both here and in the switch of parse_cmd_form, or it ends as invalid usage.
const char Cmd_form_options[] = "a:g:n:e:c:f:t:v:r:s:i:d:p:l:y:h:obkzmq";

namespace {

const char Hint[] = "Use: 'quarn -h' for a list of valid commands.\n";

bool only_blanks(const char *text)
{
  // An empty text counts as blank too, since strspn then stops at once on the ending NUL.
  return text[strspn(text, " \t")] == '\0';
}

std::string real_account()
{
  // Uses the real user id, so the answer is the account that started the program even if it runs
  // with another effective id. An id without an account entry comes back as its number.
  struct passwd *pw = getpwuid(getuid());
  return pw != nullptr && pw->pw_name != nullptr ? pw->pw_name : std::to_string(getuid());
}

// The accounts allowed to act for a mail sender: QUARN_MAIL_GATEWAY_USERS.
bool is_mail_gateway(const std::string &account)
{
  return account_is_mail_gateway(account.c_str()) != 0;
}

// Commands refused in some kinds of group, with their messages.
enum { K_ISSUES = 1, K_THREADS = 2, K_PROJECTS = 4, K_NOT_FILES = 7 };

struct refusal_t {
  const char *cmd;
  // K_ bits of the group kinds in which the command is refused.
  int kinds;
  // Used as a printf format with the group's name as its only argument, so each message needs
  // exactly one %s.
  const char *message;
};

// Commands not listed here are allowed in each kind of group. bump is refused for issues only, so
// threads and projects can still be bumped.
const refusal_t Refusals[] = {
    {"co", K_NOT_FILES, "Sorry, you can't checkout files in the %s group.\n"},
    {"bump", K_ISSUES, "Sorry, you can't bump files in the %s group.\n"},
    {"branch", K_NOT_FILES, "Sorry, you can't branch files in the %s group.\n"},
    {"terminate", K_NOT_FILES, "Sorry, you can't terminate branch files in the %s group.\n"},
    {"intro", K_NOT_FILES, "Sorry, you can't introduce files in the %s group.\n"},
    {"new_folder", K_NOT_FILES, "Sorry, you can't create a folder in the %s group.\n"},
    {"rename", K_NOT_FILES, "Sorry, you can't rename a file in the %s group.\n"},
};

// The kinds are bits, so a group that passes more than one test carries them all; a plain file
// group gives 0.
int group_kinds(const char *group)
{
  int k = 0;
  if (is_issues_group(group))
    k |= K_ISSUES;
  if (is_threads_group(group))
    k |= K_THREADS;
  if (is_projects_group(group))
    k |= K_PROJECTS;
  return k;
}

} // namespace

int parse_cmd_form(int argc, char **argv, cmd_opts_t *opts)
{
  *opts = cmd_opts_t();
  // Silences getopt's own messages, so that the usage text below is the only one printed.
  opterr = 0;
  optind = 0; // a full restart of the parser
  int c;
  while ((c = getopt(argc, argv, Cmd_form_options)) != -1) {
    switch (c) {
    case 'a': opts->attr_pair = optarg; break;
    case 'b': opts->binary = 1; break;
    case 'c': opts->cmd = optarg; break;
    case 'd': opts->dir = optarg; break;
    case 'e': opts->email = optarg; break;
    case 'f':
      // The first -f stays and later ones overwrite file2: with "-f a -f b -f c" the result is a
      // and c.
      if (opts->file == nullptr)
        opts->file = optarg;
      else
        opts->file2 = optarg;
      break;
    case 'g': opts->group = optarg; break;
    case 'h': opts->remote_home = optarg; break;
    case 'i':
      // "-i 12 -i 15" gives "12 15 ", with the blank at the end kept.
      opts->issues += optarg;
      opts->issues += ' ';
      break;
    case 'k': opts->expand_keywords = 0; break;
    case 'l': opts->locale = optarg; break;
    case 'm': opts->multiples = 1; break;
    case 'n': opts->new_name = optarg; break;
    case 'o': opts->overwrite = 1; break;
    case 'p': opts->desc_file = optarg; break;
    case 'q': opts->no_query = 1; break;
    case 'r':
    case 'v':
      // -r and -v share the same two slots in order of appearance: "-v 1.2 -r 1.4" gives version
      // 1.2 and version2 1.4.
      if (opts->version == nullptr)
        opts->version = optarg;
      else
        opts->version2 = optarg;
      break;
    case 's': opts->state = optarg; break;
    case 't':
      // A blank title leaves both the record and QUARN_TITLE as they were, so the command later
      // sees no title.
      if (!only_blanks(optarg)) {
        opts->title = optarg;
        setenv("QUARN_TITLE", optarg, 1);
      }
      break;
    case 'y': opts->profile = optarg; break;
    case 'z': opts->to_stdout = 1; break;
    // getopt returns '?' for an unknown letter as well as for a missing argument, and both end
    // here.
    default:
      fprintf(stderr, "\nInvalid usage.\n");
      fprintf(stderr, "Use quarn -h for list of commands.\n");
      return QUARN_USAGE;
    }
  }
  return QUARN_OK;
}

void common_tail(const char *email)
{
  if (email != nullptr) {
    // Acting for a mail sender is the mail gateway's right alone; anyone
    // else keeps the identity of the account that runs the program.
    std::string account = real_account();
    // Both conditions are needed: the real account is a gateway and a start user is known. The
    // identity taken on is that of start_user(); the address given with -e isn't used for it.
    if (is_mail_gateway(account) && *start_user() != '\0') {
      char *group = group_from_user(start_user());
      override_quarn_user(start_user(), group);
      free(group);
    } else {
      fprintf(stderr, "quarn: -e ignored, running as %s\n", account.c_str());
    }
  }
  setenv("QUARN_CMD_LINE", "1", 1);
  setenv("QUARN_PID", std::to_string(getpid()).c_str(), 1);
}

int prepare_cmd_form(const cmd_opts_t &o, cmd_target_t *t)
{
  if (o.cmd == nullptr) {
    fprintf(stderr, "No -c flag specified.\n%s\n", Hint);
    return QUARN_USAGE;
  }
  t->cmd = o.cmd;
  if (t->cmd == "rm_issue")
    t->cmd = "rm";
  else if (t->cmd == "get_issue")
    t->cmd = "get";
  // The first comparison is true exactly when the command was renamed just above, which marks
  // rm_issue and get_issue. The other two issue commands keep their names and are tested directly.
  bool issue_cmd = t->cmd != o.cmd || t->cmd == "promote_issue" || t->cmd == "modify_issue";
  if (t->cmd == "modify_issue" && check_access("Issue_modify") != 0)
    return QUARN_USAGE;

  bool have_group = o.group != nullptr;
  t->group = have_group ? o.group : "";
  // No group becomes Issues_Group_Spec itself, and "web" becomes that name followed by ".web". A
  // group that already contains the name stays as it is. This has to come before the check for
  // missing parts, which an issue command without -g would otherwise fail.
  if (issue_cmd) {
    if (!have_group)
      t->group = Issues_Group_Spec;
    else if (t->group.find(Issues_Group_Spec) == std::string::npos)
      t->group = std::string(Issues_Group_Spec) + "." + t->group;
    have_group = true;
  }

  // Both omissions are gathered first, so the user sees them in one message.
  std::string missing;
  if (o.file == nullptr)
    missing += "No file specified!\n";
  if (!have_group)
    missing += "No group specified!\n";
  if (!missing.empty()) {
    fprintf(stderr, "%sPlease try again.\n", missing.c_str());
    return QUARN_USAGE;
  }

  // Uses the completed group name, so it must follow the step above. A projects group has kind 4:
  // co, refused for 7, matches (4 & 7), while bump, refused for 1, doesn't (4 & 1 is 0).
  int kinds = group_kinds(t->group.c_str());
  for (const refusal_t &r : Refusals)
    if (t->cmd == r.cmd && (kinds & r.kinds) != 0) {
      printf(r.message, t->group.c_str());
      fflush(stdout);
      return QUARN_USAGE;
    }

  t->file2 = o.file2;
  // For rename the new name takes the place of a second -f, which is dropped.
  if (t->cmd == "rename") {
    if (o.new_name == nullptr || *o.new_name == '\0') {
      fprintf(stderr, "The \"rename\" command requires a new filename parameter, -n <new_name>.\n");
      return QUARN_USAGE;
    }
    t->file2 = o.new_name;
  }

  t->file = o.file;
  // issue_name returns an allocated text, which is copied and then freed. A report keeps its file
  // argument as typed, even in an issues group.
  if (is_issues_group(t->group.c_str()) && t->cmd != "report") {
    char *name = issue_name(t->file.c_str(), t->group.c_str());
    t->file = name;
    free(name);
  }
  return QUARN_OK;
}

// The order matters: the identity is settled before prepare_cmd_form, which may already check
// access, and QUARN_GROUP is set only once the group has its full form.
int run_cmd_form(int argc, char **argv)
{
  cmd_opts_t o;
  if (parse_cmd_form(argc, argv, &o) != 0)
    return QUARN_USAGE;
  common_tail(o.email);
  cmd_target_t t;
  if (int status = prepare_cmd_form(o, &t))
    return status;
  setenv("QUARN_GROUP", t.group.c_str(), 1);
  // Chart pages point at the installation's Chart directory beside bin.
  if (t.cmd == "report")
    set_chart_dir(argv[0]);

  // The texts are passed as pointers into t, o and argv, which all outlive the call.
  int ret = do_cmd_line(t.cmd.c_str(), t.group.c_str(), t.file.c_str(), t.file2, o.dir, o.state, o.title, o.version,
                        o.version2, o.new_name, o.overwrite, o.email, o.desc_file, o.issues.c_str(), o.binary,
                        o.expand_keywords, o.to_stdout, o.no_query, o.multiples, o.locale, 0, o.attr_pair, o.profile,
                        o.remote_home);
  if (ret != 0) {
    fprintf(stderr, "Error in command line.\n");
    return ret;
  }
  dprintf("CMD: %s\tGROUP: %s\tFILE: %s\n", t.cmd.c_str(), t.group.c_str(), t.file.c_str());
  dprintf("DIR: %s\tTITLE: %s\tVERSION: %s\n", o.dir != nullptr ? o.dir : "", o.title != nullptr ? o.title : "",
          o.version != nullptr ? o.version : "");
  return QUARN_OK;
}
