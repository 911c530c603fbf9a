// Claims to serve a universe: the login manager lists one only after the
// claimer proved itself with the installation key in its next request and
// the login manager connected back to the announced address and port and
// was greeted as a central server greets; the claim must name the claimer;
// a universe that a proved, live server holds is given to no other claim.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_server.h"
#include "installation_key.h"
#include "private_network.h"
#include "qn_lm_fixture.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

size_t occurrences(const std::string &text, const std::string &part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

// The proof exchange by hand: once the challenge came, `send` sends what
// stands for the proof. The login manager's answer (*text its words), or -1
// when none came.
int proof_by_hand(LmConnection &c, const std::function<void(int sock, const unsigned char *challenge)> &send,
                  std::string *text)
{
  int first = -1;
  unsigned char challenge[QN_PROOF_CHALLENGE_SIZE];
  if (c.request(DB_SERVER_PROOF) != 0 || c.recv_num(&first) != 0 || first != 0 ||
      qn_recv_data(c.sock(), sizeof challenge, challenge) != 0)
    return -1;
  send(c.sock(), challenge);
  int answer = -1;
  if (c.recv_num(&answer) != 0 || (answer != 0 && c.recv_string(text) != 0))
    return -1;
  return answer;
}

sockaddr_in own_end(int sock)
{
  sockaddr_in end{};
  socklen_t len = sizeof end;
  getsockname(sock, reinterpret_cast<sockaddr *>(&end), &len);
  return end;
}

class LoginManagerClaims : public ::testing::Test {
 protected:
  void SetUp() override
  {
    lm_ = std::make_unique<LoginManager>(u_);
    ASSERT_TRUE(lm_->start()) << lm_->out() << lm_->err();
    ASSERT_TRUE(asker_.open(lm_->port()));
    ASSERT_EQ(asker_.subscribe(lm_identity("quarn")), 0);
  }
  struct where_t {
    int served = -1;
    std::string hosts;
    int port = 0;
  };
  where_t where(const std::string &universe)
  {
    where_t w;
    int kid = 0, inode = 0;
    bool is_null = false;
    if (asker_.request(GET_DB_SERVER_INFO) != 0 || asker_.send_null_string(universe.c_str()) != 0 ||
        asker_.recv_num(&w.served) != 0)
      return where_t{};
    if (w.served == 1 && (asker_.recv_null_string(&w.hosts, &is_null) != 0 || asker_.recv_num(&w.port) != 0 ||
                          asker_.recv_num(&kid) != 0 || asker_.recv_num(&inode) != 0))
      return where_t{};
    return w;
  }
  bool listed(const std::string &identity)
  {
    const std::vector<std::string> list = asker_.clients();
    return std::find(list.begin(), list.end(), identity) != list.end();
  }
  size_t lines(const std::string &part) const { return occurrences(lm_->err(), part); }
  size_t refusals() const { return lines("set_db_server_info(): the claim of socket"); }
  // The key the login manager made.
  void read_key(qn_installation_key *key)
  {
    std::string why;
    ASSERT_EQ(read_installation_key(lm_->key_file(), key, &why), 0) << why;
  }
  TempUniverse u_;
  std::unique_ptr<LoginManager> lm_;
  LmConnection asker_;
};

} // namespace

