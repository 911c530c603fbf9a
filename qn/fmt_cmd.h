#ifndef FMT_CMD_H
#define FMT_CMD_H

// quarn fmt [-width] [-t<tab width>] [-h] [file]: reflows a file (or
// standard input) to standard output, keeping each line's indentation.

// The arguments after the sub-command (argv[2] on). 0 after formatting, 1
// after the help or when the file cannot be read, -1 after a bad width.
int do_qn_fmt(int argc, char **argv);

#endif
