// The central server's proof of installation at the login manager, end to
// end with the real programs: a server proves itself with the installation
// key and is listed; peers without the key, one on another host of a
// private network and one of another account of this host, change nothing
// however they claim a universe; a server whose key is wrong or unreadable
// does not start; and the key file itself.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "installation_key.h"
#include "private_network.h"
#include "qn_passwd.h"
#include "server_rig.h"
#include "user_rig.h"

using namespace qntest;
using namespace usertest;

namespace {

const char Secret[] = "Pw9#zq7Lk";
const char Lm_address[] = "10.77.0.1";
const char Remote_address[] = "10.77.0.2";
const char Refused_proof_line[] = "The login manager did not accept this server's proof of installation.\n";

size_t occurrences(const std::string &text, const std::string &what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

std::string hex(const std::string &bytes, const char *digits)
{
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The user requests at the login manager itself.
int validate_at_lm(LmConnection &c, const std::string &user, const std::string &passwd)
{
  int n = -1;
  return c.request(VALIDATE_USER) == 0 && c.send_string(scrambled(user)) == 0 &&
                 c.send_string(scrambled(passwd)) == 0 && c.recv_num(&n) == 0
             ? n
             : -1;
}

int set_passwd_at(LmConnection &c, const std::string &user, const std::string &passwd, const std::string &group)
{
  int n = -1;
  return c.request(SET_USER_PW_INFO) == 0 && c.send_string(scrambled(user)) == 0 &&
                 c.send_string(scrambled(passwd)) == 0 && c.send_string(group) == 0 && c.recv_num(&n) == 0
             ? n
             : -1;
}

// -1 when no answer came (the connection was closed).
int set_user_at(LmConnection &c, const std::string &user, const std::string &passwd, const std::string &group)
{
  int n = -1;
  return c.request(SET_USER_INFO) == 0 && c.send_string(scrambled(user)) == 0 &&
                 c.send_string(scrambled(passwd)) == 0 && c.send_string(group) == 0 && c.send_num(0) == 0 &&
                 c.send_num(0) == 0 && c.send_num(0) == 0 && c.recv_num(&n) == 0
             ? n
             : -1;
}

std::string group_at_lm(LmConnection &c, const std::string &user)
{
  std::string group;
  return c.request(GET_USER_GROUP) == 0 && c.send_string(user) == 0 && c.recv_string(&group) == 0 ? group
                                                                                                   : "<failed>";
}

// A key of another installation.
void another_key(qn_installation_key *key)
{
  new_proof_challenge(key->bytes);
  new_proof_challenge(key->bytes + QN_PROOF_CHALLENGE_SIZE);
}

class ServerProof : public ::testing::Test {
 protected:
  void start(bool debug = false)
  {
    rig.group("alpha");
    if (debug)
      rig.env.set("QUARN_DEBUG_ALL", "1");
    ASSERT_TRUE(store_users(rig, {{"alice", Secret, "staff"}, {"bob", "b0b-pass", "devel"}}));
    std::vector<std::pair<std::string, std::string>> lm_env;
    if (debug)
      lm_env.push_back({"QUARN_DEBUG_ALL", "1"});
    ASSERT_TRUE(rig.start_lm(lm_env)) << rig.lm().out() << rig.lm().err();
    lm_started = true;
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
  }
  void TearDown() override
  {
    // Programs started inside a private network end inside it.
    rig.stop_server();
    if (lm_started)
      rig.lm().stop();
  }
  // Where the login manager sends clients of the universe: "" when nowhere.
  std::string served_at(const std::string &universe)
  {
    LmConnection asker;
    int found = -1, port = 0;
    std::string hosts;
    bool is_null = true;
    if (!asker.open(rig.lm().port()) || asker.request(GET_DB_SERVER_INFO) != 0 ||
        asker.send_null_string(universe.c_str()) != 0 || asker.recv_num(&found) != 0)
      return "<failed>";
    if (found == 0)
      return "";
    if (asker.recv_null_string(&hosts, &is_null) != 0 || asker.recv_num(&port) != 0)
      return "<failed>";
    return hosts + ":" + std::to_string(port);
  }
  std::string real_server() { return "127.0.0.1:" + std::to_string(rig.server_port()); }
  std::string pwd_file() const { return rig.u.license + "/qn_pwd_file"; }
  std::string key_file() const { return rig.u.license + "/License_key"; }

  ServerRig rig;
  bool lm_started = false;
};

// The programs in a private network whose lo also carries 10.77.0.1 and
// 10.77.0.2; a peer bound to the second is another host to them.
class ServerProofFromElsewhere : public ServerProof {
 protected:
  void SetUp() override
  {
    if (!net.unavailable().empty())
      GTEST_SKIP() << net.unavailable();
    // The login manager listens on the addresses it announces: this host's
    // and the one the other host reaches it on.
    rig.lm_settings = {{"QUARN_ALT_LM_SERVER_IP_ADDRS", std::string("127.0.0.1,") + Lm_address}};
  }
  PrivateNetwork net;
};

} // namespace

// A peer without the key claims a universe, the real server's address and
// port first or its own greeter, with no proof or a forged one, and then
// asks for what a central server may: a password and group changed, a new
// administrator, the user list. Every claim is refused with one line
// naming the peer, nothing reaches the password file, and the users'
// passwords and groups stay.
TEST_F(ServerProofFromElsewhere, HostileClaimsChangeNothing)
{
  start();
  uid_t nobody = 0;
  gid_t nobody_group = 0;
  const bool local_account = other_account(&nobody, &nobody_group);
  ServerStandIn remote_greeter(Remote_address), local_greeter;
  ASSERT_TRUE(remote_greeter.ok());
  ASSERT_TRUE(local_greeter.ok());
  struct row_t {
    const char *name;
    bool remote;  // else this host's account nobody on loopback
    bool own_greeter;
    bool forged;
  };
  const row_t rows[] = {
    {"another host, the real server's address first", true, false, false},
    {"another host, the real server's address first, a forged proof", true, false, true},
    {"another host, its own greeter", true, true, false},
    {"another host, its own greeter, a forged proof", true, true, true},
    {"another account of this host, the real server's address", false, false, false},
    {"another account of this host, its own greeter, a forged proof", false, true, true},
  };
  const std::string before = read_file(pwd_file());
  int serial = 0;
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    if (!r.remote && !local_account) {
      ADD_FAILURE() << "acting as another account needs root";
      continue;
    }
    const std::string universe = "/u/invented" + std::to_string(serial++);
    const std::string peer = r.remote ? Remote_address : "127.0.0.1";
    const size_t refusals = occurrences(rig.lm().err(), "set_db_server_info(): the claim of socket [");
    const size_t named = occurrences(rig.lm().err(), "] from [" + peer + ":");
    LmConnection c;
    if (r.remote) {
      ASSERT_TRUE(c.open_from(Remote_address, Lm_address, rig.lm().port()));
    } else {
      ASSERT_TRUE(c.adopt(connect_loopback_as(nobody, nobody_group, rig.lm().port())));
    }
    ASSERT_EQ(c.subscribe(lm_server_identity(universe)), 0);
    ServerStandIn &greeter = r.remote ? remote_greeter : local_greeter;
    const std::string hosts = r.own_greeter ? peer : "127.0.0.1," + peer;
    ASSERT_EQ(c.announce(universe, hosts, r.own_greeter ? greeter.port() : rig.server_port(), 0, 1), 0);
    if (r.forged) {
      qn_installation_key forged;
      another_key(&forged);
      std::string text;
      const int answer = prove_db_server(c.sock(), forged, universe.c_str(), &text);
      EXPECT_TRUE(answer == QN_PROOF_CLAIM_REFUSED || answer == QN_PROOF_NOT_ACCEPTED) << answer;
    }
    EXPECT_EQ(set_passwd_at(c, "alice", "0wned-pw", "admins"), 1);
    int n = -1;
    ASSERT_EQ(c.request(QUARN_USER_LIST), 0);
    ASSERT_EQ(c.recv_num(&n), 0);
    EXPECT_EQ(n, 1);
    // The refusal is answered, then the connection closed.
    EXPECT_EQ(set_user_at(c, "mallory", "0wned-pw", "admins"), 1);
    EXPECT_TRUE(c.closed_by_peer());

    EXPECT_EQ(occurrences(rig.lm().err(), "set_db_server_info(): the claim of socket ["), refusals + 1)
        << rig.lm().err();
    EXPECT_GT(occurrences(rig.lm().err(), "] from [" + peer + ":"), named);
    EXPECT_EQ(served_at(universe), "");
    EXPECT_FALSE(greeter.waiting(0));
    EXPECT_EQ(read_file(pwd_file()), before);
    LmConnection asker;
    ASSERT_TRUE(asker.open(rig.lm().port()));
    EXPECT_EQ(validate_at_lm(asker, "alice", Secret), USER_PWD_VALID);
    EXPECT_EQ(group_at_lm(asker, "alice"), "staff");
    EXPECT_EQ(group_at_lm(asker, "mallory"), "");
  }
  EXPECT_EQ(served_at(rig.universe), real_server());
}

// A peer of another host with a greeter of its own claims the real
// universe before the real server starts and again once it runs: clients
// are never sent to it; once the real server has proved itself they are
// sent there.
TEST_F(ServerProofFromElsewhere, RealUniverseClaimNeverReachesAClient)
{
  ASSERT_TRUE(rig.start_lm()) << rig.lm().err();
  lm_started = true;
  ServerStandIn greeter(Remote_address);
  ASSERT_TRUE(greeter.ok());
  auto claim = [&](LmConnection &c, bool forged) {
    ASSERT_TRUE(c.open_from(Remote_address, Lm_address, rig.lm().port()));
    ASSERT_EQ(c.subscribe(lm_server_identity(rig.universe)), 0);
    ASSERT_EQ(c.announce(rig.universe, Remote_address, greeter.port(), greeter.port() + 1, 7), 0);
    if (forged) {
      qn_installation_key key;
      another_key(&key);
      std::string text;
      EXPECT_EQ(prove_db_server(c.sock(), key, rig.universe.c_str(), &text), QN_PROOF_NOT_ACCEPTED);
    }
    ASSERT_EQ(c.sync(), 0);
  };
  LmConnection early, later, again;
  claim(early, true);
  EXPECT_EQ(served_at(rig.universe), "");

  ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
  EXPECT_EQ(served_at(rig.universe), real_server());
  claim(later, true);
  claim(again, false);
  EXPECT_EQ(served_at(rig.universe), real_server());
  EXPECT_FALSE(greeter.waiting(0));
  EXPECT_EQ(occurrences(rig.lm().err(), "proved itself a server of this installation for [" + rig.universe + "]\n"),
            1u)
      << rig.lm().err();
  // Every claim of the peer named it.
  EXPECT_EQ(occurrences(rig.lm().err(), "] from [" + std::string(Remote_address) + ":"), 3u) << rig.lm().err();
}

// The real server proves itself (one line at the login manager naming the
// universe), is listed and relays a proved user's own password change; a
// restarted login manager has it registered and proved again unasked, and
// the relay goes on.
TEST_F(ServerProof, RealServerProvesItselfAndRelays)
{
  start();
  const std::string proved = "proved itself a server of this installation for [" + rig.universe + "]\n";
  EXPECT_EQ(occurrences(rig.lm().err(), proved), 1u) << rig.lm().err();
  EXPECT_EQ(served_at(rig.universe), real_server());

  auto change_own_password = [&](const std::string &old_pw, const std::string &new_pw) {
    WireClient c;
    ASSERT_TRUE(c.open(rig.server_port()));
    ASSERT_GT(c.identify(identity("Issues", 91, "alice")), 0);
    ASSERT_EQ(validate(c, "alice", old_pw), USER_PWD_VALID);
    EXPECT_EQ(set_passwd(c, "alice", new_pw, "staff"), 0);
    LmConnection asker;
    ASSERT_TRUE(asker.open(rig.lm().port()));
    EXPECT_EQ(validate_at_lm(asker, "alice", new_pw), USER_PWD_VALID);
  };
  change_own_password(Secret, "N3w-pass");

  ASSERT_TRUE(rig.lm().terminate());
  ASSERT_TRUE(rig.server().wait_for_err("qn_server: The connection to the login manager was lost.\n", 10000))
      << rig.server().err();
  ASSERT_TRUE(rig.lm().start()) << rig.lm().err();
  EXPECT_TRUE(wait_until([&] { return served_at(rig.universe) == real_server(); }, 30000, 200))
      << rig.server().err() << rig.lm().err();
  EXPECT_EQ(occurrences(rig.lm().err(), proved), 1u) << rig.lm().err();
  change_own_password("N3w-pass", "N3w-pass2");
  EXPECT_EQ(rig.server().err().find(Refused_proof_line), std::string::npos);
}

// A server holding a second installation's key is refused at its proof,
// with the login manager's line, and stops with its own line and status 1;
// the universe stays unserved.
TEST_F(ServerProof, WrongKeyStopsTheServer)
{
  rig.group("alpha");
  ASSERT_TRUE(rig.start_lm()) << rig.lm().err();
  lm_started = true;
  qn_installation_key other;
  another_key(&other);
  write_file(key_file(), std::string(reinterpret_cast<const char *>(other.bytes), sizeof other.bytes), 0600);
  const RunResult r = rig.run_server(rig.env);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find(Refused_proof_line), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("ready to serve!"), std::string::npos) << r.out;
  EXPECT_TRUE(wait_until([&] {
    return occurrences(rig.lm().err(), "is refused: its proof of installation was not made with this "
                                       "installation's key\n") == 1;
  }))
      << rig.lm().err();
  EXPECT_EQ(served_at(rig.universe), "");
  EXPECT_FALSE(file_exists(rig.status_file()));
}

