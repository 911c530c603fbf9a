/*
 * Wraps LZO1X so that both directions initialise the library on demand and report 1 or 0.
 * Compressions share one static scratch area, so two must not run at once; expansion uses none.
 */
#include "qn_lzo.h"

#include <cstdlib>
#include <lzo/lzo1x.h>
#include <lzo/lzoconf.h>

namespace {

int Lzo_state = -1;

// Scratch area of the compressor.
alignas(16) unsigned char Work_memory[LZO1X_1_MEM_COMPRESS];

} // namespace

int qn_compress_init()
{
  // A failed start leaves the state nonzero, so the next call tries again.
  if (Lzo_state != 0)
    Lzo_state = lzo_init() == LZO_E_OK ? 0 : -1;
  return Lzo_state;
}

unsigned qn_compress_bound(unsigned n)
{
  // LZO1X's own worst case for incompressible input.
  return n + n / 16 + 64 + 3;
}

int qn_compress(unsigned in_len, const void *in, unsigned *out_len, unsigned char **out)
{
  *out = nullptr;
  *out_len = 0;
  // The last test keeps the bound, in_len + in_len / 16 + 67, within 0x7fffffff, so the allocation
  // size cannot wrap; 16 bytes give 84.
  if (qn_compress_init() != 0 || in_len == 0 || in_len > 0x7fffffffu - in_len / 16 - 67)
    return 0;
  auto *buf = static_cast<unsigned char *>(malloc(qn_compress_bound(in_len)));
  if (buf == nullptr)
    return 0;
  *out = buf;
  lzo_uint produced = 0;
  int r = lzo1x_1_compress(static_cast<const unsigned char *>(in), in_len, buf, &produced, Work_memory);
  *out_len = static_cast<unsigned>(produced);
  // Output no shorter than the input also gives 0, with the buffer and length already handed back.
  return r == LZO_E_OK && produced < in_len;
}

int qn_decompress(unsigned *out_len, void *out, unsigned in_len, const void *in)
{
  if (qn_compress_init() != 0)
    return 0;
  lzo_uint produced = *out_len;
  int r = lzo1x_decompress_safe(static_cast<const unsigned char *>(in), in_len,
                                static_cast<unsigned char *>(out), &produced, nullptr);
  *out_len = static_cast<unsigned>(produced);
  return r == LZO_E_OK;
}
