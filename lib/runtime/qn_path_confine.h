#ifndef QN_PATH_CONFINE_H
#define QN_PATH_CONFINE_H

// Confinement of paths that arrive from a peer: a server acts on such a path
// only when the entry it names lies inside a directory it owns (the
// universe, or a work directory of its own).

#include <string>

// Whether `path` names an entry inside `dir`: the real path of the entry's
// parent directory (which must exist) is dir's real path or lies below it
// at a '/' boundary, and the last component is a name, not "." or "..".
// The last component itself is not resolved, so a symbolic link there is
// the link, never its target. Trailing slashes are dropped. On success
// *confined (when given) is the path to act on: the parent's real path,
// '/', the last component.
bool qn_path_inside(const char *path, const char *dir, std::string *confined = nullptr);

// The same with the universe directory as dir.
bool qn_path_in_universe(const char *path, std::string *confined = nullptr);

// For a file to read or to replace: as qn_path_inside, and when the entry
// exists, its own real path (every link followed) lies inside dir too and
// is what *confined names. An entry that exists but has no real path (a
// dangling link) is refused.
bool qn_file_inside(const char *path, const char *dir, std::string *confined = nullptr);

// The longest full path a peer may name for a file.
enum { QN_PEER_PATH_MAX = 4096 };

// A file a peer may fetch whole: an existing regular file inside the
// universe or the installation by real path (qn_file_inside), never one in
// the login manager's directory, whose password file and key live there.
// *target gets the real path to read.
bool qn_servable_file(const char *path, std::string *target);

#endif