// A login manager that comes back with another installation's key does not
// take the running server's proof: the server says so, stays up for its
// clients and is not listed.
TEST_F(ServerProof, RestartedLoginManagerWithAnotherKey)
{
  start();
  ASSERT_TRUE(rig.lm().terminate());
  ASSERT_TRUE(rig.server().wait_for_err("qn_server: The connection to the login manager was lost.\n", 10000))
      << rig.server().err();
  qn_installation_key other;
  another_key(&other);
  write_file(key_file(), std::string(reinterpret_cast<const char *>(other.bytes), sizeof other.bytes), 0600);
  ASSERT_TRUE(rig.lm().start()) << rig.lm().err();
  EXPECT_TRUE(rig.server().wait_for_err(Refused_proof_line, 30000)) << rig.server().err();
  EXPECT_TRUE(wait_until([&] {
    return occurrences(rig.lm().err(), "is refused: its proof of installation was not made with this "
                                       "installation's key\n") == 1;
  }))
      << rig.lm().err();
  EXPECT_EQ(served_at(rig.universe), "");
  WireClient c;
  ASSERT_TRUE(c.open(rig.server_port()));
  EXPECT_GT(ask(c, SERVER_TIME), 0);
  EXPECT_TRUE(rig.server().running());
}

// A key the server cannot use stops its start with the reason; quarn info,
// which needs no key, is unaffected.
TEST_F(ServerProof, UnusableKeyStopsTheServer)
{
  rig.group("alpha");
  ASSERT_TRUE(rig.start_lm()) << rig.lm().err();
  lm_started = true;
  const std::string key = read_file(key_file());
  ASSERT_EQ(key.size(), 32u);
  struct row_t {
    const char *name;
    std::function<void()> spoil;
    std::string why;
  };
  const row_t rows[] = {
    {"missing", [&] { ASSERT_EQ(remove(key_file().c_str()), 0); }, "No such file or directory"},
    {"readable by the group", [&] { ASSERT_EQ(chmod(key_file().c_str(), 0640), 0); },
     "others than its owner may read or change it (mode 0640, not 0600)"},
    {"31 bytes", [&] { write_file(key_file(), key.substr(0, 31), 0600); }, "it holds 31 bytes, not 32"},
    {"a directory",
     [&] {
       ASSERT_EQ(remove(key_file().c_str()), 0);
       ASSERT_EQ(mkdir(key_file().c_str(), 0700), 0);
     },
     "it is not a regular file"},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    r.spoil();
    const RunResult run_ = rig.run_server(rig.env);
    EXPECT_EQ(run_.status, 1) << run_.out << run_.err;
    EXPECT_NE(run_.err.find("Cannot read the installation key " + key_file() + ": " + r.why + "\n"),
              std::string::npos)
        << run_.err;
    EXPECT_EQ(served_at(rig.universe), "");
    const RunResult info = run({bin("quarn"), "info"}, rig.env);
    EXPECT_EQ(info.status, 0) << info.out << info.err;
    rmdir(key_file().c_str());
    remove(key_file().c_str());
    write_file(key_file(), key, 0600);
  }
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  EXPECT_EQ(served_at(rig.universe), real_server());
}

