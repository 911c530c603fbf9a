// Test program for the start-up steps: directories, user identity and the
// work directory. Steps run in order, each printing what it got:
//   prep                qn_dir_prep; a failure ends through qn_error_out
//   get=NAME            prints NAME=<path> for a getter (attach:G,
//                       activity:G, objects:G take an issues group)
//   group=NAME          qn_set_group, prints its result
//   ids=UID:GID         runs on as that user and group (root only)
//   remote              client mode QN_MODE_REMOTE
//   determine           determine_quarn_user()
//   override=U:G        override_quarn_user(U, G)
//   setuser=U:G         set_quarn_user_env(U, G)
//   home  gfu=USER      quarn_local_home(), group_from_user(USER)
//   control             tmpdir_control()
//   tmp=PID:REMOTE      set_quarn_tmp (PID 0: own pid), prints path=<dir>
//   mode                prints the permission bits of the work directory
//                       and of its remote area ("none" when missing)
//   keep                leaves a file in the work directory
//   rmwork  recreate    removes the work directory; recreate_quarn_tmp()
//   forkexit            a forked child exits normally; prints whether the
//                       work directory is still there
//   env                 a shell prints its environment between "--- env"
//                       and "--- end"
//   sweep               remove_dead_work_dirs(1), prints swept=<count>
//   hold=FILE           prints "held", then waits until FILE exists
//   killself            ends the process with SIGKILL, as a kill -9 would
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_tmpdir.h"

namespace {

std::string Work_dir;

const char *getter(const std::string &name)
{
  size_t colon = name.find(':');
  std::string base = name.substr(0, colon);
  std::string group = colon == std::string::npos ? std::string() : name.substr(colon + 1);
  struct {
    const char *name;
    const char *(*fn)();
  } plain[] = {
    {"home", qn_home_dir},       {"universe", qn_universe_dir}, {"mapping", qn_mapping_file},
    {"license", qn_license_dir}, {"passwd", qn_passwd_file},    {"domain", qn_domain_dir},
    {"group", qn_group_dir},     {"archive", qn_archive_dir},   {"history", qn_history_dir},
    {"info", qn_info_dir},       {"tables", qn_table_dir},      {"latest", qn_latest_dir},
    {"glyphs", qn_glyph_dir},    {"groupname", qn_group_name},  {"latestname", qn_latest_name},
  };
  for (const auto &p : plain)
    if (base == p.name)
      return p.fn();
  if (base == "attach")
    return qn_attach_dir(group.c_str());
  if (base == "activity")
    return qn_activity_dir(group.c_str());
  if (base == "objects")
    return qn_objects_dir(group.c_str());
  return "(no such getter)";
}

void split(const std::string &a, std::string &left, std::string &right)
{
  size_t colon = a.find(':');
  left = a.substr(0, colon);
  right = colon == std::string::npos ? std::string() : a.substr(colon + 1);
}

bool is_dir(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

int main(int argc, char **argv)
{
  for (int i = 1; i < argc; i++) {
    std::string step = argv[i];
    size_t eq = step.find('=');
    std::string a = eq == std::string::npos ? std::string() : step.substr(eq + 1);
    std::string left, right;
    split(a, left, right);
    if (step == "prep") {
      int r = qn_dir_prep();
      cprintf("prep=%d\n", r);
      if (r != 0)
        qn_error_out(r, "qn_probe_startup: start-up check failed");
    } else if (step.rfind("get=", 0) == 0) {
      cprintf("%s=%s\n", a.c_str(), getter(a));
    } else if (step.rfind("group=", 0) == 0) {
      cprintf("set_group=%d\n", qn_set_group(a.c_str()));
    } else if (step.rfind("ids=", 0) == 0) {
      gid_t gid = static_cast<gid_t>(atol(right.c_str()));
      uid_t uid = static_cast<uid_t>(atol(left.c_str()));
      if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) {
        perror("qn_probe_startup: ids");
        return 5;
      }
    } else if (step == "remote") {
      set_client_mode(QN_MODE_REMOTE);
    } else if (step == "determine") {
      determine_quarn_user();
    } else if (step.rfind("override=", 0) == 0) {
      override_quarn_user(left.c_str(), right.c_str());
    } else if (step.rfind("setuser=", 0) == 0) {
      set_quarn_user_env(left.c_str(), right.c_str());
    } else if (step == "home") {
      cprintf("home=%s\n", quarn_local_home());
    } else if (step.rfind("gfu=", 0) == 0) {
      char *g = group_from_user(a.c_str());
      cprintf("gfu=%s\n", g);
      free(g);
    } else if (step == "control") {
      tmpdir_control();
    } else if (step.rfind("tmp=", 0) == 0) {
      int pid = atoi(left.c_str());
      Work_dir = set_quarn_tmp(pid != 0 ? pid : static_cast<int>(getpid()), atoi(right.c_str()));
      cprintf("path=%s\n", Work_dir.c_str());
    } else if (step == "mode") {
      struct stat st;
      if (stat(Work_dir.c_str(), &st) == 0)
        cprintf("mode=%o\n", static_cast<unsigned>(st.st_mode & 07777));
      if (stat((Work_dir + "/QN_REMOTE").c_str(), &st) == 0)
        cprintf("remote_area=%o\n", static_cast<unsigned>(st.st_mode & 07777));
      else
        cprintf("remote_area=none\n");
    } else if (step == "keep") {
      FILE *f = fopen((Work_dir + "/left.txt").c_str(), "w");
      if (f != nullptr)
        fclose(f);
    } else if (step == "rmwork") {
      cprintf("rmwork=%d\n", rmdir(Work_dir.c_str()));
    } else if (step == "recreate") {
      cprintf("recreate=%d\n", recreate_quarn_tmp());
    } else if (step == "forkexit") {
      pid_t child = fork();
      if (child == 0)
        exit(0);
      int st;
      waitpid(child, &st, 0);
      cprintf("after_child_exit=%s\n", is_dir(Work_dir) ? "present" : "gone");
    } else if (step == "sweep") {
      cprintf("swept=%d\n", remove_dead_work_dirs(1));
    } else if (step.rfind("hold=", 0) == 0) {
      cprintf("held\n");
      struct stat st;
      while (stat(a.c_str(), &st) != 0)
        usleep(10000);
    } else if (step == "killself") {
      raise(SIGKILL);
    } else if (step == "env") {
      cprintf("--- env\n");
      int r = system("env");
      cprintf("--- end %d\n", r);
    } else {
      fprintf(stderr, "qn_probe_startup: unknown step '%s'\n", step.c_str());
      return 2;
    }
  }
  return 0;
}
