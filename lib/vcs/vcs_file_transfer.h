#ifndef VCS_FILE_TRANSFER_H
#define VCS_FILE_TRANSFER_H

// The framing of a file between a version-control daemon and its client:
// an optional NUMERIC_RESPONSE 0 (the sender announces success itself), a
// NUMERIC_RESPONSE with the size, then one data block of exactly that size
// when it is above 0. The binary flag only chooses how the local file is
// opened; the bytes travel unchanged.

// Sends the file, read a piece at a time. 0, the local stat or read result
// (nothing sent; the reason in the command log), or a transfer code.
int send_vcs_file(int sock, const char *filename, int is_binary, int send_response);
// Receives a file into filename (an empty file for size 0). A new file is
// written as the bytes arrive and removed again when the transfer breaks
// off; a file already there is rewritten only once every byte has come. 0,
// a transfer code, or 1 when the local file could not be written:
// *log_err_msg then holds "File open/write error - <path>" (caller frees;
// NULL otherwise).
int recv_vcs_file(int sock, const char *filename, int is_binary, char **log_err_msg);

#endif
