// The files quarn_d writes and reads for its tool: the three reports in
// files the tool names, made owner-only in the daemon's work directory and
// never through a link or elsewhere; GET_FILE, which serves what the
// central server serves and the daemon's own reports; and the mail of
// ADMIN_EMAIL_SYSLOG through the site's qn_mail_comments.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "admin_install.h"
#include "client_server.h"
#include "tool_rig.h"

using namespace admintest;

namespace {

int mode_of(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

std::string get_file(ToolRig &tool, const char *path)
{
  if (tool.send_request(GET_FILE) != 0 || tool.send_text(path) != 0)
    return "<failed>";
  return tool.text_answer();
}

bool starts_with(const std::string &text, const std::string &head)
{
  return text.compare(0, head.size(), head) == 0;
}

} // namespace

// Each report in a file of the daemon's work directory: answered 1, the
// file owner-only, fetched whole by GET_FILE.
TEST(QuarnDReports, ReportsIntoFilesTheToolNames)
{
  AdminSession s;
  ASSERT_EQ(s.start(nullptr), "");
  WireClient issues;
  ASSERT_TRUE(issues.open(s.rig.server_port()));
  ASSERT_GT(issues.identify(identity("Issues", 4711, "carol")), 0);
  const std::string tmp = s.rig.u.tmp;
  struct row_t {
    int code;
    const char *file;
    const char *holds;
  };
  const row_t rows[] = {
      {QUARN_VERSION_REQ, "version.txt", "Quarn v5.4"},
      {QUARN_LM_INFO_REQ, "info.txt", "These are the Client Connections(may still show automatically disconnected "
                                      "clients): \n------------\n"},
      {QUARN_DB_WHO, "who.txt", "carol    is running Issues   on machine testhost."},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.file);
    // The client's notice may come after the first report.
    ASSERT_TRUE(wait_until([&] {
      return s.tool.ask_with(row.code, {row.file}) == 1 &&
             read_file(tmp + "/" + row.file).find(row.holds) != std::string::npos;
    })) << read_file(tmp + "/" + row.file);
    EXPECT_EQ(mode_of(tmp + "/" + row.file), 0600);
    EXPECT_EQ(get_file(s.tool, row.file), read_file(tmp + "/" + row.file));
    EXPECT_EQ(get_file(s.tool, (tmp + "/" + row.file).c_str()), read_file(tmp + "/" + row.file));
  }
  EXPECT_TRUE(starts_with(read_file(tmp + "/version.txt"), "Quarn v5.4")) << read_file(tmp + "/version.txt");
  EXPECT_NE(read_file(tmp + "/info.txt").find("\nDatabase '" + s.rig.universe + "',\n"), std::string::npos)
      << read_file(tmp + "/info.txt");
  EXPECT_TRUE(starts_with(read_file(tmp + "/who.txt"), "Connections: \n\n")) << read_file(tmp + "/who.txt");

  // A report file of the daemon's own is written anew.
  write_file(tmp + "/version.txt", std::string(5000, 'x'), 0644);
  EXPECT_EQ(s.tool.ask_with(QUARN_VERSION_REQ, {"version.txt"}), 1);
  EXPECT_TRUE(starts_with(read_file(tmp + "/version.txt"), "Quarn v5.4"));
  EXPECT_EQ(read_file(tmp + "/version.txt").find('x'), std::string::npos);
  EXPECT_EQ(mode_of(tmp + "/version.txt"), 0600);
  expect_clean(s.tool.daemon());
}

// A report file that may not be written: answered 0, nothing written
// anywhere, and the daemon serves on.
TEST(QuarnDReports, ReportFilesThatCannotBeOpened)
{
  AdminSession s;
  ASSERT_EQ(s.start(nullptr, false), "");
  const std::string tmp = s.rig.u.tmp;
  TempDir outside;
  write_file(outside.file("kept"), "kept\n");
  ASSERT_EQ(symlink(outside.file("kept").c_str(), (tmp + "/link").c_str()), 0);
  ASSERT_EQ(symlink(outside.file("made").c_str(), (tmp + "/dangling").c_str()), 0);
  make_dirs(tmp + "/sub");
  ASSERT_EQ(symlink(outside.path().c_str(), (tmp + "/sub/out").c_str()), 0);
  ASSERT_EQ(mkfifo((tmp + "/fifo").c_str(), 0600), 0);
  write_file(tmp + "/others", "theirs\n");
  uid_t uid;
  gid_t gid;
  const bool as_root = other_account(&uid, &gid);
  if (as_root)
    ASSERT_EQ(chown((tmp + "/others").c_str(), uid, gid), 0);
  const std::string in_universe = s.rig.universe + "/report.txt";
  const std::string escaped = tmp + "/../report.txt";
  struct row_t {
    const char *name;
    std::string path;
    bool null_path;
  };
  const row_t rows[] = {
      {"a link to a file", tmp + "/link", false},
      {"a link to nothing", tmp + "/dangling", false},
      {"through a linked directory", tmp + "/sub/out/made", false},
      {"a FIFO", tmp + "/fifo", false},
      {"in the universe", in_universe, false},
      {"out of the work directory by ..", escaped, false},
      {"in /etc", "/etc/quarn_d_report.txt", false},
      {"no path", "", true},
  };
  for (int code : {QUARN_VERSION_REQ, QUARN_LM_INFO_REQ, QUARN_DB_WHO})
    for (const row_t &row : rows) {
      SCOPED_TRACE(std::string(row.name) + " " + std::to_string(code));
      EXPECT_EQ(s.tool.ask_with(code, {row.null_path ? nullptr : row.path.c_str()}), 0);
    }
  if (as_root)
    EXPECT_EQ(s.tool.ask_with(QUARN_VERSION_REQ, {(tmp + "/others").c_str()}), 0);
  EXPECT_EQ(read_file(outside.file("kept")), "kept\n");
  EXPECT_FALSE(file_exists(outside.file("made")));
  EXPECT_FALSE(file_exists(in_universe));
  EXPECT_FALSE(file_exists(escaped));
  EXPECT_FALSE(file_exists("/etc/quarn_d_report.txt"));
  EXPECT_EQ(read_file(tmp + "/others"), "theirs\n");
  EXPECT_NE(s.tool.daemon().err().find("cannot be opened"), std::string::npos) << s.tool.daemon().err();
  EXPECT_EQ(s.tool.ask(QUARN_DB_STATUS_REQ), -2);
  expect_clean(s.tool.daemon());
}

