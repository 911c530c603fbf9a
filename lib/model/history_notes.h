#ifndef HISTORY_NOTES_H
#define HISTORY_NOTES_H

// Notes read back from an item's History file (in the current group's
// History directory): the working directory, title, linked issues and
// description recorded with a change of a version.
//
// Every out argument may be NULL. What is given is new: dir and title are
// heap strings, issues and desc NULL-terminated arrays
// (qn_free_string_array). Without notes: the base directory (absolute 0),
// "", no issues and a description of one empty line. Each issue is its name,
// five blanks and its state (the last of up to three words recorded).
//
// The result is that of closing the file; a file that cannot be opened is
// reported ("ERROR IN OPEN OF: <path>") and gives the defaults and -1.

// The notes of the last check-out of the version (undone issues dropped).
int get_checkout_info(const char *filename, const char *version, char **dir, int *absolute, char **title,
                      char ***issues, char ***desc);
// The notes of the last recorded change of the version; an un-check-out
// brings back the issues that were current before the change it undid.
int get_history_info(const char *filename, const char *version, char **dir, int *absolute, char **title,
                     char ***issues, char ***desc);

#endif
