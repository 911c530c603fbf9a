// This host's address list, binding to a chosen local address, resolution of
// dotted addresses and the two ends of real loopback connections.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "qn_host.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

// Checks one library that keeps its address list, its table of binary addresses and the selected
// index as state shared by the whole process. Tests that depend on the list therefore begin with
// reset_addresses(), install addresses through one of the setters, and read the result back
// through list_texts() and selected_text(). The socket helpers below then supply real loopback
// endpoints, so that a selected address can be bound, connected and compared with what
// getConnectionInfo() reports at either end.
std::vector<std::string> list_texts()
{
  std::vector<std::string> out;
  for (ip_list_t *p = ip_address_list(); p != nullptr; p = p->next)
    out.push_back(p->ip);
  return out;
}

// Frees the list and the address table separately, then puts the index back to 0 so a selection
// from an earlier test cannot carry over. Afterwards both getters of the selected address return
// null until a setter runs.
void reset_addresses()
{
  free_ip_addresses();
  free_hostent_addresses();
  set_selected_internet_addr(0);
}

// The null case gets a text of its own because building a std::string from a null pointer is
// undefined. An empty table can then be compared like any other result.
std::string selected_text()
{
  const char *t = get_selected_internet_addr_new();
  return t ? t : "(null)";
}

// A socket owned by the test.
struct Sock {
  int fd;
  // Without an argument each construction opens a new TCP socket. With one, the object takes over
  // that descriptor, and a -1 from a failed bound_loopback() or accept() may be passed in, since
  // the destructor skips negative values.
  explicit Sock(int f = socket(AF_INET, SOCK_STREAM, 0)) : fd(f) {}
  ~Sock()
  {
    if (fd >= 0)
      close(fd);
  }
  // A copy would hold the same descriptor and close it twice, the second time perhaps hitting an
  // unrelated socket that had been given the same number.
  Sock(const Sock &) = delete;
  Sock &operator=(const Sock &) = delete;
};

// Returns the port in host order, or -1 when getsockname() fails. This is how the tests learn the
// port the system picked after a bind to port 0.
int local_port(int fd)
{
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
    return -1;
  return ntohs(sa.sin_port);
}

// A socket bound to 127.0.0.1 on a port the system picks, listening or not.
int bound_loopback(bool listening)
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = 0;
  // listen() runs only after a successful bind and only when asked for. Either failure closes the
  // descriptor here, so a caller that gets -1 has nothing to release.
  if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || (listening && listen(fd, 4) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

int connect_to(int fd, int port)
{
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(static_cast<uint16_t>(port));
  // The raw result is returned with errno untouched, because callers print it or tell EINPROGRESS
  // from ECONNREFUSED by it.
  return connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
}

} // namespace