// A proved claim is stored once the announced address greets the
// connection back; an address where nobody listens, or a listener that
// never greets, leaves the universe unserved, with one log line, and the
// claimant connected.
TEST_F(LoginManagerClaims, StoredOnlyWhenTheServerGreets)
{
  struct row_t {
    const char *name;
    std::string universe;
    bool listening;
    bool greets;
    const char *why;
  };
  const row_t rows[] = {
    {"greeted", "/u/greeted", true, true, nullptr},
    {"nobody listens there", "/u/unheard", false, false, "Connection refused"},
    {"a listener that never greets", "/u/silent", true, false, "no greeting within 2 s on the connection back"},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    const std::string &universe = r.universe;
    int port = 0;
    std::unique_ptr<ServerStandIn> stand_in;
    {
      // A port nothing listens on: one a listener has just given up.
      ServerStandIn gone;
      ASSERT_TRUE(gone.ok());
      port = gone.port();
    }
    if (r.listening) {
      stand_in = std::make_unique<ServerStandIn>();
      ASSERT_TRUE(stand_in->ok());
      port = stand_in->port();
    }
    const size_t before = refusals();
    const size_t proved = lines("proved itself a server of this installation for [");
    LmConnection claimant;
    ASSERT_TRUE(claimant.open(lm_->port()));
    ASSERT_EQ(claimant.subscribe(lm_server_identity(universe)), 0);
    ASSERT_EQ(claimant.announce(universe, "127.0.0.1", port, port + 1, 77), 0);
    // The proof is answered before the check: the server is back in its
    // loop when the check comes.
    ASSERT_EQ(claimant.prove(universe), 0);
    EXPECT_EQ(lines("proved itself a server of this installation for ["), proved + 1);
    EXPECT_EQ(lines("db_server_proof(): socket [" + std::to_string(claimant.welcome()) + "] from [127.0.0.1:" +
                    std::to_string(ntohs(own_end(claimant.sock()).sin_port)) +
                    "] proved itself a server of this installation for [" + universe + "]\n"),
              1u)
        << lm_->err();
    if (r.listening) {
      ASSERT_TRUE(stand_in->answer(r.greets));
    }
    const where_t w = where(universe);
    EXPECT_EQ(w.served, r.greets ? 1 : 0);
    EXPECT_EQ(listed(lm_server_identity(universe)), r.greets);
    if (r.greets) {
      EXPECT_EQ(w.hosts, "127.0.0.1");
      EXPECT_EQ(w.port, port);
      EXPECT_EQ(refusals(), before);
    } else {
      EXPECT_TRUE(wait_until([&] { return refusals() == before + 1; }, 5000)) << lm_->err();
      EXPECT_NE(lm_->err().find(std::string("port [") + std::to_string(port) + "] is refused: " + r.why + "\n"),
                std::string::npos)
          << lm_->err();
    }
    EXPECT_EQ(claimant.sync(), 0);
  }
}

// A claimant that never proved itself holds nothing: it is never checked
// back, its central-server identity is not listed and the real server gets
// the universe. A proved, live server keeps it: another proved claim for it
// is refused, and so is a second claim of the holder itself; once the
// holder is gone the universe is free again.
TEST_F(LoginManagerClaims, HeldUniverseIsNotGivenAway)
{
  LmConnection squatter;
  ASSERT_TRUE(squatter.open(lm_->port()));
  ASSERT_EQ(squatter.subscribe(lm_server_identity("/u/one")), 0);
  ServerStandIn silent;
  size_t before = refusals();
  ASSERT_EQ(squatter.announce("/u/one", "127.0.0.1", silent.port()), 0);
  ASSERT_EQ(squatter.sync(), 0);
  EXPECT_EQ(refusals(), before + 1);
  EXPECT_NE(lm_->err().find("is refused: no proof of installation followed it\n"), std::string::npos) << lm_->err();
  EXPECT_FALSE(silent.waiting(200));
  std::vector<std::string> list = asker_.clients();
  EXPECT_EQ(std::count(list.begin(), list.end(), lm_server_identity("/u/one")), 0);
  EXPECT_EQ(std::count(list.begin(), list.end(), "UNIDENTIFIED-CLIENT"), 1);

  LmConnection holder;
  ServerStandIn real;
  ASSERT_TRUE(holder.open(lm_->port()));
  ASSERT_TRUE(become_server(holder, real, "/u/one", 0, 815));
  where_t w = where("/u/one");
  ASSERT_EQ(w.served, 1);
  EXPECT_EQ(w.port, real.port());
  list = asker_.clients();
  EXPECT_EQ(std::count(list.begin(), list.end(), lm_server_identity("/u/one")), 1);
  squatter.close();

  LmConnection rival;
  ServerStandIn rivals;
  before = refusals();
  ASSERT_TRUE(rival.open(lm_->port()));
  ASSERT_EQ(rival.subscribe(lm_server_identity("/u/one")), 0);
  ASSERT_EQ(rival.announce("/u/one", "127.0.0.1", rivals.port()), 0);
  std::string text;
  EXPECT_EQ(rival.prove("/u/one", &text), 1);
  const std::string held = "the proved server on socket [" + std::to_string(holder.welcome()) + "] serves it";
  EXPECT_EQ(text, "The login manager refused the claim to serve /u/one: " + held + ".");
  EXPECT_EQ(refusals(), before + 1);
  EXPECT_NE(lm_->err().find("is refused: " + held + "\n"), std::string::npos) << lm_->err();
  EXPECT_FALSE(rivals.waiting(200));
  EXPECT_EQ(where("/u/one").port, real.port());

  // The holder's own second claim, at a new port: refused, its entry stays.
  ServerStandIn moved;
  ASSERT_EQ(holder.announce("/u/one", "127.0.0.1", moved.port(), 0, 815), 0);
  EXPECT_EQ(holder.prove("/u/one", &text), 1);
  EXPECT_EQ(text, "The login manager refused the claim to serve /u/one: the server of this connection is listed "
                  "already.");
  EXPECT_FALSE(moved.waiting(200));
  EXPECT_EQ(where("/u/one").port, real.port());

  holder.close();
  ASSERT_TRUE(wait_until([&] { return where("/u/one").served == 0; }));
  ASSERT_EQ(rival.announce("/u/one", "127.0.0.1", rivals.port()), 0);
  ASSERT_EQ(rival.prove("/u/one"), 0);
  ASSERT_TRUE(rivals.answer());
  w = where("/u/one");
  EXPECT_EQ(w.served, 1);
  EXPECT_EQ(w.port, rivals.port());
}

