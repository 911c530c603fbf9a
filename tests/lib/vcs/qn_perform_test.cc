// The operation sequences and the borrowing functions against the real
// server and its real daemons on a CSSC store: scripts and their arguments,
// the backup copies, the refusals before anything is sent, the mail after
// an increment, and scrambling switched off between two commands.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "client_server.h"
#include "command_log.h"
#include "peer_listen.h"
#include "qn_connect.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_perform.h"
#include "qn_session.h"
#include "server_rig.h"
#include "vcs_steps.h"
#include "vcsd_borrow.h"

using namespace qntest;

namespace {

int mode_of(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

class Sequences : public ::testing::Test {
 protected:
  void SetUp() override
  {
    rig_.group("G");
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
    ASSERT_TRUE(rig_.start_lm()) << rig_.lm().err();
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    setenv("QUARN_UNIVERSE_DIR", rig_.universe.c_str(), 1);
    setenv("QUARN_HOME", rig_.u.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", rig_.u.license.c_str(), 1);
    setenv("QUARN_TMP", rig_.u.tmp.c_str(), 1);
    ASSERT_EQ(qn_dir_prep(), 0);
    ASSERT_EQ(qn_set_group("G"), 0);
    ASSERT_EQ(join_server(rig_), "");
    create_log_file();
    // Scripts write what they were given here.
    record_ = rig_.u.root() + "/record";
    script_ = rig_.u.root() + "/script.sh";
    write_file(script_,
               "#!/bin/sh\nprintf '%s\\n' \"$QUARN_ACTION\" >> \"$RECORD\"\n"
               "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$RECORD\"; done\nexit ${SCRIPT_EXIT:-0}\n",
               0755);
    setenv("RECORD", record_.c_str(), 1);
    unsetenv("SCRIPT_EXIT");
  }
  void TearDown() override
  {
    if (sock_ > 0)
      vcs_daemon_disconnect(sock_);
    unlink(log_filename());
    leave_server();
  }
  std::string log() { return read_file(log_filename()); }
  std::string take_record()
  {
    std::string r = file_exists(record_) ? read_file(record_) : "";
    unlink(record_.c_str());
    return r;
  }
  // The text of a version, fetched into a scratch file.
  std::string version(const std::string &item, const std::string &rev = "")
  {
    const std::string dest = rig_.u.root() + "/fetched/" + item;
    if (perform_get(sock_, 0, item.c_str(), dest.c_str(), rev.c_str(), 0, 0, 0, 0, "") != 0)
      return "<failed>";
    std::string text = read_file(dest);
    unlink(dest.c_str());
    return text;
  }

  ServerRig rig_;
  int sock_ = 0;
  std::string record_;
  std::string script_;
};

// The introduction and check-in scripts get QUARN_ACTION and their
// arguments as single words; the introduced source is stored and kept (its
// caller removes it once the server has recorded the item), the checked-in
// one removed, and the "..." copy beside each keeps its text with the
// source's own mode.
TEST_F(Sequences, IntroduceAndCheckInWithScripts)
{
  sock_ = vcs_daemon_connect();
  ASSERT_GT(sock_, 0);
  const std::string dir = rig_.u.root() + "/my dir 'q' $HOME";
  write_file(dir + "/b.c", "first\n", 0640);
  ASSERT_EQ(perform_intro(sock_, 0, "b.c", "src", dir.c_str(), 0, 1, script_.c_str()), 0) << log();
  EXPECT_EQ(take_record(), "INTRODUCE_BEFORE\n[src/b.c]\n[1.1]\n[" + dir + "/b.c]\n[1]\n[0]\n");
  EXPECT_EQ(getenv("QUARN_ATTR_FILE"), rig_.u.tmp + "/Quarn_intro_attr." + std::to_string(getpid()));
  EXPECT_EQ(read_file(dir + "/b.c"), "first\n");
  EXPECT_EQ(read_file(dir + "/...b.c"), "first\n");
  EXPECT_EQ(mode_of(dir + "/...b.c"), 0640);
  EXPECT_EQ(version("src/b.c"), "first\n");

  const std::string work = dir + "/co/b.c";
  ASSERT_EQ(perform_edit(sock_, 0, "src/b.c", work.c_str(), "1.1", 0, 0100, script_.c_str()), 0) << log();
  EXPECT_EQ(take_record(), "CHECKOUT_BEFORE\n[src/b.c]\n[1.1]\n[" + work + "]\n");
  EXPECT_EQ(mode_of(work) & 0100, 0100);
  write_file(work, "second\n", 0600);
  ASSERT_EQ(perform_delta(sock_, 0, "src/b.c", work.c_str(), "1.1", 0, "", script_.c_str()), 0) << log();
  EXPECT_EQ(take_record(), "CHECKIN_BEFORE\n[src/b.c]\n[1.1]\n[" + work + "]\n[0]\n");
  EXPECT_FALSE(file_exists(work));
  EXPECT_EQ(mode_of(dir + "/co/...b.c"), 0600);
  EXPECT_NE(log().find("NO COMMENT SUPPLIED"), std::string::npos) << log();
  EXPECT_EQ(version("src/b.c"), "second\n");

  // A failing script cancels before anything is sent.
  setenv("SCRIPT_EXIT", "7", 1);
  const std::string dest = rig_.u.root() + "/ro/b.c";
  EXPECT_EQ(perform_get(sock_, 0, "src/b.c", dest.c_str(), "1.2", 0, 0, 0, 0, script_.c_str()), 7);
  EXPECT_EQ(take_record(), "READONLY_BEFORE\n[src/b.c]\n[1.2]\n[" + dest + "]\n");
  EXPECT_FALSE(file_exists(dest));
  EXPECT_EQ(perform_unedit(0, "src/b.c", "1.2", script_.c_str()), 7);
  EXPECT_EQ(take_record(), "UNCHECKOUT_BEFORE\n[src/b.c]\n[1.2]\n[0]\n");
  EXPECT_EQ(perform_unedit(0, "src/b.c", "1.2", ""), 0);
  EXPECT_EQ(take_record(), "");
  unsetenv("SCRIPT_EXIT");
  // The connection is still in step.
  EXPECT_EQ(version("src/b.c", "1.1"), "first\n");
}

// The "..." copy a check-in or introduction makes beside its source, in the
// client's own process: an older copy (even a link) is replaced, the text is
// whole past one buffer and the mode is the source's own, whatever the umask;
// a copy that cannot be made is the step's failure, with its reason in the
// command log and nothing of a cut copy left.
TEST(BackupCopy, ReplacesOldCopyAndFailsWithItsReason)
{
  TempDir dir("qnbackup");
  setenv("QUARN_TMP", dir.path().c_str(), 1);
  create_log_file();
  const std::string src = dir.file("my 'src'.c");
  const std::string backup = dir.file("...my 'src'.c");
  std::string text;
  for (int i = 0; text.size() < 300000; i++)
    text += "line " + std::to_string(i) + "\n";
  write_file(src, text, 0751);
  write_file(dir.file("elsewhere"), "keep\n");
  ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), backup.c_str()), 0);
  const mode_t old_mask = umask(077);
  EXPECT_EQ(vcs_backup_copy_here(src), 0) << read_file(log_filename());
  umask(old_mask);
  EXPECT_EQ(read_file(backup), text);
  EXPECT_EQ(mode_of(backup), 0751);
  EXPECT_EQ(read_file(dir.file("elsewhere")), "keep\n");
  write_file(src, "second\n", 0600);
  EXPECT_EQ(vcs_backup_copy_here(src), 0);
  EXPECT_EQ(read_file(backup), "second\n");
  EXPECT_EQ(mode_of(backup), 0600);

