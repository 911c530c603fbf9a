#ifndef QN_LZO_H
#define QN_LZO_H

// Block compression for the wire: LZO1X-1 to compress, LZO1X to expand.

// Runs the library's initialisation once it has succeeded; 0 when ready.
int qn_compress_init();

// Compresses in_len bytes into a new buffer handed back through out (the
// caller frees it with free() whatever the result; it may be NULL). 1 when
// the output is shorter than the input, else 0.
int qn_compress(unsigned in_len, const void *in, unsigned *out_len, unsigned char **out);

// Expands in_len bytes of LZO1X data into out, never writing more than the
// capacity given in *out_len; *out_len receives the expanded length.
// 1 on success, else 0.
int qn_decompress(unsigned *out_len, void *out, unsigned in_len, const void *in);

// The largest LZO1X-1 output for an input of n bytes.
unsigned qn_compress_bound(unsigned n);

#endif