// A server that comes back while the login manager still holds its old
// connection (the close not yet seen) proves itself for the same address
// and port: only one server listens there, so the older entry is dropped
// with its connection, and the new one is listed.
TEST_F(LoginManagerClaims, StaleEntryGivesWayToTheProvedServer)
{
  LmConnection before;
  ServerStandIn at;
  ASSERT_TRUE(before.open(lm_->port()));
  ASSERT_TRUE(become_server(before, at, "/u/again"));
  LmConnection again;
  ASSERT_TRUE(again.open(lm_->port()));
  ASSERT_EQ(again.subscribe(lm_server_identity("/u/again")), 0);
  ASSERT_EQ(again.announce("/u/again", at.address(), at.port()), 0);
  ASSERT_EQ(again.prove("/u/again"), 0);
  ASSERT_TRUE(at.answer());
  ASSERT_EQ(again.sync(), 0);
  EXPECT_EQ(lines("db_server_proof(): the older entry of socket [" + std::to_string(before.welcome()) +
                  "] for [/u/again] is dropped\n"),
            1u)
      << lm_->err();
  EXPECT_TRUE(before.closed_by_peer());
  EXPECT_EQ(where("/u/again").port, at.port());
  const std::vector<std::string> list = asker_.clients();
  EXPECT_EQ(std::count(list.begin(), list.end(), lm_server_identity("/u/again")), 1);
}

