// The XBM reader: the whole text in memory, the sizes and hot spots found
// by their words anywhere in it, the values between the braces.
#include "xbm_reader.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qn_client_mode.h"
#include "qn_db_files.h"
#include "qn_file.h"

namespace {

// The file's text, NUL-terminated; a result other than success on failure.
int read_text(const char *filename, std::vector<char> &text)
{
  const int mode = get_client_mode();
  if (mode == QN_MODE_REMOTE) {
    char *buf = nullptr;
    int size = 0;
    if (qn_get_file(filename, &buf, &size) != 0 || size < 0) {
      free(buf);
      return QN_BITMAP_OPEN_FAILED;
    }
    text.assign(static_cast<size_t>(size) + 1, '\0');
    if (size > 0 && buf != nullptr)
      memcpy(text.data(), buf, static_cast<size_t>(size));
    free(buf);
    return QN_BITMAP_SUCCESS;
  }
  FILE *fp = qn_fopen(filename, "r", mode);
  if (fp == nullptr)
    return QN_BITMAP_OPEN_FAILED;
  struct qn_stat st {};
  if (qn_stat(filename, &st, mode) != 0 || st.st_size < 0) {
    qn_fclose(fp, mode);
    return QN_BITMAP_NO_MEMORY;
  }
  text.assign(static_cast<size_t>(st.st_size) + 1, '\0');
  if (st.st_size > 0)
    qn_fread(text.data(), 1, static_cast<size_t>(st.st_size), fp, mode);
  qn_fclose(fp, mode);
  return QN_BITMAP_SUCCESS;
}

// The number after the first occurrence of the word (blanks between them
// allowed), in base 10 or, with base 0, by its prefix. False when the word
// is missing or no number follows; a number beyond a long is LONG_MAX or
// LONG_MIN, which no caller accepts.
bool number_after(const char *text, const char *word, int base, long *value)
{
  const char *at = strstr(text, word);
  if (at == nullptr)
    return false;
  at += strlen(word);
  while (isspace(static_cast<unsigned char>(*at)))
    at++;
  char *end = nullptr;
  errno = 0;
  long v = strtol(at, &end, base);
  if (end == at)
    return false;
  *value = v;
  return true;
}

int side(const char *text, const char *word, int base)
{
  long v = 0;
  if (!number_after(text, word, base, &v) || v < 1 || v > QN_BITMAP_MAX_SIDE)
    return 0;
  return static_cast<int>(v);
}

int hot_spot(const char *text, const char *word)
{
  long v = 0;
  if (!number_after(text, word, 0, &v) || v < INT_MIN || v > INT_MAX)
    return -1;
  return static_cast<int>(v);
}

// The data bytes between the braces: need of them, each value one byte.
// False when the text has fewer values, or one that is no number.
bool read_values(char *text, size_t need, std::vector<char> &data)
{
  if (char *close = strchr(text, '}'))
    *close = '\0';
  char *at = strchr(text, '{');
  if (at == nullptr)
    return false;
  at++;
  data.assign(need, '\0');
  size_t got = 0;
  while (got < need) {
    char *end = nullptr;
    long v = strtol(at, &end, 0);
    if (end == at)
      return false;
    data[got++] = static_cast<char>(static_cast<unsigned long>(v) & 0xff);
    char *comma = strchr(end, ',');
    if (comma == nullptr || comma[1] == '\0')
      break;
    at = comma + 1;
  }
  return got == need;
}

} // namespace

int QN_XReadBitmapFile(Display *display, Drawable d, const char *filename, unsigned int *width,
                       unsigned int *height, Pixmap *bitmap, int *x_hot, int *y_hot)
{
  *bitmap = 0;
  *width = 0;
  *height = 0;
  *x_hot = -1;
  *y_hot = -1;
  if (filename == nullptr)
    return QN_BITMAP_OPEN_FAILED;

  std::vector<char> text;
  if (int r = read_text(filename, text))
    return r;
  char *t = text.data();

  // Sizes beyond the bounds are refused before anything is allocated for
  // them, so the data's length can neither overflow nor go negative.
  const int w = side(t, "width", 10);
  const int h = side(t, "height", 0);
  const int xh = hot_spot(t, "x_hot");
  const int yh = hot_spot(t, "y_hot");
  if (w == 0 || h == 0 || strstr(t, "bits") == nullptr)
    return QN_BITMAP_FILE_INVALID;
  const size_t need = static_cast<size_t>((w + 7) / 8) * static_cast<size_t>(h);
  std::vector<char> data;
  if (!read_values(t, need, data))
    return QN_BITMAP_FILE_INVALID;

  if (display == nullptr)
    return QN_BITMAP_NO_MEMORY;
  if (d == 0)
    d = DefaultRootWindow(display);
  Pixmap p = XCreateBitmapFromData(display, d, data.data(), static_cast<unsigned>(w), static_cast<unsigned>(h));
  if (p == 0)
    return QN_BITMAP_NO_MEMORY;
  *bitmap = p;
  *width = static_cast<unsigned>(w);
  *height = static_cast<unsigned>(h);
  *x_hot = xh;
  *y_hot = yh;
  return QN_BITMAP_SUCCESS;
}
