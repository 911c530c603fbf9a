#ifndef TABLE_EDITORS_H
#define TABLE_EDITORS_H

// The editors of whole table files (Actions, Roles, the access lists and
// the login manager's License.conf) and the listings of groups, glyphs,
// directory files and report definitions. Each request function takes the
// request connection's socket and returns 0 or a transfer code.
//
// A group argument that is NULL or empty means no group; " ;;LM;; " the
// login manager; any other must be a group of the universe (admin_groups.h)
// and is made current. Writes need the administrator role, and for the
// login manager's own files a proved user whose account owns its
// directory.

struct qn_direct;

// Set the editor's file path by the location table ("" when the group
// names none): Roles of the universe, of the current group (" ;;LM;; ",
// the current group unchanged) or of the group; Access_list of the
// universe, LM_Access_list of the login manager, or the group's.
void build_role_filename(const char *group);
void build_access_list_filename(const char *group);

int check_action_file(int sock);
int admin_get_actions(int sock);
int admin_put_actions(int sock);
int check_roles_file(int sock);
int admin_get_roles(int sock);
int admin_put_roles(int sock);
int check_access_list_file(int sock);
int admin_get_access_list(int sock);
int admin_put_access_list(int sock);
int check_lm_conf(int sock);
int get_lm_conf(int sock);
int put_lm_conf(int sock);

// The listings (listing_requests.cc).
int admin_get_groups(int sock);
int admin_bitmap_list(int sock);
int get_dir_list(int sock);
int admin_rpt_defs_list(int sock);
int admin_rpt_def_read(int sock);
int admin_rpt_def_write(int sock);
// The selection tests of the scans: 1 to list the entry.
int bitmap_test(const struct qn_direct *entry);
int file_test(const struct qn_direct *entry);
int rpt_def_test(const struct qn_direct *entry);

#endif