// Proofs that are missing, malformed, made with another key or for another
// claim, and claims no proof follows: each is refused with one log line,
// nothing is listed, and the login manager serves on. A proof whose bytes
// cannot be read as one ends its connection; a challenge left unanswered
// ends it at the request wait limit.
TEST_F(LoginManagerClaims, BadProofsListNothing)
{
  qn_installation_key key;
  read_key(&key);
  qn_installation_key other;
  ASSERT_EQ(new_proof_challenge(other.bytes), 0);
  ASSERT_EQ(new_proof_challenge(other.bytes + QN_PROOF_CHALLENGE_SIZE), 0);
  auto made_with = [](const qn_installation_key &k, const std::string &universe, int port_shift) {
    return [&k, universe, port_shift](int sock, const unsigned char *challenge) {
      sockaddr_in end = own_end(sock);
      end.sin_port = htons(static_cast<uint16_t>(ntohs(end.sin_port) + port_shift));
      unsigned char proof[QN_PROOF_SIZE];
      installation_proof(k, challenge, universe.c_str(), end, proof);
      qn_send_data(sock, sizeof proof, proof);
    };
  };
  struct row_t {
    const char *name;
    bool claim;   // SET_DB_SERVER_INFO first
    bool listed;  // on a connection whose server is listed already
    // The rest of the exchange; the answer, or -1 when none came.
    std::function<int(LmConnection &, const std::string &universe, std::string *text)> proof;
    int answer;
    bool stays;          // the connection is served on
    std::string logged;  // the end of the one line the refusal writes
    int wait_ms;
  };
  const std::vector<row_t> rows = {
    {"a proof before any claim", false, false,
     [](LmConnection &c, const std::string &u, std::string *text) { return c.prove(u, text); }, 1, true,
     "]: no claim to serve a universe came before it\n", 5000},
    {"a proof made with another installation's key", true, false,
     [&](LmConnection &c, const std::string &u, std::string *text) {
       return proof_by_hand(c, made_with(other, u, 0), text);
     },
     2, true, "is refused: its proof of installation was not made with this installation's key\n", 5000},
    {"a proof for another universe", true, false,
     [&](LmConnection &c, const std::string &u, std::string *text) {
       return proof_by_hand(c, made_with(key, u + "x", 0), text);
     },
     2, true, "is refused: its proof of installation was not made with this installation's key\n", 5000},
    {"a proof for another end of the connection", true, false,
     [&](LmConnection &c, const std::string &u, std::string *text) {
       return proof_by_hand(c, made_with(key, u, 1), text);
     },
     2, true, "is refused: its proof of installation was not made with this installation's key\n", 5000},
    {"a proof of 31 bytes", true, false,
     [](LmConnection &c, const std::string &, std::string *text) {
       return proof_by_hand(
           c,
           [](int sock, const unsigned char *) {
             const unsigned char short_proof[QN_PROOF_SIZE - 1] = {};
             qn_send_data(sock, sizeof short_proof, short_proof);
           },
           text);
     },
     2, false, "is refused: its proof is no data block of 32 bytes\n", 5000},
    {"a proof of another kind", true, false,
     [](LmConnection &c, const std::string &, std::string *text) {
       return proof_by_hand(
           c, [](int sock, const unsigned char *) { qn_send_num(sock, NUMERIC_RESPONSE, QN_PROOF_SIZE); }, text);
     },
     2, false, "is refused: its proof is no data block of 32 bytes\n", 5000},
    {"a second claim on a proved connection", true, true,
     [](LmConnection &c, const std::string &u, std::string *text) { return c.prove(u, text); }, 1, true,
     "is refused: the server of this connection is listed already\n", 5000},
    {"a claim no proof follows", true, false,
     [](LmConnection &c, const std::string &, std::string *) { return c.sync() == 0 ? 0 : -1; }, 0, true,
     "is refused: no proof of installation followed it\n", 5000},
    {"a challenge left unanswered", true, false,
     [](LmConnection &c, const std::string &, std::string *) {
       int first = -1;
       unsigned char challenge[QN_PROOF_CHALLENGE_SIZE];
       if (c.request(DB_SERVER_PROOF) != 0 || c.recv_num(&first) != 0 || first != 0 ||
           qn_recv_data(c.sock(), sizeof challenge, challenge) != 0)
         return -2;
       return -1;
     },
     -1, false, ": its peer held a transfer past the time limit\n", 30000},
  };
  int serial = 0;
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    const std::string universe = "/u/bad" + std::to_string(serial++);
    LmConnection c;
    ServerStandIn greeter;
    ASSERT_TRUE(c.open(lm_->port()));
    if (r.listed) {
      ServerStandIn own;
      ASSERT_TRUE(become_server(c, own, universe + "-first"));
    } else {
      ASSERT_EQ(c.subscribe(lm_server_identity(universe)), 0);
    }
    const size_t before = lines(r.logged);
    if (r.claim) {
      ASSERT_EQ(c.announce(universe, "127.0.0.1", greeter.port()), 0);
    }
    std::string text;
    EXPECT_EQ(r.proof(c, universe, &text), r.answer);
    if (r.answer > 0) {
      EXPECT_NE(text.find(r.answer == 1 ? "The login manager refused the " : "The login manager did not accept "),
                std::string::npos)
          << text;
    }
    EXPECT_TRUE(wait_until([&] { return lines(r.logged) == before + 1; }, r.wait_ms)) << lm_->err();
    if (r.stays) {
      EXPECT_EQ(c.sync(), 0);
    } else {
      EXPECT_TRUE(c.closed_by_peer());
    }
    EXPECT_EQ(lines(r.logged), before + 1) << lm_->err();
    EXPECT_FALSE(greeter.waiting(0));
    EXPECT_EQ(where(universe).served, 0);
    EXPECT_FALSE(listed(lm_server_identity(universe)));
    ASSERT_TRUE(lm_->running());
  }
  EXPECT_EQ(lines("proved itself a server of this installation for [/u/bad"), 1u) << lm_->err();
}

