// Test program: writes and reads credential records as a separate process.
//   qn_cred_tool write <file> <user> <password>   stores one 33-byte record
//   qn_cred_tool read <file>                      prints user=[..] password=[..]
//   qn_cred_tool scramble <text>                  prints the scrambled bytes in hex
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "qn_cipher.h"
#include "qn_diag.h"

int main(int argc, char **argv)
{
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "write" && argc == 5) {
    tEncyptedCredential *rec = encrypt_data(argv[3], argv[4]);
    if (rec == nullptr) {
      fprintf(stderr, "qn_cred_tool: no record\n");
      return 1;
    }
    // Beside the target, then renamed over it.
    std::string tmp = std::string(argv[2]) + ".tmp";
    FILE *fp = fopen(tmp.c_str(), "wb");
    bool ok = fp != nullptr && fwrite(rec, sizeof *rec, 1, fp) == 1;
    ok = fp != nullptr && fflush(fp) == 0 && fsync(fileno(fp)) == 0 && ok;
    if (fp != nullptr)
      ok = fclose(fp) == 0 && ok;
    free(rec);
    if (!ok || rename(tmp.c_str(), argv[2]) != 0) {
      perror("qn_cred_tool: write");
      unlink(tmp.c_str());
      return 1;
    }
    return 0;
  }
  if (cmd == "read" && argc == 3) {
    tEncyptedCredential rec;
    FILE *fp = fopen(argv[2], "rb");
    if (fp == nullptr || fread(&rec, sizeof rec, 1, fp) != 1) {
      perror("qn_cred_tool: read");
      return 1;
    }
    fclose(fp);
    char user[17], password[17];
    decrypt_data(&rec, user, password);
    printf("user=[%s] password=[%s]\n", user, password);
    return 0;
  }
  if (cmd == "scramble" && argc == 3) {
    std::string text = argv[2];
    encrypt_socket_data(text.data(), static_cast<int>(text.size()));
    for (unsigned char c : text)
      printf("%02x", c);
    printf("\n");
    return 0;
  }
  fprintf(stderr, "usage: qn_cred_tool write <file> <user> <password> | read <file> | scramble <text>\n");
  return 2;
}
