// The texts of the issue tools' exit statuses.
#include "qn_exit_codes.h"

namespace {

struct exit_text_t {
  int code;
  const char *text;
};

// Rows are found by code, not by position, so their order is free and the gap between 126 and 255
// needs no filler. If two rows shared a code, the first would win. A new status needs a row here
// as well as its enum value, or it gets the fallback text.
const exit_text_t Exit_texts[] = {
    {QN_INVALID_CMD_LINE, "Invalid command line"},
    {QN_INVALID_GROUP, "Invalid/NO group specified"},
    {QN_OPEN_INPUT_FILE_FAILED, "Unable to open input file"},
    {QN_OPEN_OUTPUT_FILE_FAILED, "Unable to open output file"},
    {QN_OPEN_LOG_FILE_FAILED, "Unable to open log file."},
    {QN_INVALID_ATTR_SETTING, "Bad format in attribute settings"},
    {QN_MAIL_DISECT_FAILED, "Error occurred during disect of mail"},
    {QN_TIME_STAMP_REQ, "Time stamp required"},
    {QN_INTRO_REQUEST_FAILED, "Error occurred during intro request"},
    {QN_INTRO_COMPLETE_FAILED, "Error occurred during intro complete"},
    {QN_MOD_REQUEST_FAILED, "Error occurred during mod request"},
    {QN_DB_WRITE_ERROR, "Database write error"},
    {QN_WRITE_INFO_FAILED, "Error occurred writing info file"},
    {QN_CHMOD_FAILED, "Problems doing the chmod command."},
    {QN_RENAME_FAILED, "Problems doing the rename command"},
    {QN_COPY_FAILED, "Problems doing the copy command"},
    {QN_LS_FAILED, "Problems doing the ls command"},
    {QN_VCS_ENTER_FAILED, "Problems doing the VCS enter command"},
    {QN_VCS_EDIT_FAILED, "Problems doing the VCS edit command"},
    {QN_VCS_DELTA_FAILED, "Problems doing the VCS delta command"},
    {QN_INVALID_ISSUE, "Unable to find issue in the issue list"},
    {QN_ISSUE_VERSION_ERROR, "Issue has been modified"},
    {QN_ISSUE_LOCKED, "Issue is locked by another user"},
    {QN_ISSUE_FILE_MISSING, "Issue file is missing"},
    {QN_VCSD_CONNECT_FAILURE, "Failure connecting with vcs daemon"},
    {QN_USER_NOT_DEFINED, "USER not defined"},
    {QN_UNKOWN_ERROR, "Unkown error has occurred"},
};

} // namespace

// The result is a string literal in every case, so it is never null, needs no free() and stays
// valid for the life of the program.
const char *qn_exit_code_text(int code)
{
  for (const exit_text_t &e : Exit_texts)
    if (e.code == code)
      return e.text;
  // Reached for success as well: 0 has no row, so callers should test for failure before asking
  // for a text.
  return "Unknown error has occurred";
}
