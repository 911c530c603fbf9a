#ifndef QN_SERVER_WRITE_RIGHTS_H
#define QN_SERVER_WRITE_RIGHTS_H

// Which files of the universe a writing file request may write for the
// connection.

#include <string>

// The places a writing file request may write for a user who does not
// administer the server.
enum write_kind_t {
  WRITE_TEXT,       // PUT_DB_FILE: text panes, attachment manifests, report definitions
  WRITE_ATTACHMENT, // DELETE_FILE, RENAME_FILE's old name: an issue's attachments
  // UPLOAD_DB_FILE, RENAME_FILE's new name: an issue's attachments, whose
  // names follow the rule of attachment_names.h (the history excepted), for
  // administrators too
  WRITE_ATTACHMENT_NAMED,
  WRITE_GROUP_DIR,  // NEW_DIR: an issues group's attachment directories
  WRITE_ADMIN_ONLY, // COPY_FILE, and what no request is for
};
// Why the connection may not write the file at the real path target; NULL
// when it may. Administrators may write anywhere the request may reach;
// others write an issue's text panes and attachments only while
// writes_item_files says so. The text lasts until the next call.
const char *write_refusal(int sock, write_kind_t kind, const std::string &target);

#endif