  struct Row {
    const char *name;
    std::string src;
    std::string reason;
  };
  ASSERT_EQ(mkdir(dir.file("...held.c").c_str(), 0755), 0);
  write_file(dir.file("...held.c/inside"), "x\n");
  write_file(dir.file("held.c"), "held\n");
  ASSERT_EQ(mkdir(dir.file("folder.c").c_str(), 0755), 0);
  const Row rows[] = {
      {"missing source", dir.file("gone.c"), "cannot open " + dir.file("gone.c") + ": No such file or directory"},
      {"backup name held by a folder", dir.file("held.c"), "cannot remove " + dir.file("...held.c") + ": "},
      {"source is a folder", dir.file("folder.c"), "cannot copy " + dir.file("folder.c") + ": Is a directory"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    unlink(log_filename());
    create_log_file();
    EXPECT_EQ(vcs_backup_copy_here(row.src), 1);
    const std::string log = read_file(log_filename());
    EXPECT_NE(log.find("Backup copy of " + row.src + ": " + row.reason), std::string::npos) << log;
  }
  EXPECT_FALSE(file_exists(dir.file("...gone.c")));
  EXPECT_FALSE(file_exists(dir.file("...folder.c")));
  EXPECT_EQ(read_file(dir.file("...held.c/inside")), "x\n");
  EXPECT_EQ(read_file(dir.file("held.c")), "held\n");
  unlink(log_filename());
}

// Without a daemon every sequence says so in the log; texts longer than
// their record field are refused, never cut.
TEST_F(Sequences, RefusedBeforeSending)
{
  const std::string dest = rig_.u.root() + "/x";
  struct Row {
    const char *fn;
    int result;
  };
  const Row rows[] = {
      {"perform_get", perform_get(0, 0, "a", dest.c_str(), "", 0, 0, 0, 0, "")},
      {"perform_edit", perform_edit(0, 0, "a", dest.c_str(), "", 0, 0, "")},
      {"perform_delta", perform_delta(0, 0, "a", dest.c_str(), "1.1", 0, "", "")},
      {"perform_intro", perform_intro(0, 0, "a", "", dest.c_str(), 0, 0, "")},
      {"perform_branch", perform_branch(0, 0, "a", "", "1.1", 0, "t", "")},
      {"perform_bump", perform_bump(0, 0, "a", "1.1", "", 0, "t", "")},
      {"perform_dup_thread", perform_dup_thread(0, 0, "a", "G", "1.1", "b", "")},
      {"perform_increment", perform_increment(0, 0, "a", "", dest.c_str())},
      {"perform_thread_delta", perform_thread_delta(0, 0, "a", "1.1", "c", "")},
      {"perform_new_thread", perform_new_thread(0, 0, dest.c_str(), "a", "")},
  };
  const std::string text = log();
  for (const Row &row : rows) {
    SCOPED_TRACE(row.fn);
    EXPECT_EQ(row.result, 1);
    EXPECT_NE(text.find(std::string("'") + row.fn + "(): No Vcs Daemon Connection'"), std::string::npos) << text;
  }

  sock_ = vcs_daemon_connect();
  ASSERT_GT(sock_, 0);
  const std::string long_name(1025, 'n');
  const std::string long_title(257, 't');
  const std::string long_rev(21, '1');
  testing::internal::CaptureStderr();
  EXPECT_EQ(perform_get(sock_, 0, long_name.c_str(), dest.c_str(), "", 0, 0, 0, 0, ""), 1);
  EXPECT_EQ(perform_branch(sock_, 0, "a.c", "", "1.1", 0, long_title.c_str(), ""), 1);
  EXPECT_EQ(perform_bump(sock_, 0, "a.c", long_rev.c_str(), "", 0, "t", ""), 1);
  const std::string long_group(65, 'g');
  ASSERT_EQ(qn_set_group(long_group.c_str()), 0);
  EXPECT_EQ(perform_new_thread(sock_, 0, dest.c_str(), "a.c", ""), 1);
  ASSERT_EQ(qn_set_group("G"), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("perform_new_thread(): group longer than 64 characters\n"), std::string::npos) << err;
  EXPECT_NE(err.find("perform_get(): item path longer than 1024 characters\n"), std::string::npos) << err;
  EXPECT_NE(err.find("perform_branch(): title longer than 256 characters\n"), std::string::npos) << err;
  EXPECT_NE(err.find("perform_bump(): version longer than 20 characters\n"), std::string::npos) << err;
  // A file to send that is not there is found before the header leaves.
  EXPECT_NE(perform_thread_delta(sock_, 0, "gone.c", "", "c", ""), 0);
  EXPECT_NE(log().find("File stat error - " + rig_.u.tmp + "/gone.c"), std::string::npos) << log();
  // Nothing went out: the connection serves the next command in step.
  write_file(rig_.u.root() + "/in/a.c", "a\n");
  EXPECT_EQ(perform_intro(sock_, 0, "a.c", "", (rig_.u.root() + "/in").c_str(), 0, 0, ""), 0) << log();
  EXPECT_EQ(version("a.c"), "a\n");
}

// The increment's mail command runs only with an address, with the new
// version.
TEST_F(Sequences, IncrementMailsOnlyWithAnAddress)
{
  const std::string bin_dir = rig_.u.root() + "/bin";
  write_file(bin_dir + "/qn_issue_mod_mail",
             "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$RECORD\"; done\n", 0755);
  setenv("PATH", (bin_dir + ":" + getenv("PATH")).c_str(), 1);
  sock_ = vcs_daemon_connect();
  ASSERT_GT(sock_, 0);
  const std::string in = rig_.u.root() + "/in";
  write_file(in + "/i.txt", "v1\n");
  ASSERT_EQ(perform_intro(sock_, 0, "i.txt", "", in.c_str(), 0, 0, ""), 0) << log();

  write_file(in + "/next", "v2\n");
  ASSERT_EQ(perform_increment(sock_, 0, "i.txt", "", (in + "/next").c_str()), 0) << log();
  EXPECT_EQ(take_record(), "");
  write_file(in + "/next", "v3\n");
  ASSERT_EQ(perform_increment(sock_, 0, "i.txt", "who@example.org", (in + "/next").c_str()), 0) << log();
  EXPECT_EQ(take_record(), "[i.txt]\n[who@example.org]\n[1.3]\n[" + std::to_string(getpid()) + "]\n");
  EXPECT_EQ(version("i.txt"), "v3\n");

  // A failed increment sends no mail.
  EXPECT_NE(perform_increment(sock_, 0, "none.txt", "who@example.org", (in + "/next").c_str()), 0);
  EXPECT_EQ(take_record(), "");
}

// A duplicate sends two scrambled commands on one connection; each header
// goes plain, so scrambling is off again before the second one.
TEST_F(Sequences, DuplicateSwitchesScramblingOffBetweenCommands)
{
  int port = 0;
  char *ip = nullptr;
  ASSERT_EQ(qn_request_vcs_daemon(&port, &ip), 0);
  free(ip);
  ASSERT_GT(port, 0);

  // A relay between this process and the daemon, recording what we send.
  const std::string capture = rig_.u.root() + "/capture";
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
  pid_t relay = fork();
  if (relay == 0) {
    int in = accept(listener, nullptr, nullptr);
    int out = connect_loopback(port);
    FILE *rec = fopen(capture.c_str(), "wb");
    if (in < 0 || out < 0 || rec == nullptr)
      _exit(1);
    pollfd p[2] = {{in, POLLIN, 0}, {out, POLLIN, 0}};
    char buf[65536];
    while (poll(p, 2, 30000) > 0) {
      for (int i = 0; i < 2; i++) {
        if ((p[i].revents & (POLLIN | POLLHUP)) == 0)
          continue;
        ssize_t n = read(p[i].fd, buf, sizeof buf);
        if (n <= 0) {
          fclose(rec);
          _exit(0);
        }
        if (i == 0) {
          fwrite(buf, 1, static_cast<size_t>(n), rec);
          fflush(rec);
        }
        if (write(i == 0 ? out : in, buf, static_cast<size_t>(n)) != n)
          _exit(1);
      }
    }
    _exit(0);
  }
  close(listener);
  ASSERT_GT(relay, 0);
  sock_ = connect_vcs_daemon("127.0.0.1", ntohs(a.sin_port));
  ASSERT_GT(sock_, 0);

  const std::string in = rig_.u.root() + "/in";
  write_file(in + "/t.c", "thread text\n");
  ASSERT_EQ(perform_intro(sock_, 0, "t.c", "", in.c_str(), 0, 0, ""), 0) << log();
  ASSERT_EQ(perform_dup_thread(sock_, 1, "t.c", "G", "1.1", "t2.c", script_.c_str()), 0) << log();
  EXPECT_EQ(take_record(), "DUP_BEFORE\n[t.c]\n[1.1]\n");
  EXPECT_FALSE(file_exists(rig_.u.tmp + "/t2.c"));
  EXPECT_EQ(version("t2.c"), "thread text\n");

  vcs_daemon_disconnect(sock_);
  sock_ = 0;
  int status = 0;
  ASSERT_EQ(waitpid(relay, &status, 0), relay);
  const std::string sent = read_file(capture);
  unsigned char header[REQUEST_WIRE_SIZE];
  const request_t dup_header{VCS_COMMAND, 1, 0, 0};
  encode_request(&dup_header, header);
  const std::string scrambled_header(reinterpret_cast<char *>(header), sizeof header);
  size_t count = 0;
  for (size_t at = sent.find(scrambled_header); at != std::string::npos; at = sent.find(scrambled_header, at + 1))
    count++;
  EXPECT_EQ(count, 2u);
}

} // namespace

