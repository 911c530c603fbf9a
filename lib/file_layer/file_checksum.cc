// CRC-32 of files: a table built once from the parametrised model, then one
// pass over the file read in one piece.
#include "file_checksum.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// The parametrised CRC model.
struct cm_t {
  int cm_width;
  uint32_t cm_poly;
  uint32_t cm_init;
  bool cm_refin;
  bool cm_refot;
  uint32_t cm_xorot;
  uint32_t cm_reg;
};

const cm_t Crc32_model = {32, 0x04C11DB7u, 0xFFFFFFFFu, true, true, 0xFFFFFFFFu, 0};

uint32_t crctable[256];
bool CRCTABLE_INITIALIZED = false;
int Checkin_allowed = 0;

// The lowest n bits of v in reverse order, the higher bits kept.
uint32_t reflect(uint32_t v, int n)
{
  // The bits are read from this copy while v is overwritten from bit n-1 down, so none is read
  // after it has changed: reflect(1, 8) is 0x80.
  uint32_t t = v;
  for (int i = 0; i < n; i++) {
    uint32_t bit = 1u << (n - 1 - i);
    if (t & 1u)
      v |= bit;
    else
      v &= ~bit;
    t >>= 1;
  }
  return v;
}

uint32_t widmask(const cm_t &cm)
{
  // Built in two shifts because 1u << 32 is undefined: for width 32, 0x7FFFFFFF shifted left and
  // or-ed with 1 gives 0xFFFFFFFF.
  return (((1u << (cm.cm_width - 1)) - 1u) << 1) | 1u;
}

// Divides one index byte by the polynomial, bit by bit. Index 1 is reflected to 0x80 and moved up
// to 0x80000000; the first step gives 0x04C11DB7, seven more follow, and reflecting the result
// gives 0x77073096.
uint32_t cm_tab(const cm_t &cm, int index)
{
  const uint32_t topbit = 1u << (cm.cm_width - 1);
  uint32_t in = static_cast<uint32_t>(index);
  if (cm.cm_refin)
    in = reflect(in, 8);
  uint32_t r = in << (cm.cm_width - 8);
  for (int i = 0; i < 8; i++)
    r = (r & topbit) ? (r << 1) ^ cm.cm_poly : r << 1;
  if (cm.cm_refin)
    r = reflect(r, cm.cm_width);
  return r & widmask(cm);
}

// Only the reflected 32-bit model has a table-driven loop here.
bool chkparam(const cm_t &cm)
{
  return cm.cm_width == 32 && cm.cm_refin && cm.cm_refot && cm.cm_init == 0xFFFFFFFFu && cm.cm_xorot == 0xFFFFFFFFu;
}

void gentable(const cm_t &cm)
{
  for (int i = 0; i < 256; i++)
    crctable[i] = cm_tab(cm, i);
}

int build_crctable()
{
  if (!chkparam(Crc32_model)) {
    fprintf(stderr, "%s(): Error in parameters for CRC Table.", "build_crctable");
    return -1;
  }
  gentable(Crc32_model);
  CRCTABLE_INITIALIZED = true;
  return 0;
}

} // namespace

int checksum_buffer(const unsigned char *buffer, size_t length, unsigned int *checksum)
{
  if (!CRCTABLE_INITIALIZED && build_crctable() != 0) {
    fprintf(stderr, "%s(): Unable to create CRC Table.", "checksum_buffer");
    return -1;
  }
  // Each step takes in one byte at the low end of the register. A single zero byte picks entry
  // 255, 0x2D02EF8D, which xor 0x00FFFFFF and then inverted is 0xD202EF8D; no bytes at all give 0.
  uint32_t reg = Crc32_model.cm_init;
  for (size_t i = 0; i < length; i++)
    reg = crctable[(buffer[i] ^ reg) & 0xFFu] ^ (reg >> 8);
  *checksum = static_cast<unsigned int>(~reg & 0xFFFFFFFFu);
  return 0;
}

int checksum_file(const char *filename, unsigned int *checksum)
{
  const char *fn = "checksum_file";
  struct stat st;
  if (stat(filename, &st) != 0) {
    if (errno == ENOENT)
      fprintf(stderr, "%s(): %s does not exist.\n", fn, filename);
    else
      fprintf(stderr, "%s(): Error searching for %s.\n", fn, filename);
    return 1;
  }
  FILE *fp = fopen(filename, "rb");
  if (fp == nullptr) {
    fprintf(stderr, "%s(): Unable to open %s\n", fn, filename);
    return -1;
  }
  // The size comes from the stat above: a file that has shrunk since then counts as a read error,
  // and bytes added since are not summed. An empty file skips fread and gets the checksum 0.
  std::vector<unsigned char> data(static_cast<size_t>(st.st_size));
  size_t got = data.empty() ? 0 : fread(data.data(), 1, data.size(), fp);
  fclose(fp);
  if (got < data.size()) {
    fprintf(stderr, "%s(): Read error - %s.\n", fn, filename);
    return -1;
  }
  return checksum_buffer(data.data(), data.size(), checksum);
}

void set_checkin_allowed()
{
  Checkin_allowed = 1;
}

void set_checkin_disallowed()
{
  Checkin_allowed = 0;
}

// The checksum functions neither read nor set this flag; it changes only through the two setters
// above.
int checkin_allowed()
{
  return Checkin_allowed;
}
