#ifndef FILE_CHECKSUM_H
#define FILE_CHECKSUM_H

// The CRC-32 checksum of a work file (the model of zlib and Ethernet: the
// reflected polynomial 0x04C11DB7, initial and final value 0xFFFFFFFF), as
// the item's summary keeps it, and the check-in decision of the process.

#include <cstddef>

// 0 and the checksum of the whole file; 1 when the file cannot be examined
// (missing or otherwise), -1 when it cannot be opened or read whole; both
// after a message on the error output.
int checksum_file(const char *filename, unsigned int *checksum);
// 0 and the checksum of the bytes; -1 when the table cannot be built.
int checksum_buffer(const unsigned char *buffer, size_t length, unsigned int *checksum);

// Whether a check-in may go on (initially not).
void set_checkin_allowed();
void set_checkin_disallowed();
int checkin_allowed();

#endif
