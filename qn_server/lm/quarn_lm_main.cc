// quarn_lm: the installation's login manager. Start-up checks, settings,
// the status file License_status through which every program finds it,
// then the serving loop.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <string>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lm_claims.h"
#include "lm_loop.h"
#include "lm_peers.h"
#include "lm_server_units.h"
#include "passwd_file.h"
#include "passwd_upgrade.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_host.h"
#include "qn_lm_connect.h"
#include "qn_passwd.h"
#include "qn_time.h"
#include "qn_tmpdir.h"
#include "server_startup.h"

namespace {

// The status file this login manager wrote.
char Tag_filename[1024];

// The name the program must run under: main compares My_name with it, and the log and exception
// set-up are given it too.
const char Lm_program[] = "quarn_lm";

enum {
  LM_EXIT_FAILURE = 1,
};

// Runs at exit once main has registered it. An empty Tag_filename means no status file is left to
// remove, which is why the failure paths below blank it.
void cleanup()
{
  eprintf("Doing cleanup...\n");
  if (Tag_filename[0] != '\0')
    remove(Tag_filename);
  eprintf("\ncleanup complete\n");
}

// The login manager runs as the owner of its directory; the set-id bit is
// what lets any user start it that way.
void verify_SUID_SGID(const char *argv0)
{
  // Finds the executable's file, first by argv0 as given and then through PATH, and ends the
  // program unless that file has a set-id bit.
  const char *fn = "verify_SUID_SGID():";
  if (argv0 == nullptr) {
    eprintf("%s FATAL ERROR - Specified filename for executable is NULL\n", fn);
    exit(LM_EXIT_FAILURE);
  }
  if (*argv0 == '\0') {
    eprintf("%s FATAL ERROR - Specified filename for executable is empty\n", fn);
    exit(LM_EXIT_FAILURE);
  }
  struct qn_stat st;
  std::string found;
  if (qn_stat(argv0, &st, QN_MODE_LOCAL) == 0) {
    found = argv0;
  } else if (const char *path = getenv("PATH")) {
    std::string dirs = path;
    size_t start = 0;
    // Each round tries one PATH entry. With "/bin:/usr/bin", 13 characters long, start is 0, then
    // 5, and then 14, which ends the loop. The last entry has no colon, so the text's size stands
    // in for one.
    while (start <= dirs.size()) {
      size_t colon = dirs.find(':', start);
      if (colon == std::string::npos)
        colon = dirs.size();
      std::string candidate = dirs.substr(start, colon - start) + "/" + argv0;
      // The loop stops at the first hit, so st still describes the file named in found when its
      // mode is tested below.
      if (qn_stat(candidate.c_str(), &st, QN_MODE_LOCAL) == 0) {
        found = candidate;
        break;
      }
      start = colon + 1;
    }
  }
  if (found.empty()) {
    eprintf("\nUnknown method for invoking [%s]\n Please contact your Quarn Administrator\n", argv0);
    exit(LM_EXIT_FAILURE);
  }
  // Either bit is enough to pass, although the advice printed sets both.
  if ((st.st_mode & (S_ISUID | S_ISGID)) == 0) {
    eprintf("\n%s FATAL QUARN ERROR - ", fn);
    eprintf("File [%s] is not S-UID/S-GID\n\n", found.c_str());
    eprintf("The owner of the Quarn login manager should run the following correction:\n");
    eprintf("\tchmod ug+s %s\n\n", found.c_str());
    exit(LM_EXIT_FAILURE);
  }
}

// The log named by -log is opened before the switch to the directory's
// owner below, which forgets the user who started the program: the file is
// opened with that user's rights (logging_on), not the owner's. The option
// handling later finds the log open and leaves it.
void open_log_option(int argc, char **argv)
{
  for (int i = 1; i < argc; i++)
    if (strcmp(argv[i], "-log") == 0)
      logging_on(Lm_program, i + 1 < argc ? argv[i + 1] : nullptr);
}

void check_ownership(const char *argv0, const char *license_dir)
{
  // An unset or unreadable licence directory ends this check silently, with the user ids
  // unchanged.
  struct stat st;
  if (license_dir == nullptr || stat(license_dir, &st) != 0)
    return;
  const uid_t euid = geteuid();
  const uid_t owner = st.st_uid;
  // A user other than root must already be the directory's owner in effect, normally through the
  // set-id bit; anyone else is turned away here. Root passes and is switched to the owner below.
  if (euid != 0 && euid != owner) {
    eprintf("\n\nAttempt to run %s as [%d]\nyet the", argv0, static_cast<int>(euid));
    eprintf(" %s is owned by [%d]\n\n", "$QUARN_LICENSE_DIR", static_cast<int>(owner));
    eprintf("Database server aborting due to ownership problem.  Please\n");
    eprintf("consult your Quarn administrator.\n");
    exit(LM_EXIT_FAILURE);
  }
  if (euid == 0 && owner != 0) {
    eprintf("\n\n%s Running as root attempting to setuid to [%d]", argv0, static_cast<int>(owner));
    // Called by root, setuid replaces the real, effective and saved user ids together, so there is
    // no way back. Work that needs root's or the starting user's rights has to come before this
    // call.
    if (setuid(owner) != 0)
      eprintf("WARNING you are running %s as root.\nThis can cause a security breach.\n", argv0);
  } else if (euid == 0) {
    eprintf("WARNING you are running %s as root.\nThis is not advised and can cause a security breach.\n\n", argv0);
    eprintf("WARNING the %s directory structure\nappears to in part be owned by root.\n", "$QUARN_LICENSE_DIR");
    eprintf("The %s directory\nand all subsquent files should be owned by a user other than root\n",
            "$QUARN_LICENSE_DIR");
  }
}

void raise_file_limit()
{
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) {
    eprintf("Error getting the current file descriptor limits.\n");
    eprintf("I'll use 64 to be safe, but you better notify\n");
    eprintf("your System Administrator.\n");
    eprintf("This is not a fatal error, just a limit on the\n");
    eprintf("number of clients which can be connected.\n\n");
    rl.rlim_cur = 64;
  } else {
    // A process may raise its soft limit up to the hard limit without privileges, so this still
    // works after the switch to the owner.
    rl.rlim_cur = rl.rlim_max;
  }
  if (setrlimit(RLIMIT_NOFILE, &rl) != 0) {
    eprintf("Error setting the current file descriptor limits.\n");
    eprintf("I'll use whatever the system allows to be safe,\n");
    eprintf("but you better notify your System Administrator.\n");
    eprintf("This is not a fatal error, just a limit on the\n");
    eprintf("number of clients which can be connected.\n\n");
  }
}

