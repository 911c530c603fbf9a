// The dispatcher of quarn_d's requests: an unlisted code is reported and
// passed over; a walk of the request table sends every row a tool user may
// not send and finds each refused, read whole and answered as its row says,
// with the files and the servers as they were; and bad input (items cut
// short, an absent user string, very long names) is an error that changes
// nothing.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "admin_install.h"
#include "admin_requests.h"
#include "client_server.h"
#include "qn_cipher.h"
#include "tool_rig.h"

using namespace admintest;

namespace {

// Every file below the directory with its text, and every directory.
void collect(const std::string &dir, std::map<std::string, std::string> *out)
{
  DIR *d = opendir(dir.c_str());
  if (d == nullptr)
    return;
  while (struct dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
      continue;
    if (S_ISDIR(st.st_mode)) {
      (*out)[path + "/"] = "";
      collect(path, out);
    } else if (S_ISREG(st.st_mode)) {
      // Programs are told apart by size and hash, so that a difference
      // shows briefly.
      const std::string text = read_file(path);
      (*out)[path] = text.size() <= 4096 ? text
                                         : std::to_string(text.size()) + " bytes, hash " +
                                               std::to_string(std::hash<std::string>()(text));
    } else {
      (*out)[path] = "<special>";
    }
  }
  closedir(d);
}

std::map<std::string, std::string> tree(const std::vector<std::string> &dirs)
{
  std::map<std::string, std::string> out;
  for (const std::string &d : dirs)
    collect(d, &out);
  return out;
}

int admin_mode(ServerRig &rig)
{
  WireClient c;
  int mode = -1;
  char *user = nullptr;
  if (!c.open(rig.server_port()) || c.request(GIMME_ADMIN_MODE) != 0 || c.recv_num(&mode) != 0 ||
      qn_recv_null_string(c.sock(), &user) != 0)
    return -1;
  free(user);
  return mode;
}

// A value for the i-th item of a row, one that would change something if
// the request were served.
std::string walk_value(const admin_request_t &row, size_t i)
{
  if (i == 0)
    return "walk_" + std::string(row.name) + ".out";
  return "walk" + std::to_string(i) + "x";
}

// Sends the row's items; the last one cut short when asked (then the
// sending side is closed).
bool send_items(ToolRig &tool, const admin_request_t &row, bool cut_last = false)
{
  const std::string items = row.items;
  for (size_t i = 0; i < items.size(); i++) {
    const bool cut = cut_last && i + 1 == items.size();
    unsigned char wire[INFO_WIRE_SIZE];
    if (items[i] == 'D') {
      // A group definition: a versions group of no attributes.
      if (tool.send_number(0) != 0 || tool.send_number(0) != 0)
        return false;
      continue;
    }
    // A number, or the count of the choice files that follow (none).
    if (items[i] == 'n' || items[i] == 'C') {
      if (!cut) {
        if (tool.send_number(items[i] == 'C' ? 0 : 1) != 0)
          return false;
        continue;
      }
      info_t item{DATA_RESPONSE, 1, 0};
      encode_info(&item, wire);
      if (send(tool.sock(), wire, INFO_WIRE_SIZE / 2, MSG_NOSIGNAL) != INFO_WIRE_SIZE / 2)
        return false;
      break;
    }
    const std::string value = walk_value(row, i);
    if (!cut) {
      if (tool.send_text(value.c_str()) != 0)
        return false;
      continue;
    }
    info_t item{STRING_RESPONSE, static_cast<int32_t>(value.size() + 1), 0};
    encode_info(&item, wire);
    if (send(tool.sock(), wire, sizeof wire, MSG_NOSIGNAL) != sizeof wire ||
        send(tool.sock(), value.data(), 3, MSG_NOSIGNAL) != 3)
      return false;
  }
  if (cut_last)
    shutdown(tool.sock(), SHUT_WR);
  return true;
}

int expected_refusal(const admin_request_t &row, int lm, int db)
{
  switch (row.refusal) {
  case ADMIN_REFUSE_ZERO:
    return 0;
  case ADMIN_REFUSE_ONE:
    return 1;
  case ADMIN_REFUSE_MINUS_ONE:
    return -1;
  case ADMIN_REFUSE_NOT_RUN:
    return 256;
  case ADMIN_REFUSE_LM_SOCKET:
    return lm;
  case ADMIN_REFUSE_DB_SOCKET:
    return db;
  case ADMIN_REFUSE_EDITOR_ZERO:
  case ADMIN_REFUSE_NOT_VERIFIED:
    return 0;
  case ADMIN_REFUSE_EDITOR_THREE:
    return 3;
  case ADMIN_REFUSE_NOTHING:
    break;
  }
  return -1;
}

// The refusal's answer items: the editors answer NUMERIC_RESPONSE numbers,
// the other requests DATA_RESPONSE ones.
std::vector<int> refusal_answer(ToolRig &tool, const admin_request_t &row)
{
  const bool editor = row.refusal == ADMIN_REFUSE_EDITOR_ZERO || row.refusal == ADMIN_REFUSE_NOT_VERIFIED ||
                      row.refusal == ADMIN_REFUSE_EDITOR_THREE;
  const int items = row.refusal == ADMIN_REFUSE_NOT_VERIFIED ? 2 : 1;
  std::vector<int> out;
  for (int i = 0; i < items; i++) {
    if (!editor) {
      out.push_back(tool.answer());
      continue;
    }
    info_type_t nature;
    int32_t n = 0;
    out.push_back(qn_recv_num(tool.sock(), &nature, &n) == 0 && nature == NUMERIC_RESPONSE ? n : -9999);
  }
  return out;
}

// Everything a request could change: the universe, the installation, the
// login manager's files, the daemon's work directory, what the recording
// programs wrote, the peers and their states.
struct World {
  std::map<std::string, std::string> files;
  pid_t lm_pid = 0;
  int mode = -1;
  std::string lm_status, server_status;
};

World world(AdminSession &s)
{
  World w;
  w.files = tree({s.rig.universe, s.rig.u.home, s.rig.u.license, s.rig.u.tmp, s.inst->records()});
  w.lm_pid = s.rig.lm().pid();
  w.mode = admin_mode(s.rig);
  w.lm_status = read_file(s.rig.u.license + "/License_status");
  w.server_status = read_file(s.rig.status_file());
  return w;
}

void expect_same(const World &before, const World &after)
{
  EXPECT_EQ(after.files, before.files);
  EXPECT_EQ(after.lm_pid, before.lm_pid);
  EXPECT_EQ(after.mode, before.mode);
  EXPECT_EQ(after.lm_status, before.lm_status);
  EXPECT_EQ(after.server_status, before.server_status);
}

// Walks the table with a tool whose user lacks the rows' rights.
void walk(AdminSession &s, ToolRig &tool, const std::string &who, bool (*lacks)(const admin_request_t &))
{
  const int lm = tool.ask(QUARN_LM_STATUS_REQ), db = tool.ask(QUARN_DB_STATUS_REQ);
  ASSERT_GT(lm, 0);
  ASSERT_GT(db, 0);
  tool.notices(300);
  const World before = world(s);
  int count = 0, walked = 0;
  const admin_request_t *rows = admin_requests(&count);
  for (int i = 0; i < count; i++) {
    const admin_request_t &row = rows[i];
    if (!lacks(row))
      continue;
    SCOPED_TRACE(row.name);
    walked++;
    ASSERT_EQ(tool.send_request(row.code), 0);
    ASSERT_TRUE(send_items(tool, row));
    if (row.refusal == ADMIN_REFUSE_NOTHING)
      EXPECT_TRUE(tool.silent());
    else
      for (int got : refusal_answer(tool, row))
        EXPECT_EQ(got, expected_refusal(row, lm, db));
    EXPECT_TRUE(tool.daemon().wait_for_err("DururUvoz: " + std::string(row.name) + " refused for " + who + "\n"))
        << tool.daemon().err();
  }
  EXPECT_GE(walked, 5);
  // Served whole: the stream is in step, the connections as they were.
  EXPECT_EQ(tool.ask(QUARN_LM_STATUS_REQ), lm);
  EXPECT_EQ(tool.ask(QUARN_DB_STATUS_REQ), db);
  expect_same(before, world(s));
  EXPECT_EQ(tool.notices(300).find_first_of("ABEFG"), std::string::npos);
}

} // namespace

