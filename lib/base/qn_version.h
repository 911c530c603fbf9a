#ifndef QN_VERSION_H
#define QN_VERSION_H

// Version numbers of the SCCS store: release.level on the trunk,
// release.level.branch.sequence on a branch. Parts compare as numbers; a
// missing branch or sequence counts as 0.

// The size of a version text, its NUL included.
#define QN_VERSION_SIZE 32

// 1 when the first version is greater than the second, else 0.
int ver_gt(const char *v1, const char *v2);
// 0 for identical texts, 1 when the first is greater, else -1 (so equal
// numbers written differently give -1).
int ver_cmp(const char *v1, const char *v2);
// The level of the second version minus the level of the first.
int delta_ver(const char *v1, const char *v2);
// The release as a number (0 when it is not numeric).
int major_ver(const char *version);
// A new heap text (at least QN_VERSION_SIZE bytes, free() it): the version
// with its level (trunk) or sequence (branch) one higher; a three-part
// branch number gives its first delta.
char *increment_version(const char *version);

#endif