// License.conf: the first word of a line, upper-cased, names a setting.
void process_lm_conf()
{
  // A missing or unreadable License.conf is no error: the settings stay as the defaults and the
  // command line left them.
  std::string path = std::string(qn_license_dir()) + "/License.conf";
  FILE *fp = qn_fopen(path.c_str(), "r", QN_MODE_LOCAL);
  if (fp == nullptr)
    return;
  char line[128];
  while (qn_fgets(line, sizeof line, fp, QN_MODE_LOCAL) != nullptr) {
    if (line[0] == '#')
      continue;
    std::string word;
    // The word ends at the first blank and the rest of the line is ignored, so "autologin yes"
    // becomes AUTOLOGIN and switches autologin on. A line that starts with a blank gives an empty
    // word and sets nothing.
    for (const char *p = line; *p != '\0' && !isspace(static_cast<unsigned char>(*p)); p++)
      word += static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    if (word == "DEBUG")
      set_debug(1);
    else if (word == "AUTOLOGIN")
      set_autologin(1);
    else if (word == "LOCAL_PASSWORD_FILE")
      set_password_mode(USE_LOCAL_PASSWORD_FILE);
    else if (word == "LOCAL_AND_QUARN_PASSWORD_FILES")
      set_password_mode(USE_BOTH_PASSWORD_FILES);
  }
  qn_fclose(fp, QN_MODE_LOCAL);
}

void password_options(int argc, char **argv)
{
  // Because set_password_mode never lowers the mode, the order of these options does not matter,
  // nor does it matter that License.conf is read afterwards.
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-p") == 0)
      set_password_mode(USE_LOCAL_PASSWORD_FILE);
    else if (strcmp(argv[i], "-P") == 0)
      set_password_mode(USE_BOTH_PASSWORD_FILES);
  }
}

