// Test program: a central server of the tests' own. It speaks the real
// protocol by handing every connection on to the real server, and answers
// the requests it is told to take as the real server never does.
//   qn_relay_server <real server port> intro=<answer>|close
// It listens on 127.0.0.1 at a port the kernel picks and prints
// "listening <port>". Each connection is joined to a new one to the real
// server, and the bytes go both ways unchanged, except for the first
// INTRODUCTION_REQUEST of any connection:
//   intro=<answer>  the request is allowed here, the proposed items are
//                   read, and <answer> is the outcome; the
//                   INTRODUCTION_COMPLETE that follows on that connection is
//                   taken here too (its items and reasons read) and
//                   answered 1. The real server sees neither.
//   intro=close     the connection is closed at the request.
// What it takes is printed: "took INTRODUCTION_REQUEST: <n> items,
// answered <answer>", "took INTRODUCTION_COMPLETE: <n> items", "closed at
// INTRODUCTION_REQUEST". Later requests of every kind are handed on.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client_server.h"
#include "peer_listen.h"
#include "sock_transfer.h"
#include "transfer_cache.h"

namespace {

struct Pair {
  int client = -1;
  int server = -1;
  bool owes_complete = false;  // its introduction was answered here
};

bool Intro_taken = false;

void say(const std::string &line)
{
  printf("%s\n", line.c_str());
  fflush(stdout);
}

int connect_real(int port)
{
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0)
    return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// The request header at the head of what the client sent, when a whole
// one is there; 0 when the bytes are something else. A header that has not
// all arrived yet is waited for a little.
request_type_t head_request(int fd)
{
  unsigned char wire[REQUEST_WIRE_SIZE];
  for (int tries = 0; tries < 20; tries++) {
    const ssize_t n = recv(fd, wire, sizeof wire, MSG_PEEK | MSG_DONTWAIT);
    if (n == static_cast<ssize_t>(sizeof wire)) {
      request_t r{};
      decode_request(wire, &r);
      return r.nature;
    }
    if (n <= 0)
      return static_cast<request_type_t>(0);
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 50);
  }
  return static_cast<request_type_t>(0);
}

// The item count and, when it is not 0, the items' block; the count or -1.
int take_items(int fd)
{
  info_type_t nature;
  int32_t count = 0;
  if (qn_recv_num(fd, &nature, &count) != 0)
    return -1;
  if (count != 0 && qn_get_cache(fd) != 0)
    return -1;
  return count;
}

bool answer(int fd, int32_t value)
{
  return qn_send_num(fd, NUMERIC_RESPONSE, value) == 0 && flush_send_buffer() == 0;
}

// False when the pair is to be closed.
bool take_intro(Pair &p, const std::string &rule)
{
  request_t r{};
  if (recv_request(p.client, &r) != 0)
    return false;
  Intro_taken = true;
  if (rule == "close") {
    say("closed at INTRODUCTION_REQUEST");
    return false;
  }
  if (!answer(p.client, 1))
    return false;
  const int count = take_items(p.client);
  if (count < 0)
    return false;
  const int32_t outcome = atoi(rule.c_str());
  if (!answer(p.client, outcome))
    return false;
  say("took INTRODUCTION_REQUEST: " + std::to_string(count) + " items, answered " + std::to_string(outcome));
  p.owes_complete = true;
  return true;
}

bool take_complete(Pair &p)
{
  request_t r{};
  if (recv_request(p.client, &r) != 0)
    return false;
  p.owes_complete = false;
  const int count = take_items(p.client);
  if (count < 0)
    return false;
  if (count > 0) {
    char **reasons = nullptr, **numbers = nullptr;
    int32_t reasons_n = 0, numbers_n = 0;
    const bool got = qn_recv_string_array(p.client, &reasons, &reasons_n) == 0 &&
                     qn_recv_string_array(p.client, &numbers, &numbers_n) == 0;
    qn_free_string_array(reasons);
    qn_free_string_array(numbers);
    if (!got)
      return false;
  }
  if (!answer(p.client, 1))
    return false;
  say("took INTRODUCTION_COMPLETE: " + std::to_string(count) + " items");
  return true;
}

// Hands what is waiting on `from` to `to`; false at the end of either.
bool pass_on(int from, int to)
{
  char buf[65536];
  const ssize_t n = recv(from, buf, sizeof buf, 0);
  if (n <= 0)
    return false;
  for (ssize_t done = 0; done < n;) {
    const ssize_t w = send(to, buf + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
    if (w <= 0)
      return false;
    done += w;
  }
  return true;
}

bool from_client(Pair &p, const std::string &rule)
{
  const request_type_t code = head_request(p.client);
  if (code == INTRODUCTION_REQUEST && !Intro_taken)
    return take_intro(p, rule);
  if (code == INTRODUCTION_COMPLETE && p.owes_complete)
    return take_complete(p);
  return pass_on(p.client, p.server);
}

} // namespace

int main(int argc, char **argv)
{
  if (argc != 3 || strncmp(argv[2], "intro=", 6) != 0) {
    fprintf(stderr, "usage: qn_relay_server <real server port> intro=<answer>|close\n");
    return 2;
  }
  const int real_port = atoi(argv[1]);
  const std::string rule = argv[2] + 6;
  const int listener = peer_listen(0);
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (listener < 0 || getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    perror("qn_relay_server: listen");
    return 1;
  }
  say("listening " + std::to_string(ntohs(a.sin_port)));

  std::vector<Pair> pairs;
  for (;;) {
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    for (const Pair &p : pairs) {
      fds.push_back({p.client, POLLIN, 0});
      fds.push_back({p.server, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), -1) < 0)
      continue;
    std::vector<bool> ended(pairs.size(), false);
    for (size_t i = 0; i < pairs.size(); i++) {
      const short c = fds[1 + 2 * i].revents, s = fds[2 + 2 * i].revents;
      if (s != 0 && !pass_on(pairs[i].server, pairs[i].client))
        ended[i] = true;
      else if (c != 0 && !from_client(pairs[i], rule))
        ended[i] = true;
    }
    for (size_t i = pairs.size(); i-- > 0;)
      if (ended[i]) {
        close(pairs[i].client);
        close(pairs[i].server);
        pairs.erase(pairs.begin() + static_cast<long>(i));
      }
    if (fds[0].revents != 0) {
      const int c = accept(listener, nullptr, nullptr);
      if (c < 0)
        continue;
      const int s = connect_real(real_port);
      if (s < 0) {
        close(c);
        continue;
      }
      pairs.push_back({c, s, false});
    }
  }
}
