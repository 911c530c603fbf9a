// Claims to serve a universe: the login manager stores one only after it
// connected back to the announced address and port and was greeted as a
// central server greets, and gives a universe that a checked, live server
// holds to no other claim.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "client_server.h"
#include "qn_lm_fixture.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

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
  size_t refusals() const
  {
    const std::string err = lm_->err();
    size_t n = 0;
    for (size_t at = err.find("set_db_server_info(): the claim of socket"); at != std::string::npos;
         at = err.find("set_db_server_info(): the claim of socket", at + 1))
      n++;
    return n;
  }
  TempUniverse u_;
  std::unique_ptr<LoginManager> lm_;
  LmConnection asker_;
};

} // namespace

// A claim is stored once the announced address greets the connection back;
// an address where nobody listens, or a listener that never greets, leaves
// the universe unserved, with one log line, and the claimant connected.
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
    LmConnection claimant;
    ASSERT_TRUE(claimant.open(lm_->port()));
    ASSERT_EQ(claimant.subscribe(lm_server_identity(universe)), 0);
    ASSERT_EQ(claimant.announce(universe, "127.0.0.1", port, port + 1, 77), 0);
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

// A claimant that was never checked holds nothing: its central-server
// identity is not listed and the real server gets the universe. A checked,
// live server keeps it: another claim for it is refused even where its own
// address would greet; once the holder is gone the universe is free again.
TEST_F(LoginManagerClaims, HeldUniverseIsNotGivenAway)
{
  LmConnection squatter;
  ASSERT_TRUE(squatter.open(lm_->port()));
  ASSERT_EQ(squatter.subscribe(lm_server_identity("/u/one")), 0);
  ServerStandIn silent;
  ASSERT_EQ(squatter.announce("/u/one", "127.0.0.1", silent.port()), 0);
  ASSERT_TRUE(silent.answer(false));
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
  const size_t before = refusals();
  ASSERT_TRUE(rival.open(lm_->port()));
  ASSERT_EQ(rival.subscribe(lm_server_identity("/u/one")), 0);
  ASSERT_EQ(rival.announce("/u/one", "127.0.0.1", rivals.port()), 0);
  ASSERT_EQ(rival.sync(), 0);
  EXPECT_EQ(refusals(), before + 1);
  EXPECT_NE(lm_->err().find("is refused: the checked server on socket [" + std::to_string(holder.welcome()) +
                            "] serves it\n"),
            std::string::npos)
      << lm_->err();
  EXPECT_FALSE(rivals.waiting(200));
  EXPECT_EQ(where("/u/one").port, real.port());

  // The holder re-announces itself at a new port: its own claim is checked.
  ServerStandIn moved;
  ASSERT_EQ(holder.announce("/u/one", "127.0.0.1", moved.port(), 0, 815), 0);
  ASSERT_TRUE(moved.answer());
  EXPECT_EQ(where("/u/one").port, moved.port());

  holder.close();
  ASSERT_TRUE(wait_until([&] { return where("/u/one").served == 0; }));
  ASSERT_EQ(rival.announce("/u/one", "127.0.0.1", rivals.port()), 0);
  ASSERT_TRUE(rivals.answer());
  w = where("/u/one");
  EXPECT_EQ(w.served, 1);
  EXPECT_EQ(w.port, rivals.port());
}
