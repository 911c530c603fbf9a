#ifndef QN_PERFORM_H
#define QN_PERFORM_H

// The version-command exchange with a borrowed version-control daemon and
// the operation sequences built on it. Each sequence runs the operation's
// before-script (when its text is non-empty) with QUARN_ACTION naming it
// and its arguments one shell word each, sends one version command (two
// for a duplicate) and appends the daemon's log text to the command log.
//
// Result of a sequence: 0 for success; 1 when vcsd_socket is 0 (the reason
// in the command log) or a text does not fit its record field (named on
// standard error and in the log); the non-zero result of the before-script
// or of a file command; the daemon's status; a transfer code; or 1 when a
// received file could not be written.

#include "client_server.h"

// Version commands of the daemon.
enum {
  VCS_CMD_CHECKIN = 10,
  VCS_CMD_CHECKOUT = 11,
  VCS_CMD_GET = 12,
  VCS_CMD_INTRODUCE = 13,
  VCS_CMD_BRANCH = 18,
  VCS_CMD_BUMP = 37,
  VCS_CMD_SAVE_TEXT = 46,
  // An issue's text entered anew, and checked in over its latest version.
  VCS_CMD_MODIFY_NEW = 47,
  VCS_CMD_MODIFY_OLD = 48,
};

// One version command: the header (number encrypt_enable), the record with
// the current group and USER, QUARN_ISSUES, the file send_file when given;
// then the status, the file into recv_file when given and the status is 0,
// and the log text, which goes to the command log. The status, 1 when the
// received file could not be written, or a transfer code. Scrambling that
// was switched on here is switched off again before returning.
int vcs_command(int vcsd_socket, int encrypt_enable, vcs_request_t *request, const char *send_file, int send_binary,
                const char *recv_file, int recv_binary);
// 1 when the last vcs_command got as far as the daemon's log text.
int vcs_log_arrived();
// Names the program unit in the exchange's CHECK_RET lines ("qn_perform"
// until set); the text must stay valid.
void vcs_set_unit(const char *unit);
// A get (readonly 1) or check-out of the record into dest: the directories
// made, an old dest removed, the command, then dest's mode (vcs_set_local_mode).
int vcs_fetch(int vcsd_socket, int encrypt_enable, vcs_request_t *request, const char *dest, int is_binary, int mode,
              int readonly);

int perform_branch(int vcsd_socket, int encrypt_enable, const char *filename, const char *source_dir, const char *rev,
                   int is_binary, const char *title, const char *before);
int perform_bump(int vcsd_socket, int encrypt_enable, const char *filename, const char *ver, const char *new_major,
                 int is_binary, const char *title, const char *before);
int perform_delta(int vcsd_socket, int encrypt_enable, const char *filename, const char *src_file, const char *rev,
                  int is_binary, const char *title, const char *before);
int perform_dup_thread(int vcsd_socket, int encrypt_enable, const char *filename, const char *group, const char *rev,
                       const char *new_name, const char *before);
int perform_edit(int vcsd_socket, int encrypt_enable, const char *filename, const char *dest_file, const char *rev,
                 int is_binary, int mode, const char *before);
int perform_get(int vcsd_socket, int encrypt_enable, const char *filename, const char *dest_file, const char *rev,
                int is_binary, int mode, int deleted, int expand_keywords, const char *before);
int perform_increment(int vcsd_socket, int encrypt_enable, const char *filename, const char *email,
                      const char *pid_filename);
// Enters source_dir/filename as version 1.1 of folder/filename; the source
// is left where it is, for the caller to remove once the server has
// recorded the introduction.
int perform_intro(int vcsd_socket, int encrypt_enable, const char *filename, const char *folder,
                  const char *source_dir, int is_binary, int auto_flag, const char *before);
int perform_thread_delta(int vcsd_socket, int encrypt_enable, const char *filename, const char *rev,
                         const char *comment, const char *before);
// Runs only the before-script: its result, 0 when there is none.
int perform_unedit(int encrypt_enable, const char *filename, const char *rev, const char *before);
int perform_new_thread(int vcsd_socket, int encrypt_enable, const char *src_file, const char *filename,
                       const char *before);

// Creates the directories of a file path, one component at a time with
// mode 0775; failures are ignored.
void make_local_dir(const char *dir_name);

#endif