namespace {

const char Lm_address[] = "10.77.0.1";
const char Remote_address[] = "10.77.0.2";

// The login manager in a private network whose lo also carries 10.77.0.1
// and 10.77.0.2: a peer from the second is another host to it.
class LoginManagerClaimsFromElsewhere : public ::testing::Test {
 protected:
  void SetUp() override
  {
    if (!net.unavailable().empty())
      GTEST_SKIP() << net.unavailable();
    lm = std::make_unique<LoginManager>(u);
    // It listens on the addresses it announces: this host's and the one
    // the other host reaches it on.
    lm->env().set("QUARN_ALT_LM_SERVER_IP_ADDRS", std::string("127.0.0.1,") + Lm_address);
    ASSERT_TRUE(lm->start()) << lm->out() << lm->err();
  }
  int served(const std::string &universe, std::string *hosts)
  {
    LmConnection asker;
    int found = -1, port = 0;
    bool is_null = true;
    if (!asker.open(lm->port()) || asker.request(GET_DB_SERVER_INFO) != 0 ||
        asker.send_null_string(universe.c_str()) != 0 || asker.recv_num(&found) != 0)
      return -1;
    if (found == 1 && (asker.recv_null_string(hosts, &is_null) != 0 || asker.recv_num(&port) != 0))
      return -1;
    return found;
  }
  PrivateNetwork net;
  TempUniverse u;
  std::unique_ptr<LoginManager> lm;
};

} // namespace

// The first announced address, which clients try first, must be the
// claimer's: the address its connection comes from, or for a peer on a
// loopback address, an address of this host. Each claim here is proved
// with the installation key.
TEST_F(LoginManagerClaimsFromElsewhere, ClaimNamesTheClaimer)
{
  struct row_t {
    const char *name;
    const char *from;   // nullptr: loopback
    std::string first;  // the first announced address
    const char *why;    // nullptr: listed
  };
  const row_t rows[] = {
    {"another host, its own address", Remote_address, Remote_address, nullptr},
    {"another host, the loopback address", Remote_address, "127.0.0.1",
     "its first address is not the one it comes from"},
    {"another host, the login manager's address", Remote_address, Lm_address,
     "its first address is not the one it comes from"},
    {"another host, no address", Remote_address, "server.example", "its first address is no IPv4 address"},
    {"this host on loopback, another of its addresses", nullptr, Lm_address, nullptr},
    {"this host on loopback, an address of no interface", nullptr, "10.77.9.9",
     "its first address is none of this host's"},
  };
  int serial = 0;
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    const std::string universe = "/u/far" + std::to_string(serial++);
    std::unique_ptr<ServerStandIn> stand_in;
    int port = 4711;
    if (r.why == nullptr) {
      stand_in = std::make_unique<ServerStandIn>(r.first);
      ASSERT_TRUE(stand_in->ok());
      port = stand_in->port();
    }
    LmConnection c;
    ASSERT_TRUE(r.from != nullptr ? c.open_from(r.from, Lm_address, lm->port()) : c.open(lm->port()));
    ASSERT_EQ(c.subscribe(lm_server_identity(universe)), 0);
    const std::string hosts = r.first + ",10.1.2.3";
    ASSERT_EQ(c.announce(universe, hosts, port), 0);
    std::string text;
    std::string where;
    if (r.why == nullptr) {
      ASSERT_EQ(c.prove(universe, &text), 0) << text;
      ASSERT_TRUE(stand_in->answer());
      ASSERT_EQ(c.sync(), 0);
      EXPECT_EQ(served(universe, &where), 1);
      EXPECT_EQ(where, hosts);
    } else {
      EXPECT_EQ(c.prove(universe, &text), 1);
      EXPECT_EQ(text, "The login manager refused the claim to serve " + universe + ": " + r.why + ".");
      EXPECT_EQ(served(universe, &where), 0);
      EXPECT_EQ(occurrences(lm->err(), "to serve [" + universe + "] at [" + hosts + "] port [4711] is refused: " +
                                           r.why + "\n"),
                1u)
          << lm->err();
    }
  }
}