// Unlisted codes, also among the administration codes: no answer, the two
// lines on the error output, the next request served.
TEST(QuarnDRequests, UnlistedCodeIsReportedAndPassedOver)
{
  TempUniverse u;
  ToolRig tool;
  ASSERT_EQ(tool.start(u.env()), "");
  for (int code : {1200, 1283}) {
    SCOPED_TRACE(code);
    ASSERT_EQ(tool.send_request(code), 0);
    EXPECT_TRUE(tool.silent());
    EXPECT_TRUE(tool.daemon().wait_for_err("    sent a bizzarre request... " + std::to_string(code) + "\n"))
        << tool.daemon().err();
    EXPECT_NE(tool.daemon().err().find("handle_request: The client on socket "), std::string::npos);
    EXPECT_EQ(tool.ask(QUARN_DB_STATUS_REQ), -2);
  }
  expect_clean(tool.daemon());
}

// Every request that changes a file, a user or a peer is one that not
// anyone may send; the walks below send each such row.
TEST(QuarnDRequests, EveryChangingRequestNeedsAProvedUser)
{
  for (int code : {QUARN_SERVER_DOWN, QUARN_LM_DOWN, QUARN_ADD_USER, QUARN_MOD_USER, QUARN_REMOVE_USER, QUARN_DB_UP_REQ,
                   QUARN_ADD_GROUP, QUARN_ADD_ISSUES_GROUP, QUARN_NEW_DB, QUARN_CREATE_DIR, ADMIN_MODE_ON,
                   ADMIN_MODE_OFF, ADMIN_EMAIL_SYSLOG, QUARN_USER_LIST, ADMIN_PUT_ATTR_INFO}) {
    SCOPED_TRACE(code);
    const admin_request_t *row = find_admin_request(code);
    ASSERT_NE(row, nullptr);
    EXPECT_NE(row->right, ADMIN_RIGHT_ANYONE);
  }
}

