#ifndef ATTACH_XFER_H
#define ATTACH_XFER_H

// The attachment transfer list of an issue modification: the GUI names in
// "<dir>/<issue>_AttachXferLog_<GUI pid>" the attachment files that go with
// the modification, one path per line. The Issues agent backs them up before
// the first script, puts them back before each later script and mail
// command, and removes them with their backups and the list at the end.

// Reads the list file: 0 loaded, 1 not (no directory or issue name, or the
// file cannot be opened or closed). Lines beginning with "#" are skipped,
// line ends removed; a longer line gives one entry per 4,094 characters.
int loadFileAttachXferList(const char *apTmpDir, const char *apIssueName, int anPPID);
// Copies every listed file P to P.bak (nothing without a loaded list): 0.
int backupFileAttachList();
// Copies every P.bak back to P (nothing without a loaded list): 0.
int duplicateFileAttachList();
// Removes every P.bak and P, empties the list and removes the list file
// (nothing without a loaded list): 0.
int unloadFileAttachXferList();

#endif
