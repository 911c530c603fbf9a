#ifndef QN_DIRS_H
#define QN_DIRS_H

// Where the installation, the universe and the current group live, and under
// which user name and group the process works. Every path getter refuses to
// run before qn_dir_prep has succeeded: a path built from nothing would
// point the program at the wrong files.

// Limits of the user identity: every exported variable fits 64 bytes.
enum {
  QN_USER_NAME_MAX = 31,
  QN_USER_GROUP_MAX = 46,
};

#define QN_DOMAIN_NAME "DOMAIN_01"
#define QN_NO_GROUP_TEXT "YOU_NEVER_SET_THE_GROUP_NAME!"

// Reads QUARN_UNIVERSE_DIR, QUARN_HOME and QUARN_LICENSE_DIR; 0, or 900
// when one is missing (the caller ends with qn_error_out).
int qn_dir_prep();

const char *qn_home_dir();
const char *qn_universe_dir();
const char *qn_mapping_file();
const char *qn_license_dir();
const char *qn_passwd_file();
const char *qn_domain_dir();
const char *qn_group_dir();
const char *qn_archive_dir();
const char *qn_history_dir();
const char *qn_info_dir();
const char *qn_table_dir();
const char *qn_latest_dir();
const char *qn_glyph_dir();
// Paths of a named issues group; each overwrites its own buffer per call.
const char *qn_attach_dir(const char *issues_group);
const char *qn_activity_dir(const char *issues_group);
const char *qn_objects_dir(const char *issues_group);
const char *qn_group_name();
// "Latest" itself; usable before qn_dir_prep.
const char *qn_latest_name();

// Makes the group current and exports QUARN_GROUP; 0, or -1 (nothing
// changed) when a path of the group would not fit its buffer.
int qn_set_group(const char *group);
void qn_set_domain(const char *domain);

const char *quarn_local_home();
void determine_quarn_user();
void override_quarn_user(const char *user, const char *group);
void set_quarn_user_env(const char *user, const char *group);
// The user's primary group name as new text (qn_strdup), "NONE" if unknown.
char *group_from_user(const char *user);
void platform_test();

#endif