// Every row that is not anyone's, from a tool whose user nobody proved.
TEST(QuarnDRequests, TableWalkRefusesAnUnprovedTool)
{
  AdminSession s;
  ASSERT_EQ(s.start(nullptr), "");
  walk(s, s.tool, "a tool user nobody proved", [](const admin_request_t &row) {
    return row.right != ADMIN_RIGHT_ANYONE;
  });
  expect_clean(s.tool.daemon());
}

// A proved user whom neither the access lists nor the roles give a right:
// every access-list and role row refused alike.
TEST(QuarnDRequests, TableWalkRefusesAUserWithoutTheRights)
{
  AdminSession s;
  write_file(s.rig.universe + "/Tables/Access_list", "Quarn_down\talice\n");
  write_file(s.rig.u.license + "/LM_Access_list", "Quarn_lm_down\talice\n");
  ASSERT_EQ(s.start(&AdminSession::Bob), "");
  walk(s, s.tool, "bob0001", [](const admin_request_t &row) {
    return row.right == ADMIN_RIGHT_ACCESS || row.right == ADMIN_RIGHT_ROLE;
  });
  expect_clean(s.tool.daemon());
}

// The last item of every request cut short, from an administrator with
// every right: the request's CHECK_RET line, nothing changed.
TEST(QuarnDRequests, ItemsCutShort)
{
  AdminSession s;
  write_file(s.rig.u.license + "/LM_Access_list", "Add_user\talice\nModify_user\talice\nRemove_user\talice\n");
  ASSERT_EQ(s.start(), "");
  const World before = world(s);
  int count = 0;
  const admin_request_t *rows = admin_requests(&count);
  for (int i = 0; i < count; i++) {
    const admin_request_t &row = rows[i];
    if (*row.items == '\0')
      continue;
    SCOPED_TRACE(row.name);
    ToolRig tool;
    ASSERT_EQ(s.start_other(tool, &AdminSession::Alice), "");
    if (row.code != QUARN_DB_SELECT)
      ASSERT_EQ(tool.select_universe(s.rig.universe), -1);
    ASSERT_EQ(tool.send_request(row.code), 0);
    ASSERT_TRUE(send_items(tool, row, true));
    EXPECT_NE(tool.end_status(), -1000);
    const std::string err = tool.daemon().err();
    // Named by the request, or by its serving function where that names it.
    const bool named = err.find(std::string(": ") + row.name + ", ret=") != std::string::npos ||
                       err.find(std::string(": ") + row.serve_name + ", ret=") != std::string::npos;
    EXPECT_TRUE(named) << err;
    EXPECT_NE(err.find("CHECK_RET in "), std::string::npos) << err;
    expect_clean(tool.daemon());
  }
  expect_same(before, world(s));
}

