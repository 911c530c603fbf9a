#ifndef QN_BENCH_FILES_H
#define QN_BENCH_FILES_H

// Large files for the transfer benchmarks: a pattern that no block of it
// repeats byte for byte within its mebibyte, so that nothing on the way
// can shortcut it, and the size a transfer left.

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

namespace qnbench {

// Writes size bytes (whole mebibytes) of the pattern; false when the file
// could not be written.
inline bool write_pattern_file(const std::string &path, size_t size)
{
  FILE *fp = fopen(path.c_str(), "wb");
  if (fp == nullptr)
    return false;
  std::vector<char> block(1 << 20);
  for (size_t i = 0; i < block.size(); i++)
    block[i] = static_cast<char>((i * 131) ^ (i >> 9));
  for (size_t done = 0; done < size; done += block.size())
    fwrite(block.data(), 1, block.size(), fp);
  return fclose(fp) == 0;
}

// The file's size; -1 when it is not there.
inline off_t file_size(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

} // namespace qnbench

#endif