// The key: 32 bytes of mode 0600 of the login manager's account, the same
// after later starts; neither it nor its hex form shows in anything the
// programs print, log or are started with, debug output included. A login
// manager whose key others may read does not start.
TEST_F(ServerProof, KeyFileIsPrivateAndKept)
{
  const std::string log = rig.u.tmp + "/lm.log";
  rig.group("alpha");
  rig.env.set("QUARN_DEBUG_ALL", "1");
  ASSERT_TRUE(store_users(rig, {{"alice", Secret, "staff"}}));
  ASSERT_TRUE(rig.start_lm({{"QUARN_DEBUG_ALL", "1"}})) << rig.lm().err();
  lm_started = true;
  ASSERT_TRUE(rig.lm().start({"-debug", "-log", log})) << rig.lm().err();
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  EXPECT_EQ(served_at(rig.universe), real_server());

  struct stat st, license;
  ASSERT_EQ(stat(key_file().c_str(), &st), 0);
  ASSERT_EQ(stat(rig.u.license.c_str(), &license), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  EXPECT_EQ(st.st_uid, license.st_uid);
  const std::string key = read_file(key_file());

  ASSERT_TRUE(rig.lm().terminate());
  ASSERT_TRUE(rig.lm().start({"-debug", "-log", log})) << rig.lm().err();
  EXPECT_TRUE(wait_until([&] { return served_at(rig.universe) == real_server(); }, 30000, 200));
  struct stat later;
  ASSERT_EQ(stat(key_file().c_str(), &later), 0);
  EXPECT_EQ(later.st_ino, st.st_ino);
  EXPECT_EQ(later.st_mtim.tv_sec, st.st_mtim.tv_sec);
  EXPECT_EQ(later.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
  EXPECT_EQ(read_file(key_file()), key);

  std::string seen = rig.lm().out() + rig.lm().err() + read_file(log) + rig.server().out() + rig.server().err();
  for (pid_t pid : {rig.lm().pid(), static_cast<pid_t>(rig.server().pid())}) {
    const std::string proc = "/proc/" + std::to_string(pid);
    seen += read_file(proc + "/cmdline") + read_file(proc + "/environ");
  }
  EXPECT_NE(read_file(log).find("proved itself a server of this installation"), std::string::npos);
  EXPECT_EQ(seen.find(key), std::string::npos);
  EXPECT_EQ(seen.find(hex(key, "0123456789abcdef")), std::string::npos);
  EXPECT_EQ(seen.find(hex(key, "0123456789ABCDEF")), std::string::npos);

  rig.stop_server();
  ASSERT_TRUE(rig.lm().terminate());
  ASSERT_EQ(chmod(key_file().c_str(), 0644), 0);
  EXPECT_FALSE(rig.lm().start());
  EXPECT_EQ(rig.lm().launcher_status(), 1);
  EXPECT_NE(rig.lm().err().find("Cannot read the installation key " + key_file() +
                                ": others than its owner may read or change it (mode 0644, not 0600)\n"),
            std::string::npos)
      << rig.lm().err();
  EXPECT_EQ(read_file(key_file()), key);
  EXPECT_FALSE(file_exists(rig.lm().status_file()));
}
