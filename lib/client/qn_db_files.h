#ifndef QN_DB_FILES_H
#define QN_DB_FILES_H

// Whole files moved between a program and the central server's host: text
// files of the database as one string, any file as one data block, and files
// of any size in blocks through one process-wide transfer buffer.
//
// Every function reports a failed transfer step with the CHECK_RET line and
// returns its code (800-807); a transfer occupies the server connection
// until its end number, and after a failed step the connection is out of
// step.

enum {
  QN_XFER_BUFFER_SIZE = 1048576, // the largest download block accepted
  QN_UPLOAD_BLOCK_SIZE = 131072, // upload blocks and download write slices
};

// Database paths are relative to the domain directory on the server host.
// PUT: 3 when the server cannot open the file (the text is not sent), else
// the final answer: 0 stored, 4 write error.
int qn_put_db_file(const char *filename, const char *buf);
// 0 and the whole text as a new string in *buf (set to NULL before it is
// received), or the server's error number: 1 cannot open, 2 short read,
// 6 no status.
int qn_get_db_file(const char *filename, char **buf);
// Any file of the server host as one block: 0 with a new buffer and its size
// (size 0: no buffer), or the server's error number. *buf and *size are
// NULL and 0 until a whole block has arrived; a size the server announces
// beyond what a string may hold gives 803.
int qn_get_file(const char *filename, char **buf, int *size);

// Block transfers of a file inside the universe on the server host; binary
// 1 opens the files with "rb"/"wb". 0, 1 (a local failure or the server's
// refusal, with a message), or a transfer code.
int qnUploadDbFile(const char *apLocalFile, const char *apRemoteFile, int anBinaryMode);
// The file arrives in a new file beside the local one, which replaces it
// only once the whole file came; a refusal or a broken transfer leaves the
// local file as it was.
int qnDownloadDbFile(const char *apLocalFilename, const char *apRemoteFilename, int anBinaryMode);

#endif