namespace {

// A remote command answers its status and log; a notice it leaves comes
// back as this process's notice file for that status. The connection then
// serves a version command in step.
TEST_F(Sequences, RemoteCommandAndNotice)
{
  sock_ = vcs_daemon_connect();
  ASSERT_GT(sock_, 0);
  const std::string notice = rig_.u.tmp + "/Quarn_notice." + std::to_string(getpid()) + ".";
  char *log_text = nullptr;
  EXPECT_EQ(exec_remote_cmd(sock_, "echo hello; exit 0", "tester", "G", &log_text), 0);
  ASSERT_NE(log_text, nullptr);
  EXPECT_NE(std::string(log_text).find("hello"), std::string::npos) << log_text;
  free(log_text);
  EXPECT_FALSE(file_exists(notice + "0"));

  EXPECT_EQ(exec_remote_cmd(sock_, "echo 'read me' > Quarn_notice.$QUARN_PID.5; echo partial; exit 5", "tester", "G",
                            &log_text),
            5);
  ASSERT_NE(log_text, nullptr);
  EXPECT_NE(std::string(log_text).find("partial"), std::string::npos) << log_text;
  free(log_text);
  EXPECT_EQ(read_file(notice + "5"), "read me\n");
  unlink((notice + "5").c_str());

  const std::string in = rig_.u.root() + "/in";
  write_file(in + "/r.c", "r\n");
  EXPECT_EQ(perform_intro(sock_, 0, "r.c", "", in.c_str(), 0, 0, ""), 0) << log();
  EXPECT_EQ(version("r.c"), "r\n");
}

} // namespace

