// Text helpers of the table and item file readers.
#include "table_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "qn_file.h"

bool read_stream(FILE *fp, std::string &out, int mode)
{
  char chunk[65536];
  for (;;) {
    size_t n = qn_fread(chunk, 1, sizeof chunk, fp, mode);
    out.append(chunk, n);
    if (n < sizeof chunk)
      return ferror(fp) == 0;
  }
}

bool read_whole_line(FILE *fp, std::string &line, int mode)
{
  line.clear();
  // A stream the layer refuses (remote without the remote layer) reads as
  // empty, after the layer's own message.
  if (mode == QN_MODE_REMOTE && qn_remote_layer_installed() == 0) {
    char refused[2];
    qn_fgets(refused, sizeof refused, fp, mode);
    return false;
  }
  // getline keeps every byte, a NUL included, where fgets pieces would let
  // a NUL hide the newline and join two lines.
  char *text = nullptr;
  size_t cap = 0;
  ssize_t n = getline(&text, &cap, fp);
  if (n > 0) {
    line.assign(text, static_cast<size_t>(n));
    if (line.back() == '\n')
      line.pop_back();
  }
  free(text);
  return n > 0;
}

whole_file_t read_whole_file(const char *path, std::string &text, int mode, bool measure)
{
  // A local file is read without a stream's buffer; one that does not open
  // goes the stream's way, which says why.
  const int fd = mode != QN_MODE_REMOTE && path != nullptr ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd >= 0) {
    struct qn_stat st;
    whole_file_t result = WHOLE_FILE_READ;
    if (measure && qn_stat(path, &st, mode) != 0) {
      result = WHOLE_FILE_NOT_MEASURED;
    } else {
      char chunk[65536];
      for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
          continue;
        if (n <= 0) {
          if (n < 0)
            result = WHOLE_FILE_NOT_READ;
          break;
        }
        text.append(chunk, static_cast<size_t>(n));
      }
    }
    close(fd);
    return result;
  }
  FILE *fp = qn_fopen(path, "r", mode);
  if (fp == nullptr)
    return WHOLE_FILE_NOT_OPENED;
  struct qn_stat st;
  whole_file_t result = WHOLE_FILE_READ;
  if (measure && qn_stat(path, &st, mode) != 0)
    result = WHOLE_FILE_NOT_MEASURED;
  else if (!read_stream(fp, text, mode))
    result = WHOLE_FILE_NOT_READ;
  qn_fclose(fp, mode);
  return result;
}

std::vector<std::string_view> split_runs(std::string_view text, const char *separators)
{
  // A table of the separators: a search through the set for every byte
  // would cost a call per byte of the text.
  bool sep[256] = {};
  for (const char *c = separators; *c != '\0'; c++)
    sep[static_cast<unsigned char>(*c)] = true;
  std::vector<std::string_view> parts;
  const char *p = text.data();
  const char *const end = p + text.size();
  while (p < end) {
    while (p < end && sep[static_cast<unsigned char>(*p)])
      p++;
    if (p == end)
      break;
    const char *start = p;
    while (p < end && !sep[static_cast<unsigned char>(*p)])
      p++;
    parts.emplace_back(start, static_cast<size_t>(p - start));
  }
  return parts;
}

std::vector<std::string_view> split_lines(std::string_view text)
{
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    pos = next;
  }
  return lines;
}

long long read_ll(const char *text)
{
  if (text == nullptr)
    return 0;
  errno = 0;
  long long v = strtoll(text, nullptr, 10);
  return v;
}

int read_int(const char *text)
{
  long long v = read_ll(text);
  if (v > INT_MAX)
    return INT_MAX;
  if (v < INT_MIN)
    return INT_MIN;
  return static_cast<int>(v);
}

std::string flatten_text(const char *text)
{
  std::string s;
  if (text != nullptr)
    append_flattened(&s, text, strlen(text));
  return s;
}

void append_flattened(std::string *out, const char *text, size_t n)
{
  const size_t start = out->size();
  out->resize(start + n);
  char *to = out->data() + start;
  for (size_t i = 0; i < n; i++) {
    const char c = text[i];
    to[i] = c == '\r' || c == '\n' || c == '\t' ? ' ' : c;
  }
}