void resolve_host()
{
  // An alternative host name, when in use, replaces the machine's own for the lookup. Without a
  // usable address the program ends here, before sockets are opened or a status file is written.
  const char *name = gnUsingAltHostname ? gpAltHostname : This_hostname;
  struct hostent *entry = getNetworkHostInfo(name);
  if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr) {
    eprintf("qn_server main(): Error - getNetworkHostInfo() failed for: [%s]\n", This_hostname);
    exit(LM_EXIT_FAILURE);
  }
  in_addr addr;
  memcpy(&addr, entry->h_addr_list[0], sizeof addr);
  // inet_ntoa returns a static buffer that its next call overwrites, so the text is copied.
  This_host_ipaddr = qn_strdup(inet_ntoa(addr));
  if (gnUsingAltLmServerIpAddrs) {
    std::string list = gpAltLmServerIpAddrs;
    free(This_host_ipaddr);
    This_host_ipaddr = qn_strdup(list.substr(0, list.find(',')).c_str());
    set_alt_host_ip_addrs(gpAltLmServerIpAddrs);
  }
}

// The addresses the status file publishes, as a comma list.
std::string announced_addresses()
{
  // Leaves the address list allocated; write_status_file frees it when the file's text is done.
  // main passes this function's result to init_sockets as well, so the addresses served and the
  // addresses published come from the same source.
  get_ip_addresses(gnUsingAltHostname ? gpAltHostname : nullptr);
  std::string list;
  for (ip_list_t *ip = ip_address_list(); ip != nullptr; ip = ip->next) {
    if (!list.empty())
      list += ",";
    list += ip->ip;
  }
  return list;
}

// Written beside its final name and renamed, so that a reader never sees
// half a file.
void write_status_file()
{
  snprintf(Tag_filename, sizeof Tag_filename, "%s/%s", qn_license_dir(), QN_LM_STATUS_FILE);
  // The previous file goes first, so clients do not read old addresses while the new one is
  // prepared; until the rename they find no status file at all.
  qn_remove(Tag_filename, QN_MODE_LOCAL);
  // The temporary file lies in the same directory because rename replaces a name in one step only
  // within one file system. The process id keeps two starting programs from sharing the name.
  std::string temp = std::string(Tag_filename) + ".tmp." + std::to_string(getpid());
  FILE *fp = qn_fopen(temp.c_str(), "w", QN_MODE_LOCAL);
  if (fp == nullptr) {
    eprintf("%s: Unable to open '%s'\n", My_name, Tag_filename);
    eprintf("Sorry... nobody is getting served this time.\n\n");
    Tag_filename[0] = '\0';
    exit(LM_EXIT_FAILURE);
  }
  Published_ips = announced_addresses();
  qn_fprintf(QN_MODE_LOCAL, fp, "LICENSE_HOST_IP:\t%s\n", Published_ips.c_str());
  qn_fprintf(QN_MODE_LOCAL, fp, "LICENSE_HOSTNAME:\t%s\n", This_hostname);
  qn_fprintf(QN_MODE_LOCAL, fp, "QUARN_PORT_NUMBER:\t%d\n", LM_port);
  qn_fprintf(QN_MODE_LOCAL, fp, "#\n# Invoked %s\n#\n", qn_timestring(-1));
  free_ip_addresses();
  // fflush hands the buffered text to the system and fsync puts it on disk; both must succeed
  // before the rename makes the file visible.
  bool written = fflush(fp) == 0 && fsync(fileno(fp)) == 0;
  // qn_fclose stands on the left of && so that the file is closed even when writing has already
  // failed.
  written = qn_fclose(fp, QN_MODE_LOCAL) == 0 && written;
  if (!written || rename(temp.c_str(), Tag_filename) != 0) {
    eprintf("%s: Unable to write '%s'\n", My_name, Tag_filename);
    eprintf("Sorry... nobody is getting served this time.\n\n");
    remove(temp.c_str());
    Tag_filename[0] = '\0';
    exit(LM_EXIT_FAILURE);
  }
}

// The installation key, made at the first start. A key that cannot be read
// is an operator's error: nothing is served until it is mended.
void installation_key()
{
  std::string path, why;
  bool made = false;
  if (lm_installation_key(&path, &made, &why) != 0) {
    // Chooses the verb for the message: a key made just now or already present could not be read,
    // otherwise it could not be made.
    const bool there = made || access(path.c_str(), F_OK) == 0;
    eprintf("Cannot %s the installation key %s: %s\n", there ? "read" : "make", path.c_str(), why.c_str());
    // The status file is already published, but cleanup is not yet registered with atexit, so this
    // failure must withdraw the file itself.
    remove(Tag_filename);
    Tag_filename[0] = '\0';
    exit(LM_EXIT_FAILURE);
  }
  if (made)
    eprintf("%s: made the installation key %s\n", My_name, path.c_str());
}

} // namespace