// GET_FILE: a file of the universe or the installation, or a report of the
// daemon's; never the login manager's, nothing else and nothing through a
// link out of those.
TEST(QuarnDReports, GetFileServesWhatTheServerServes)
{
  AdminSession s;
  ASSERT_EQ(s.start(nullptr, false), "");
  const std::string tmp = s.rig.u.tmp;
  write_file(s.rig.universe + "/Tables/Options", "in the universe\n");
  write_file(s.rig.u.home + "/notes.txt", "in the installation\n");
  write_file(tmp + "/unwritten.txt", "nobody's report\n");
  ASSERT_EQ(symlink("/etc/passwd", (s.rig.universe + "/Tables/Evil").c_str()), 0);
  ASSERT_EQ(s.tool.ask_with(QUARN_VERSION_REQ, {"mine.txt"}), 1);
  struct row_t {
    const char *name;
    std::string path;
    std::string text;
  };
  const row_t rows[] = {
      {"universe file", s.rig.universe + "/Tables/Options", "in the universe\n"},
      {"installation file", s.rig.u.home + "/notes.txt", "in the installation\n"},
      {"the daemon's report", tmp + "/mine.txt", read_file(tmp + "/mine.txt")},
      {"the password file", s.inst->passwd_file(), "<NULL>"},
      {"the login manager's status file", s.rig.u.license + "/License_status", "<NULL>"},
      {"a file in QUARN_TMP", tmp + "/unwritten.txt", "<NULL>"},
      {"a link out of the universe", s.rig.universe + "/Tables/Evil", "<NULL>"},
      {"a system file", "/etc/passwd", "<NULL>"},
      {"a directory", s.rig.universe + "/Tables", "<NULL>"},
      {"missing", s.rig.universe + "/Tables/Missing", "<NULL>"},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(get_file(s.tool, row.path.c_str()), row.text);
  }
  EXPECT_EQ(get_file(s.tool, nullptr), "<NULL>");
  EXPECT_TRUE(starts_with(rows[2].text, "Quarn v5.4"));
  expect_clean(s.tool.daemon());
}

// The mail: the script gets to, subject, cc and the file, and the tool's
// pid; the file holds the text, a blank line, the log line and the log,
// missing line ends added, and is gone afterwards. Nothing is answered.
TEST(QuarnDReports, MailThroughTheSiteScript)
{
  AdminSession s;
  ASSERT_EQ(s.start(&AdminSession::Bob, false), "");
  const std::string log_line = "--------------------------------------------------------------- LOG TEXT\n";
  struct row_t {
    const char *text, *log;
    std::string file;
  };
  const row_t rows[] = {
      {"It broke", "line one\nline two", "It broke\n\n" + log_line + "line one\nline two\n"},
      {"Two\nlines\n", "done\n", "Two\nlines\n\n" + log_line + "done\n"},
      {"", "", "\n\n" + log_line + "\n"},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.text);
    s.inst->remove_record("mail_args");
    ASSERT_EQ(s.tool.send_request(ADMIN_EMAIL_SYSLOG), 0);
    for (const char *t : {"ops@example.org", "boss@example.org; rm -rf /", "Quarn 'log'", row.text, row.log})
      ASSERT_EQ(s.tool.send_text(t), 0);
    EXPECT_EQ(s.tool.ask(QUARN_DB_STATUS_REQ), -2);  // nothing came before this answer
    const std::string args = s.inst->record("mail_args");
    const std::string head = "[ops@example.org]\n[Quarn 'log']\n[boss@example.org; rm -rf /]\n[";
    ASSERT_TRUE(starts_with(args, head)) << args;
    const std::string file = args.substr(head.size(), args.size() - head.size() - 2);
    EXPECT_TRUE(starts_with(file, s.rig.u.tmp + "/QUARN")) << file;
    EXPECT_FALSE(file_exists(file));
    EXPECT_EQ(s.inst->record("mail_text"), row.file);
    EXPECT_EQ(s.inst->record("mail_pid"), std::to_string(getpid()) + "\n");
  }

  // A tool user nobody proved sends no mail.
  ToolRig as_nobody;
  ASSERT_EQ(s.start_other(as_nobody, nullptr), "");
  s.inst->remove_record("mail_args");
  ASSERT_EQ(as_nobody.send_request(ADMIN_EMAIL_SYSLOG), 0);
  for (const char *t : {"ops@example.org", "", "subject", "text", "log"})
    ASSERT_EQ(as_nobody.send_text(t), 0);
  EXPECT_EQ(as_nobody.ask(QUARN_DB_STATUS_REQ), -2);
  EXPECT_FALSE(file_exists(s.inst->records() + "/mail_args"));
  EXPECT_NE(as_nobody.daemon().err().find("DururUvoz: ADMIN_EMAIL_SYSLOG refused for a tool user nobody proved\n"),
            std::string::npos);
  expect_clean(s.tool.daemon());
  expect_clean(as_nobody.daemon());
}
