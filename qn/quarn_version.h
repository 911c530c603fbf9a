#ifndef QUARN_VERSION_H
#define QUARN_VERSION_H

// The command-line client's version text, the installation's VERSION file
// and the help text.

#include <cstdio>

// The patch text (".01").
const char *qn_patch();
// "v5.4" with the patch text, a newline, the build date and a newline.
const char *qn_version();
// Copies $QUARN_HOME/VERSION to the stream and adds a newline: 0; 1 when
// there is no such file (nothing written).
int dump_version_file(FILE *out);
// "Quarn <version text>\n"; 0.
int display_version(FILE *out);
// The version file (or the version text), then the help text.
void help(FILE *out);

// The help text, one line an entry, ended by a null entry.
extern const char *const Usage[];

#endif
