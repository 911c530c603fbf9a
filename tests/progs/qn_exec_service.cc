// Test program: the host's remote-execution ("exec") service on loopback,
// checking user names and passwords against the accounts of this host.
//   qn_exec_service <port>
// Listens on 127.0.0.1:<port>, prints "listening", then serves one
// connection after another: it reads four texts each ended by a zero byte
// (the error-channel port, which must be empty, the user, the password and
// the command), answers a zero byte when the account exists and the password
// is its own, else the byte 1 and "Login incorrect.", and closes. It runs
// nothing. Per connection it prints "user <user> command <command>
// accepted|refused" (never the password). Reading the host's password hashes
// needs root.
#include <crypt.h>
#include <pwd.h>
#include <shadow.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "peer_listen.h"

namespace {

const size_t Field_max = 1024;

// One text up to its zero byte; false when the peer ends first.
bool read_field(int sock, std::string *text)
{
  text->clear();
  for (;;) {
    char c;
    if (recv(sock, &c, 1, 0) != 1)
      return false;
    if (c == '\0')
      return true;
    if (text->size() >= Field_max)
      return false;
    *text += c;
  }
}

bool password_is_right(const std::string &user, const std::string &password)
{
  if (getpwnam(user.c_str()) == nullptr)
    return false;
  struct spwd *shadow = getspnam(user.c_str());
  if (shadow == nullptr || shadow->sp_pwdp == nullptr || shadow->sp_pwdp[0] == '\0')
    return false;
  struct crypt_data data;
  memset(&data, 0, sizeof data);
  const char *hashed = crypt_r(password.c_str(), shadow->sp_pwdp, &data);
  return hashed != nullptr && strcmp(hashed, shadow->sp_pwdp) == 0;
}

void serve(int sock)
{
  timeval tv{20, 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string channel, user, password, command;
  if (!read_field(sock, &channel) || !read_field(sock, &user) || !read_field(sock, &password) ||
      !read_field(sock, &command)) {
    printf("incomplete request\n");
    return;
  }
  const bool ok = channel.empty() && password_is_right(user, password);
  explicit_bzero(password.data(), password.size());
  static const char refused[] = "\001Login incorrect.\n";
  if (ok)
    send(sock, "", 1, MSG_NOSIGNAL);
  else
    send(sock, refused, sizeof refused - 1, MSG_NOSIGNAL);
  printf("user %s command %s %s\n", user.c_str(), command.c_str(), ok ? "accepted" : "refused");
}

} // namespace

int main(int argc, char **argv)
{
  if (argc != 2) {
    fprintf(stderr, "usage: qn_exec_service <port>\n");
    return 2;
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  int ls = peer_listen(atoi(argv[1]));
  if (ls < 0) {
    perror("qn_exec_service: listen");
    return 2;
  }
  printf("listening\n");
  for (;;) {
    int sock = accept(ls, nullptr, nullptr);
    if (sock < 0)
      continue;
    serve(sock);
    close(sock);
  }
}
