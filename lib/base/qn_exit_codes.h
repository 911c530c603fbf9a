#ifndef QN_EXIT_CODES_H
#define QN_EXIT_CODES_H

// The exit statuses of the issue command-line tools, and the text each one
// stands for. The tools end with them; the web interface shows the text when
// a step it had a tool's code run for fails.

enum qn_exit_codes {
  QN_INVALID_CMD_LINE = 101,
  QN_INVALID_GROUP = 102,
  QN_OPEN_INPUT_FILE_FAILED = 103,
  QN_OPEN_OUTPUT_FILE_FAILED = 104,
  QN_OPEN_LOG_FILE_FAILED = 105,
  QN_INVALID_ATTR_SETTING = 106,
  QN_MAIL_DISECT_FAILED = 107,
  QN_TIME_STAMP_REQ = 108,
  QN_INTRO_REQUEST_FAILED = 109,
  QN_INTRO_COMPLETE_FAILED = 110,
  QN_MOD_REQUEST_FAILED = 111,
  QN_DB_WRITE_ERROR = 112,
  QN_WRITE_INFO_FAILED = 113,
  QN_CHMOD_FAILED = 114,
  QN_RENAME_FAILED = 115,
  QN_COPY_FAILED = 116,
  QN_LS_FAILED = 117,
  QN_VCS_ENTER_FAILED = 118,
  QN_VCS_EDIT_FAILED = 119,
  QN_VCS_DELTA_FAILED = 120,
  QN_INVALID_ISSUE = 121,
  QN_ISSUE_VERSION_ERROR = 122,
  QN_ISSUE_LOCKED = 123,
  QN_ISSUE_FILE_MISSING = 124,
  QN_VCSD_CONNECT_FAILURE = 125,
  QN_USER_NOT_DEFINED = 126,
  QN_UNKOWN_ERROR = 255,
};

// The text of a status: "Issue is locked by another user" for 123, and
// "Unknown error has occurred" for a code the table does not hold.
const char *qn_exit_code_text(int code);

#endif
