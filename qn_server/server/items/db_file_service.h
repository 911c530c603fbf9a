#ifndef DB_FILE_SERVICE_H
#define DB_FILE_SERVICE_H

// The central server's side of the database file transfers and of the work
// directories of web agents. Every handler takes the client's socket after
// the request header and returns 0, or the transfer code of a failed step
// after its CHECK_RET line; the web handlers return their non-zero answer
// as well.

// GET_DB_FILE and PUT_DB_FILE: a whole text file named relative to the
// domain directory, inside the universe.
int get_db_file(int sock);
int put_db_file(int sock);
// GET_FILE: a whole file of the universe or the installation as one block.
int get_file(int sock);
// UPLOAD_DB_FILE and DOWNLOAD_DB_FILE: a file inside the universe in blocks
// of at most one transfer buffer. An upload replaces its file only once
// the end number has come; a block number beyond the buffer ends the
// upload and the connection.
int uploadDbFile(int sock);
int downloadDbFile(int sock);

// WWW_MAKE_REMOTE_DIR and WWW_REMOVE_REMOTE_DIR: a private directory under
// the server's QUARN_TMP for a web agent's user, and its removal.
int wwwMakeRemoteDir(int sock);
int wwwRemoveRemoteDir(int sock);

#endif
