#ifndef ROLES_H
#define ROLES_H

// Who-lists and the roles they name. A who-list holds entries separated by
// commas and blanks: "*" (anyone), a user name (the value of USER), "%role"
// (a member of a role of the Roles table), "+group" (the user's group,
// QUARN_USER_GROUP), or "!" before one of these.

// 1 when the current user matches the who-list, else 0. A negated entry that
// matches the user refuses wherever it stands; otherwise the first entry that
// decides gives the answer: "*", a matching entry, or a negated entry that
// does not match admit. Role entries of unknown roles, group entries while
// QUARN_USER_GROUP is unset, and entries with an empty name are passed over.
// The roles of the current universe and group are loaded first when needed.
int user_in_role(const char *who);
// The same for a named user and group (group NULL: group entries are passed
// over), for a server deciding about a peer's user rather than its own.
int named_user_in_role(const char *who, const char *user, const char *group);

// 1 when an entry of the member list equals the user, is "*", or is a group
// entry naming QUARN_USER_GROUP; else 0.
int user_is_member(const char *list, const char *user);

// Loads the group's Roles table, else the universe's Tables/Roles, when the
// universe or group changed since the last load. Returns 0.
int load_roles();
// The same whatever was loaded before: edits of the table are seen.
int reload_roles();

// The member list of a role of the current universe and group (loaded when
// needed), entries joined by ", ", as new text the caller frees; NULL for an
// unknown role or one without members.
char *role_to_user(const char *role);

// Adds an entry to a role (made when new): a role entry ("%name") brings the
// member list the named role has so far. 0, or 1 when a role entry names no
// known role or the role itself (nothing added).
int add_user_to_role(const char *role, const char *user);

#endif