namespace {

// A daemon that reads one command and then answers only part of it: the
// failing step is named under qn_perform and its transfer code returned.
TEST(SequenceFailures, DaemonClosesMidAnswer)
{
  TempDir dir("qnperf");
  TempUniverse u;
  setenv("QUARN_UNIVERSE_DIR", u.universe.c_str(), 1);
  setenv("QUARN_HOME", u.home.c_str(), 1);
  setenv("QUARN_LICENSE_DIR", u.license.c_str(), 1);
  setenv("QUARN_TMP", dir.path().c_str(), 1);
  ASSERT_EQ(qn_dir_prep(), 0);
  ASSERT_EQ(qn_set_group("G"), 0);
  create_log_file();
  struct Row {
    const char *name;
    int answer;  // 0 nothing, 1 the status, 2 the status and a file size
    bool get;
    const char *step;
  };
  const Row rows[] = {
      {"no status", 0, false, "CHECK_RET in qn_perform, line "},
      {"no log", 1, false, "qn_recv_string, error receiving log file"},
      {"no file", 2, true, "qn_recv_string, error receiving log file"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    int listener = peer_listen(0);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
    pid_t peer = fork();
    if (peer == 0) {
      int s = accept(listener, nullptr, nullptr);
      request_t h;
      vcs_request_t r;
      if (s < 0 || recv_request(s, &h) != 0 || recv_vcs_request(s, &r) != 0)
        _exit(1);
      if (row.answer >= 1)
        qn_send_num(s, NUMERIC_RESPONSE, 0);
      if (row.answer >= 2)
        qn_send_num(s, NUMERIC_RESPONSE, 100);
      shutdown(s, SHUT_RDWR);
      close(s);
      _exit(0);
    }
    close(listener);
    int sock = connect_vcs_daemon("127.0.0.1", ntohs(a.sin_port));
    ASSERT_GT(sock, 0);
    testing::internal::CaptureStderr();
    const std::string dest = dir.file("out/x.c");
    int r = row.get ? perform_get(sock, 0, "x.c", dest.c_str(), "1.1", 0, 0, 0, 0, "")
                    : perform_branch(sock, 0, "x.c", "", "1.1", 0, "t", "");
    const std::string err = testing::internal::GetCapturedStderr();
    close(sock);
    int status = 0;
    waitpid(peer, &status, 0);
    EXPECT_GE(r, QN_SEND_FAILED);
    EXPECT_LE(r, QN_WAIT_LIMIT_PASSED);
    EXPECT_NE(err.find(row.step), std::string::npos) << err;
    EXPECT_NE(err.find("CHECK_RET in qn_perform, line "), std::string::npos) << err;
    EXPECT_FALSE(file_exists(dest));
  }
  unlink(log_filename());
}

} // namespace