int main(int argc, char **argv)
{
  set_debug(0);
  const char *license_dir = getenv("QUARN_LICENSE_DIR");
  verify_SUID_SGID(argc > 0 ? argv[0] : nullptr);
  open_log_option(argc, argv);
  check_ownership(argv[0], license_dir);

  platform_test();
  tmpdir_control();
  set_server_status_flag();
  // Masks group and other write permission, so a file requested with mode 0666 is created as 0644.
  if (getenv("QUARN_SERVER_NO_UMASK") == nullptr)
    umask(022);

  if (getenv("QUARN_TMP") == nullptr)
    setenv("QUARN_TMP", "/tmp", 1);
  const char *tmp = getenv("QUARN_TMP");
  if (!dir_writeable(tmp)) {
    eprintf("\nSorry, the tmp directory %s is not writeable.\n\n", tmp);
    exit(LM_EXIT_FAILURE);
  }
  // Relative paths resolve in the temporary directory from here on. verify_SUID_SGID has to run
  // earlier, since argv[0] may be relative to the directory the program was started in.
  if (chdir(tmp) != 0) {
    eprintf("Unable to change directory to %s\n", tmp);
    exit(-1);
  }
  raise_file_limit();

  cprintf("\n%s startup in progress.  One moment please...\n", argv[0]);
  init_exceptions(Lm_program);
  set_debug(0);
  catch_debug_signals();

  // The login manager serves no universe. The directory preparation wants
  // a value, so it sees a placeholder; programs started later see none.
  setenv("QUARN_UNIVERSE_DIR", "/", 1);
  int ret = init_params(argc, argv);
  if (ret != 0)
    qn_error_out(ret, My_name);
  setenv("QUARN_UNIVERSE_DIR", "", 1);
  password_options(argc, argv);
  process_lm_conf();
  // Older password files are converted once; their results only report.
  upgrade_qn_passwd();
  upgrade_quarn_password_file();

  if (strcmp(My_name, Lm_program) != 0) {
    eprintf("The Quarn login manager must be run as '%s'.\n", Lm_program);
    eprintf("Running it under a different name [%s] is not allowed.\n", My_name);
    eprintf("%s exiting.\n", My_name);
    exit(LM_EXIT_FAILURE);
  }
  // The only accepted count is 1, this process itself. The test must precede write_status_file,
  // which would otherwise remove the status file of the login manager already running.
  if (num_lm(My_name) != 1) {
    eprintf("The Quarn login manager is already running on this machine.\n");
    eprintf("This process (%d) is exiting.\n", static_cast<int>(getpid()));
    exit(LM_EXIT_FAILURE);
  }
  // A select() descriptor set holds only descriptors below FD_SETSIZE, and using a higher one is
  // undefined. With the usual 1024, a limit of 65536 raised earlier is cut to 1024.
  if (Max_files_open > FD_SETSIZE)
    Max_files_open = FD_SETSIZE;

  resolve_host();
  // Clients reach the login manager on the addresses its status file
  // announces, nowhere else.
  ret = init_sockets(QN_WHO_LM, 0, announced_addresses().c_str());
  if (ret != 0)
    qn_error_out(ret, My_name);
  cprintf("\nRemote Clients are using %s\n", get_pwd_mode_txt(get_password_mode()));
  // Written only after init_sockets has succeeded, so a program that finds the file is not sent to
  // sockets that were never set up.
  write_status_file();
  installation_key();

  catch_gently();
  // Registered once the status file and the key are in place; the earlier failure paths tidy up
  // for themselves.
  atexit(cleanup);

  cprintf("\nQuarn Login Manager v5.4\n");
  cprintf("%s ready to serve!\n", My_name);
  // The arguments keep the working directory and the standard streams, so later messages still
  // come out. The parent leaves through _exit, which skips atexit handlers; cleanup therefore does
  // not delete the status file the child still needs. If the fork fails, serving goes on in the
  // foreground.
  if (daemon(1, 1) != 0)
    eperror("daemon");

  // Control stays here while clients are served; a return means the loop has failed, and its code
  // is passed on to qn_error_out.
  ret = serve_lm_clients();
  eprintf("%s: Apparently we've tired of serving clients.\n", My_name);
  eprintf("    serve clients returned a %d\n", ret);
  qn_error_out(ret, My_name);
}
