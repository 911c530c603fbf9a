#ifndef UNSENT_WORK_H
#define UNSENT_WORK_H

// What the open issue windows hold and have not sent, kept in a file when
// the program has to end without its central server: the title, the other
// attributes and both panes of each window that composes a new issue or
// modifies one, as the window shows them. The file is the user's alone
// (mode 0600) and lies in the user's temporary directory, beside the
// program's work directory rather than in it (a work directory left behind
// is removed by the user's next program).

#include <string>

// The directory the file goes into: the base of the program's work
// directory (QUARN_TMP as the user set it, else /tmp); in remote mode this
// host's own, not the agent's.
std::string unsent_work_dir();

// The text kept for the open windows; "" when none holds unsent work.
std::string unsent_work_text();

// Writes the text of the open windows into a new file of the directory
// (named "Issues_unsent.<user>.<pid>", with ".<n>" added when that name is
// taken). Its path; "" when no window holds unsent work, or when the file
// could not be made, with the reason in *error (nothing is left then).
std::string keep_unsent_work(const std::string &dir, std::string *error);

#endif
