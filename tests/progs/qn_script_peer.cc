// Test program: a peer that plays a script of raw bytes against a client's
// server connection and server_kid connection.
//   qn_script_peer <script file> <server port> [<kid port>]
// Listens on 127.0.0.1, prints "listening", accepts the server connection
// (and the kid connection), then runs the script, one step a line:
//   S|K expect <hex>   reads as many bytes as the hex holds and prints
//                      "S|K got <hex of what came>"
//   S|K send <hex>     writes the bytes
//   S|K close          sends nothing more on that connection
// Blanks inside the hex are ignored; lines starting with '#' are skipped.
// After the script it prints "done", then reads each connection to its end,
// printing "S|K extra <hex>" for anything more that came and "S|K closed".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "hex_text.h"
#include "peer_listen.h"

namespace {

using qntest::hex;
using qntest::unhex;

int accept_one(int ls)
{
  int c = accept(ls, nullptr, nullptr);
  if (c < 0) {
    perror("qn_script_peer: accept");
    exit(2);
  }
  // A client that never sends must not hold the peer forever.
  timeval tv{20, 0};
  setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return c;
}

std::string read_n(int sock, size_t n)
{
  std::string out;
  char buf[4096];
  while (out.size() < n) {
    size_t want = n - out.size() < sizeof buf ? n - out.size() : sizeof buf;
    ssize_t r = recv(sock, buf, want, 0);
    if (r <= 0)
      break;
    out.append(buf, static_cast<size_t>(r));
  }
  return out;
}

void write_all(int sock, const std::string &bytes)
{
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t r = send(sock, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (r <= 0)
      return;
    done += static_cast<size_t>(r);
  }
}

void read_to_end(int sock, const char *name)
{
  char buf[4096];
  for (;;) {
    ssize_t r = recv(sock, buf, sizeof buf, 0);
    if (r <= 0)
      break;
    printf("%s extra %s\n", name, hex(std::string(buf, static_cast<size_t>(r))).c_str());
    fflush(stdout);
  }
  printf("%s closed\n", name);
  fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
  if (argc < 3) {
    fprintf(stderr, "usage: qn_script_peer <script> <server port> [<kid port>]\n");
    return 2;
  }
  int server_ls = peer_listen(atoi(argv[2]));
  int kid_ls = argc > 3 ? peer_listen(atoi(argv[3])) : -1;
  if (server_ls < 0 || (argc > 3 && kid_ls < 0)) {
    perror("qn_script_peer: listen");
    return 2;
  }
  printf("listening\n");
  fflush(stdout);
  int s = accept_one(server_ls);
  int k = kid_ls >= 0 ? accept_one(kid_ls) : -1;

  std::ifstream script(argv[1]);
  std::string line;
  while (std::getline(script, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream words(line);
    std::string conn, verb;
    words >> conn >> verb;
    std::string rest;
    std::getline(words, rest);
    int sock = conn == "K" ? k : s;
    std::string bytes = unhex(rest);
    if (verb == "expect")
      printf("%s got %s\n", conn.c_str(), hex(read_n(sock, bytes.size())).c_str());
    else if (verb == "send")
      write_all(sock, bytes);
    else if (verb == "close")
      shutdown(sock, SHUT_WR);
    else
      printf("bad step: %s\n", line.c_str());
    fflush(stdout);
  }
  printf("done\n");
  fflush(stdout);
  read_to_end(s, "S");
  if (k >= 0)
    read_to_end(k, "K");
  return 0;
}
