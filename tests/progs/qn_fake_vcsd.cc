// Test program standing in for the version-control daemon: writes its
// argument vector, one word a line, to <QN_FAKE_VCSD_DIR>/vcsd.<first
// argument> and exits.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
  const char *dir = getenv("QN_FAKE_VCSD_DIR");
  if (dir == nullptr || argc < 2)
    return 2;
  std::string path = std::string(dir) + "/vcsd." + argv[1];
  std::string tmp = path + ".part";
  FILE *fp = fopen(tmp.c_str(), "w");
  if (fp == nullptr)
    return 3;
  for (int i = 0; i < argc; i++)
    fprintf(fp, "%s\n", argv[i]);
  // Renamed whole so that the test never reads half a file.
  if (fclose(fp) != 0 || rename(tmp.c_str(), path.c_str()) != 0)
    return 4;
  return 0;
}