// An absent string among a user change's six: a transfer error, read whole
// so that the next request is served; no question is asked and the
// password file keeps every byte. So also for a tool nobody proved.
TEST(QuarnDRequests, AbsentUserString)
{
  AdminSession s;
  write_file(s.rig.u.license + "/LM_Access_list", "Add_user\talice\nModify_user\talice\n");
  ASSERT_EQ(s.start(&AdminSession::Alice, false), "");
  ToolRig as_nobody;
  ASSERT_EQ(s.start_other(as_nobody, nullptr), "");
  const std::string before = read_file(s.inst->passwd_file());
  std::string name = "erin001", password = "Abcdef1!";
  encrypt_socket_data(name.data(), static_cast<int>(name.size()));
  encrypt_socket_data(password.data(), static_cast<int>(password.size()));
  for (ToolRig *tool : {&s.tool, &as_nobody})
    for (int code : {QUARN_ADD_USER, QUARN_MOD_USER})
      for (int absent = 0; absent < 6; absent++) {
        SCOPED_TRACE(std::to_string(code) + " absent " + std::to_string(absent));
        std::vector<const char *> values = {name.c_str(), password.c_str(), "staff01", "0", "0", "0"};
        values[static_cast<size_t>(absent)] = nullptr;
        ASSERT_EQ(tool->send_request(code), 0);
        for (const char *v : values)
          ASSERT_EQ(tool->send_text(v), 0);
        EXPECT_EQ(tool->ask(QUARN_DB_STATUS_REQ), -2);
      }
  ASSERT_EQ(s.tool.send_request(QUARN_REMOVE_USER), 0);
  ASSERT_EQ(s.tool.send_text(nullptr), 0);
  EXPECT_TRUE(s.tool.silent());
  EXPECT_EQ(s.tool.ask(QUARN_DB_STATUS_REQ), -2);
  EXPECT_EQ(read_file(s.inst->passwd_file()), before);
  for (ToolRig *tool : {&s.tool, &as_nobody}) {
    EXPECT_NE(tool->daemon().err().find("QUARN_ADD_USER, ret=803"), std::string::npos) << tool->daemon().err();
    EXPECT_EQ(tool->daemon().out().find("quit"), std::string::npos) << tool->daemon().out();
    expect_clean(tool->daemon());
  }
}

// Names of 10,000 characters: answered as any name that fits nothing, and
// the daemon goes on.
TEST(QuarnDRequests, VeryLongNames)
{
  AdminSession s;
  write_file(s.rig.u.license + "/LM_Access_list", "Add_user\talice\nRemove_user\talice\n");
  ASSERT_EQ(s.start(&AdminSession::Alice, false), "");
  const std::string before = read_file(s.inst->passwd_file());
  const std::string long_name(10000, 'q');
  const std::string long_path = s.rig.u.tmp + "/" + long_name;
  std::string scrambled = long_name;
  encrypt_socket_data(scrambled.data(), static_cast<int>(scrambled.size()));
  struct row_t {
    int code;
    std::vector<const char *> values;
    int answer;
  };
  const row_t rows[] = {
      {QUARN_CHECK_DIR, {long_path.c_str()}, 2},
      {QUARN_CHECK_GROUP, {long_name.c_str()}, 0},
      {QUARN_CHECK_PREFIX, {long_name.c_str()}, 0},
      {QUARN_CREATE_DIR, {long_path.c_str()}, -1},
      {ADMIN_CHECK_EXECUTE, {long_path.c_str()}, 0},
      {VERIFY_VERSION, {long_name.c_str()}, 1},
      {QUARN_VERSION_REQ, {long_path.c_str()}, 0},
      {QUARN_DB_SELECT, {long_path.c_str()}, -2},  // too long to select: nothing changes
      {QUARN_ADD_USER, {scrambled.c_str(), "Abcdef1!", "staff01", "0", "0", "0"}, 1},
      {QUARN_REMOVE_USER, {long_name.c_str()}, 1},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(s.tool.ask_with(row.code, row.values), row.answer);
  }
  ASSERT_EQ(s.tool.send_request(GET_FILE), 0);
  ASSERT_EQ(s.tool.send_text(long_path.c_str()), 0);
  EXPECT_EQ(s.tool.text_answer(), "<NULL>");
  // A long value reaches a site script whole, as one argument.
  EXPECT_EQ(s.tool.ask_with(QUARN_NEW_DB, {"db.out", long_path.c_str(), "", "sccs", "pw", "", ""}), 0);
  EXPECT_NE(s.inst->record("args").find("[" + long_path + "]\n"), std::string::npos);
  EXPECT_EQ(s.tool.ask(QUARN_DB_STATUS_REQ), -2);
  EXPECT_EQ(read_file(s.inst->passwd_file()), before);
  expect_clean(s.tool.daemon());
}

// A directory without a domain directory is no universe: nothing is
// selected, the monitored server stays, and the tool reads a line why.
TEST(QuarnDRequests, SelectionOfADirectoryThatIsNoUniverse)
{
  AdminSession s;
  ASSERT_EQ(s.start(nullptr), "");
  const int monitor = s.tool.ask(QUARN_DB_STATUS_REQ);
  s.tool.notices(300);
  TempDir plain;
  EXPECT_EQ(s.tool.select_universe(plain.path()), -1);
  EXPECT_TRUE(s.tool.daemon().wait_for_err("QUARN_DB_SELECT: [" + plain.path() + "] holds no DOMAIN_01 directory"))
      << s.tool.daemon().err();
  EXPECT_EQ(s.tool.ask(QUARN_DB_STATUS_REQ), monitor);
  EXPECT_EQ(s.tool.notices(1500).find('B'), std::string::npos);
  expect_clean(s.tool.daemon());
}
