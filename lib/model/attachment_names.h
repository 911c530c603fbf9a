#ifndef ATTACHMENT_NAMES_H
#define ATTACHMENT_NAMES_H

// The files of an issue's attachment directory
// (<domain>/<group>/Attachments/<issue>): its two bookkeeping files, and
// the one rule for the names of its attachments, which the Issues program
// applies when a file is added and the central server when one is stored.

#define QN_ATTACH_MANIFEST_NAME "qnAttachManifest"
#define QN_ATTACH_HISTORY_NAME "qnAttachHistory"

// Why the name cannot be an attachment's, or NULL when it can: empty, "."
// or "..", holding a '/' or any control character (a TAB or line end would
// split its line of the manifest), beginning with '#' or a blank (the
// manifest's readers skip those lines) or with '-' (a script given the file
// would take it for an option), longer than a file name may be, or one of
// the two bookkeeping files' names.
const char *attachment_name_refusal(const char *name);

#endif
