// The group records of the loaded universe and their look-ups.
#include <string>
#include <vector>

#include "connection_table.h"
#include "groups.h"

// Never destroyed: the loaded universe stays whole and reachable through the
// exit handlers and the exit itself.
std::vector<group_t> &Groups = *new std::vector<group_t>;
std::vector<const char *> &Group_names = *new std::vector<const char *>{nullptr};

int conn_group(int sock)
{
  if (Connection == nullptr || !valid_sock(sock))
    return -1;
  int g = Connection[sock].group;
  return g >= 0 && g < num_groups() ? g : -1;
}

int group_index(const char *name)
{
  if (name == nullptr)
    return -1;
  for (int g = 0; g < num_groups(); g++)
    if (Groups[g].name == name)
      return g;
  return -1;
}
