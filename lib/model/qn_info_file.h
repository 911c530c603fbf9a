#ifndef QN_INFO_FILE_H
#define QN_INFO_FILE_H

// The Info file of an item: its summary as key lines in the group's Info
// directory, with the item's execute bits kept as the file's own execute
// bits. Also attribute-value files, the attachment count of an issue and the
// stored mode bits.

#include <sys/types.h>

#include <cstdio>
#include <string>

#include "qn_attr_types.h"
#include "qn_sum_types.h"
#include "replace_temp_name.h"

class DurableBatch;

// Ends the keys of an Info file; text after it is not read.
#define QN_INFO_TERMINATOR "#=#=#=#=#=#=#=#=#=#"

// Fills a fresh item (filename, sortname, is_dir, level set) from its Info
// file or the named file, repairing and rewriting the Info file where it
// lacks states or the attachment count. 0, or 1 when the file is ignored.
// state_info is the STATE attribute's choice part, or NULL.
int qn_read_file_info(list_attr_desc_t *state_info, attr_desc_t **attr_desc, int num_attr, file_summary_t *item,
                      const char *override_filename);
// The same for an item of a walk of the Info tree, whose mode the walk
// has just read: the Info file is not looked up again before it is read.
int qn_read_walked_file_info(list_attr_desc_t *state_info, attr_desc_t **attr_desc, int num_attr,
                             file_summary_t *item, mode_t walked_mode);
// Writes the item's Info file (replaced whole through a file beside it), or
// the same lines to an open stream. 0, or 1 when it cannot be written.
int qn_write_file_info(list_attr_desc_t *state_info, attr_desc_t **attr_desc, int num_attr, file_summary_t *item,
                       FILE *alternate_fp);
// The same lines written into a new file of the batch beside the item's
// Info file, with the permission bits qn_write_file_info gives it, for the
// caller to make durable with other files and rename. The file's index in
// the batch, or -1 after a message when it cannot be made (nothing is left
// behind).
int qn_stage_file_info(list_attr_desc_t *state_info, attr_desc_t **attr_desc, int num_attr, file_summary_t *item,
                       DurableBatch *batch);
// Sets attribute values from "label<TAB>value" lines; 0, or 1 when the file
// cannot be measured or opened.
int qn_load_attr_file(attr_desc_t **attr_desc, file_summary_t *item, const char *filename);
// Attachments listed in the issue's qnAttachManifest (0 when none).
int countAssocFileAttachments(file_summary_t *item);

// Stored mode bits: execute 1 owner, 2 group, 4 other; read 8, 16, 32;
// write 64, 128, 256.
unsigned int qn_make_mode(mode_t mode, int remote);
mode_t qn_convert_mode(unsigned int mode, int remote);
unsigned int qn_make_mode_all(mode_t mode, int remote);
mode_t qn_convert_mode_all(unsigned int mode, int remote);

#endif