TEST(HostAddresses, SelectedAlternateAddressIsWhatThePeerSees)
{
  reset_addresses();
  set_alt_host_ip_addrs("127.0.0.1,127.0.0.2");
  EXPECT_EQ(list_texts(), (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
  // The second entry is chosen on purpose: the first is what index 0 gives anyway, so selecting it
  // would not show that the lookup worked.
  set_internet_addr("127.0.0.2");
  ASSERT_EQ(selected_text(), "127.0.0.2");
  ASSERT_NE(get_selected_internet_addr(), nullptr);
  EXPECT_EQ(get_selected_internet_addr()->s_addr, inet_addr("127.0.0.2"));

  Sock listener(bound_loopback(true));
  ASSERT_GE(listener.fd, 0);
  int server_port = local_port(listener.fd);
  Sock client;
  // The bind has to come before connect(), which would otherwise let the system choose the source
  // address and port itself.
  ASSERT_EQ(bindClientIpToSock(client.fd, get_selected_internet_addr_new()), 0);
  ASSERT_EQ(connect_to(client.fd, server_port), 0) << strerror(errno);
  Sock accepted(accept(listener.fd, nullptr, nullptr));
  ASSERT_GE(accepted.fd, 0);

  char s_ip[16], c_ip[16];
  int s_port = 0, c_port = 0;
  // The accepting side: its peer is the client.
  ASSERT_EQ(getConnectionInfo(accepted.fd, 0, s_ip, c_ip, &s_port, &c_port), 0);
  EXPECT_STREQ(c_ip, "127.0.0.2");
  EXPECT_EQ(c_port, local_port(client.fd));
  EXPECT_STREQ(s_ip, "127.0.0.1");
  EXPECT_EQ(s_port, server_port);
  // The connecting side: its peer is the server.
  ASSERT_EQ(getConnectionInfo(client.fd, 1, s_ip, c_ip, &s_port, &c_port), 0);
  EXPECT_STREQ(s_ip, "127.0.0.1");
  EXPECT_EQ(s_port, server_port);
  EXPECT_STREQ(c_ip, "127.0.0.2");
  EXPECT_EQ(c_port, local_port(client.fd));
}

TEST(HostAddresses, UnknownAddressSelectsTheFirstWithAnError)
{
  reset_addresses();
  set_alt_host_ip_addrs("127.0.0.1,127.0.0.2");
  set_internet_addr("127.0.0.2");
  testing::internal::CaptureStderr();
  set_internet_addr("10.9.9.9");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("\t set_internet_addr ERROR - Unable to find index for addr [10.9.9.9]\n"), std::string::npos)
      << err;
  EXPECT_EQ(selected_text(), "127.0.0.1");

  set_internet_addr("127.0.0.2");
  testing::internal::CaptureStderr();
  set_internet_addr(nullptr);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Unable to find index for addr [NULL]\n"), std::string::npos) << err;
  EXPECT_EQ(selected_text(), "127.0.0.1");

  // With no list installed even a well-formed address cannot be found, and there is no first entry
  // to fall back to, so both getters give null.
  reset_addresses();
  testing::internal::CaptureStderr();
  set_internet_addr("127.0.0.1");
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Unable to find index for addr [127.0.0.1]\n"), std::string::npos) << err;
  EXPECT_EQ(get_selected_internet_addr(), nullptr);
  EXPECT_EQ(get_selected_internet_addr_new(), nullptr);
}

TEST(HostAddresses, AlternateListForms)
{
  std::string hundred;
  std::vector<std::string> hundred_list;
  for (int i = 1; i <= 100; i++) {
    std::string a = "127.0.1." + std::to_string(i);
    hundred += (i > 1 ? "," : "") + a;
    hundred_list.push_back(a);
  }
  struct Case {
    const char *name;
    std::string input;
    std::vector<std::string> list;
    const char *message;  // on standard error, or empty
  } cases[] = {
      {"one address without a comma", "127.0.0.5", {"127.0.0.5"}, ""},
      {"order kept", "127.0.0.9,127.0.0.3,127.0.0.7", {"127.0.0.9", "127.0.0.3", "127.0.0.7"}, ""},
      {"empty pieces skipped", ",127.0.0.1,,127.0.0.2,", {"127.0.0.1", "127.0.0.2"}, ""},
      {"bad entry ends the list", "127.0.0.1,127.0.0.2,bad,127.0.0.3", {"127.0.0.1", "127.0.0.2"},
       "set_alt_host_ip_addrs(): ERROR - inet_addr() failed for [bad]\n"},
      {"bad first entry", "300.1.1.1,127.0.0.3", {}, "inet_addr() failed for [300.1.1.1]\n"},
      {"many entries", hundred, hundred_list, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The state outlives each row, so without this a row expecting an empty list would see the
    // addresses of the row before it.
    reset_addresses();
    testing::internal::CaptureStderr();
    set_alt_host_ip_addrs(c.input.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(list_texts(), c.list);
    // An empty message is a check too: such a row must write nothing at all to standard error.
    if (*c.message)
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
    else
      EXPECT_EQ(err, "");
    // Every listed address selects its own table entry, and the table holds
    // nothing beyond the list: one past its end falls back to the first.
    for (size_t i = 0; i < c.list.size(); i++) {
      set_selected_internet_addr(static_cast<int>(i));
      EXPECT_EQ(selected_text(), c.list[i]);
    }
    // For a list of two this asks for index 2 and expects entry 0. For an empty list it asks for
    // index 0, which is already past the end, and expects null.
    set_selected_internet_addr(static_cast<int>(c.list.size()));
    EXPECT_EQ(selected_text(), c.list.empty() ? "(null)" : c.list[0]);
  }
}

TEST(HostAddresses, EmptyAlternateListChangesNothing)
{
  reset_addresses();
  set_alt_host_ip_addrs("127.0.0.4");
  // The cast gives both elements the type const char *; a bare nullptr would leave the loop's list
  // without a single deducible type.
  for (const char *input : {static_cast<const char *>(nullptr), ""}) {
    testing::internal::CaptureStderr();
    set_alt_host_ip_addrs(input);
    std::string err = testing::internal::GetCapturedStderr();
    // Two blanks follow the colon here, while the message for a bad entry has one. The search is
    // exact, so the spacing is part of what is checked.
    EXPECT_NE(err.find("set_alt_host_ip_addrs():  ERROR - input apHostent is NULL\n"), std::string::npos) << err;
    EXPECT_EQ(list_texts(), std::vector<std::string>{"127.0.0.4"});
  }
}

TEST(HostAddresses, ExistingListIsKept)
{
  reset_addresses();
  get_ip_addresses("127.0.0.1");
  EXPECT_EQ(list_texts(), std::vector<std::string>{"127.0.0.1"});
  get_ip_addresses("127.0.0.2");
  EXPECT_EQ(list_texts(), std::vector<std::string>{"127.0.0.1"});
  // An alternate list installed first survives the program's own build.
  set_alt_host_ip_addrs("127.0.0.3,127.0.0.4");
  get_ip_addresses(nullptr);
  EXPECT_EQ(list_texts(), (std::vector<std::string>{"127.0.0.3", "127.0.0.4"}));
}

TEST(HostAddresses, HostEntryReplacesTheList)
{
  reset_addresses();
  set_alt_host_ip_addrs("127.0.0.1,127.0.0.2");
  struct hostent *entry = getNetworkHostInfo("127.0.0.6");
  ASSERT_NE(entry, nullptr);
  set_hostent_info(entry);
  EXPECT_EQ(list_texts(), std::vector<std::string>{"127.0.0.6"});
  EXPECT_EQ(selected_text(), "127.0.0.6");

  testing::internal::CaptureStderr();
  set_hostent_info(nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("set_hostent_info():  ERROR - input apHostent is NULL\n"), std::string::npos) << err;
  EXPECT_EQ(list_texts(), std::vector<std::string>{"127.0.0.6"});
}

TEST(HostAddresses, AlternateClientAddressIsKept)
{
  useAltClientIpAddr(1);
  EXPECT_EQ(isUsingAltClientIpAddr(), 1);
  std::string text = "127.0.0.2";
  setAltClientIpAddr(text.c_str());
  // Overwrites the caller's string after the call. The expected old text can only come back if the
  // setter took a copy rather than keeping the pointer.
  text = "changed";
  EXPECT_STREQ(getAltClientIpAddr(), "127.0.0.2");
  // Null clears the stored address. With the flag switched off below, this leaves the shared state
  // empty for whatever runs next in the process.
  setAltClientIpAddr(nullptr);
  EXPECT_EQ(getAltClientIpAddr(), nullptr);
  useAltClientIpAddr(0);
  EXPECT_EQ(isUsingAltClientIpAddr(), 0);
}

TEST(HostAddresses, DottedAddressResolvesToItself)
{
  struct hostent *entry = getNetworkHostInfo("10.255.1.2");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->h_addrtype, AF_INET);
  EXPECT_EQ(entry->h_length, 4);
  ASSERT_NE(entry->h_addr_list[0], nullptr);
  // The address array ends with a null pointer, so this proves that exactly one address was
  // returned.
  EXPECT_EQ(entry->h_addr_list[1], nullptr);
  in_addr a;
  // The entries are plain char pointers with no promise of alignment for an in_addr, hence the
  // copy instead of a cast.
  memcpy(&a, entry->h_addr_list[0], sizeof a);
  EXPECT_STREQ(inet_ntoa(a), "10.255.1.2");

  EXPECT_EQ(getNetworkHostInfo(nullptr), nullptr);
  EXPECT_EQ(getNetworkHostInfo(""), nullptr);
}

TEST(HostAddresses, BindResults)
{
  struct Case {
    const char *name;
    const char *ip;
    int result;
    const char *message;
  } cases[] = {
      {"no address", nullptr, 1, "bindClientIpToSock(): ERROR - Specified client IP addr is NULL\n"},
      {"five characters", "1.2.3", 2, "bindClientIpToSock(): ERROR - Specified client IP addr is invalid [1.2.3]\n"},
      {"six characters", "1.2.34", 2, "is invalid [1.2.34]\n"},
      {"not an address", "abcdefgh", -1, "bindClientIpToSock(): ERROR - bind() failed, errno: ["},
      {"not this host's", "192.0.2.1", -1, "failed for client IP [192.0.2.1]\n"},
      {"loopback", "127.0.0.2", 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs a new socket, because one that is already bound cannot be bound again.
    Sock s;
    testing::internal::CaptureStderr();
    int r = bindClientIpToSock(s.fd, c.ip);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, c.result);
    if (*c.message)
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
    else
      EXPECT_EQ(err, "");
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ASSERT_EQ(getsockname(s.fd, reinterpret_cast<sockaddr *>(&sa), &len), 0);
    if (r == 0) {
      EXPECT_STREQ(inet_ntoa(sa.sin_addr), "127.0.0.2");
      EXPECT_NE(ntohs(sa.sin_port), 0);
    } else {
      // Nothing was bound.
      EXPECT_EQ(ntohs(sa.sin_port), 0);
      EXPECT_EQ(sa.sin_addr.s_addr, htonl(INADDR_ANY));
    }
  }
}

TEST(HostAddresses, ConnectionInfoArgumentErrors)
{
  Sock s;
  // The outputs start with recognisable values that no row may change. They are shared by the
  // rows, so a stray write would also show in the rows after it.
  char s_ip[16] = "untouched", c_ip[16] = "untouched";
  int s_port = 7, c_port = 7;
  struct Case {
    const char *name;
    int sock;
    int connected;
    // False passes null for the server address only. The client buffer is still supplied, so one
    // missing output is enough for -2.
    bool outputs;
    int result;
    const char *message;
  } cases[] = {
      {"bad socket", -1, 1, true, -1, "getConnectionInfo(): - ERROR: invalid socket ID [-1]\n"},
      {"bad flag", s.fd, 2, true, -9, "getConnectionInfo(): - ERROR: invalid value for anIsConnectedSock [2]\n"},
      {"no outputs", s.fd, 1, false, -2,
       "getConnectionInfo(): - ERROR: must provide memory for output client, server IPs\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    int r = getConnectionInfo(c.sock, c.connected, c.outputs ? s_ip : nullptr, c_ip, &s_port, &c_port);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, c.result);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_STREQ(s_ip, "untouched");
    EXPECT_EQ(s_port, 7);
  }
}

TEST(HostAddresses, RefusedNonBlockingConnectHasNoPeer)
{
  // A bound socket that does not listen: a connect to it is refused.
  Sock closed_port(bound_loopback(false));
  ASSERT_GE(closed_port.fd, 0);
  Sock s;
  // Non-blocking mode makes connect() return without waiting for the outcome, so the failure is
  // met later, as in a program that polls its sockets.
  fcntl(s.fd, F_SETFL, fcntl(s.fd, F_GETFL) | O_NONBLOCK);
  int r = connect_to(s.fd, local_port(closed_port.fd));
  if (r != 0) {
    // On loopback the refusal may arrive before connect() returns or just after it, so both codes
    // are accepted.
    ASSERT_TRUE(errno == EINPROGRESS || errno == ECONNREFUSED) << strerror(errno);
    // POLLOUT is reported once the attempt has finished, whether it succeeded or failed. Waiting
    // for it, for at most ten seconds, keeps the next call from looking at a connection still in
    // progress.
    pollfd p{s.fd, POLLOUT, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
  }
  char s_ip[16], c_ip[16];
  int s_port = 0, c_port = 0;
  testing::internal::CaptureStderr();
  r = getConnectionInfo(s.fd, 1, s_ip, c_ip, &s_port, &c_port);
  std::string err = testing::internal::GetCapturedStderr();
  // The flag 1 makes the peer the server, so it is the server's address and port that get the
  // placeholders "UnknownIP" and -1.
  EXPECT_EQ(r, -3);
  EXPECT_STREQ(s_ip, "UnknownIP");
  EXPECT_EQ(s_port, -1);
  EXPECT_NE(err.find("getConnectionInfo(): INFO - getpeername() failed, errno: ["), std::string::npos) << err;
  EXPECT_NE(err.find("getConnectionInfo():  WARNING getpeername() failed for lsServerInfo\n"), std::string::npos)
      << err;
}

TEST(HostAddresses, UnresolvableHostNameEndsTheProgram)
{
  Env env;
  // A reserved name that never resolves; one short try of the name servers.
  env.set("RES_OPTIONS", "attempts:1 timeout:1");
  // The lookup failure ends the process that makes it, so it runs in a separate probe program;
  // done here it would end the whole test run.
  RunResult r = run({bin("qn_host_probe"), "no-such-host.invalid"}, env);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("get_ip_addresses(): FATAL ERROR gethostbyname failed for host [no-such-host.invalid]\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");

  // The same probe with an address that resolves must exit with 0, which shows that the failure
  // above came from the name and not from the probe or its environment.
  r = run({bin("qn_host_probe"), "127.0.0.2"}, env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ip: 127.0.0.2\n");
}
