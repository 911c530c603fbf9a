// The words of a client's identity text.
#include <cstdio>
#include <cstdlib>

#include "identity_text.h"

void id_string_val(const char *identity, char *host, char *user, char *prog, int *pid)
{
  // Set before the null check, so a null or short identity still leaves every output defined.
  host[0] = user[0] = prog[0] = '\0';
  *pid = -1;
  if (identity == nullptr)
    return;
  std::vector<std::string> tok = identity_words(identity, 4);
  char *outs[] = {host, user, prog};
  // A longer word is cut to 1023 bytes.
  for (size_t i = 0; i < 3 && i < tok.size(); i++)
    snprintf(outs[i], QN_IDENT_BUFFER, "%s", tok[i].c_str());
  // A fourth word without leading digits gives 0, not -1.
  if (tok.size() >= 4)
    *pid = atoi(tok[3].c_str());
}
