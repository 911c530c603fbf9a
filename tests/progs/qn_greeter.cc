// Test program: a listening peer that greets like a central server or a
// login manager, with the greeting chosen by the test.
//   qn_greeter ip=<addr> port=<p> [kid=<p>] [first=<kind>] [num=<n>]
//              [inode=<n>|none] [answer=<n>] [reason=<text>]
// It listens on <addr>:<p> (and <addr>:<kid> without accepting there) and
// prints "listening". On each connection it sends the first item (kind
// 301 by default, number <num>) unless first=none, then a number item with
// the inode unless inode=none, and closes when either is "none". Then it
// serves requests: POPUP_ISSUE reads a string and answers <answer>;
// SUBSCRIBE and ADMIN_SUBSCRIBE read a string and answer <answer>, followed
// by <reason> when <answer> is not 0 (else by the number 0); anything else
// ends the connection.
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "client_server.h"
#include "qn_diag.h"
#include "peer_listen.h"

namespace {

void serve(int c, std::map<std::string, std::string> &opt)
{
  const int answer = atoi(opt["answer"].c_str());
  if (opt["first"] == "none")
    return;
  int first = opt["first"].empty() ? WELCOME_ABOARD : atoi(opt["first"].c_str());
  if (qn_send_num(c, static_cast<info_type_t>(first), atoi(opt["num"].c_str())) != 0)
    return;
  if (opt["inode"] == "none")
    return;
  if (!opt["inode"].empty() && qn_send_num(c, NUMERIC_RESPONSE, atoi(opt["inode"].c_str())) != 0)
    return;
  for (;;) {
    request_t req;
    if (recv_request(c, &req) != 0)
      return;
    char *text = nullptr;
    if (req.nature != POPUP_ISSUE && req.nature != SUBSCRIBE && req.nature != ADMIN_SUBSCRIBE)
      return;
    if (qn_recv_string(c, &text) != 0)
      return;
    printf("got %d [%s]\n", req.nature, text);
    fflush(stdout);
    free(text);
    qn_send_num(c, NUMERIC_RESPONSE, answer);
    if (req.nature == POPUP_ISSUE)
      continue;
    if (answer != 0)
      qn_send_string(c, opt["reason"].c_str());
    else
      qn_send_num(c, NUMERIC_RESPONSE, 0);
  }
}

} // namespace

int main(int argc, char **argv)
{
  std::map<std::string, std::string> opt;
  for (int i = 1; i < argc; i++) {
    const char *eq = strchr(argv[i], '=');
    if (eq != nullptr)
      opt[std::string(argv[i], eq - argv[i])] = eq + 1;
  }
  const std::string ip = opt["ip"].empty() ? "127.0.0.1" : opt["ip"];
  int server = peer_listen(atoi(opt["port"].c_str()), ip.c_str(), 16);
  int kid = opt["kid"].empty() ? -1 : peer_listen(atoi(opt["kid"].c_str()), ip.c_str(), 16);
  if (server < 0 || (!opt["kid"].empty() && kid < 0)) {
    perror("qn_greeter: listen");
    return 2;
  }
  (void)kid;
  printf("listening\n");
  fflush(stdout);
  for (;;) {
    int c = accept(server, nullptr, nullptr);
    if (c < 0)
      continue;
    // Closed with a reset: no TIME_WAIT is left on the port for later tests.
    linger l{1, 0};
    setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    serve(c, opt);
    close(c);
  }
}
