// The option scan of qn_notice.
#include "notice_options.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qn_errors.h"

namespace {

// Takes n arguments out at position at; the rest closes the gap.
void remove_args(int *argc, char **argv, int at, int n)
{
  // The bound is inclusive so that the null pointer at argv[*argc] moves down too. With *argc 5,
  // at 1 and n 2, entries 3, 4 and the null at 5 land in 1, 2 and 3, and *argc becomes 3.
  for (int i = at; i + n <= *argc; i++)
    argv[i] = argv[i + n];
  *argc -= n;
}

// Appends to a list of at most max entries; beyond that the text is
// reported with the limit and dropped.
void append(char **list, int max, char *value, const char *kind)
{
  int n = 0;
  while (list[n] != nullptr)
    n++;
  if (n >= max) {
    fprintf(stderr, "Sorry, you can only have %d %s defined\n", max, kind);
    return;
  }
  // Here n is at most max - 1, so the new end mark lands at index max at the latest; the list
  // needs max + 1 entries.
  list[n] = value;
  list[n + 1] = nullptr;
}

bool takes_argument(const char *arg)
{
  // The scan's last else takes whatever is left of these names as -width, so a name added here
  // needs its own branch there.
  static const char *const with_argument[] = {"-button", "-default", "-text", "-width",
                                              "-file",   "-title",   "-field"};
  for (const char *o : with_argument)
    if (strcmp(arg, o) == 0)
      return true;
  return false;
}

// A decimal number as atoi reads it, held inside an int.
int decimal(const char *text)
{
  // Text without a leading number gives 0, the same as no -width at all.
  long n = strtol(text, nullptr, 10);
  if (n > INT_MAX)
    return INT_MAX;
  if (n < INT_MIN)
    return INT_MIN;
  return static_cast<int>(n);
}

} // namespace

void notice_usage(const char *prog)
{
  const char *name = prog != nullptr ? prog : "qn_notice";
  const char *slash = strrchr(name, '/');
  if (slash != nullptr && slash[1] != '\0')
    name = slash + 1;
  printf("\n");
  printf("%s [-center] [-button <name>] [-field <name>] [-default <name>] [-text <string>] [-file <file>] [-title "
         "<string>]\n",
         name);
  printf("\n");
}

void process_notice_cmdline(int *argc, char **argv, notice_options_t *options)
{
  *options = notice_options_t{};
  // append looks for the first null pointer, so both lists must start zeroed, with one entry
  // beyond the limit for the end mark.
  options->buttons = static_cast<char **>(qn_calloc(NOTICE_MAX_BUTTONS + 1, sizeof(char *)));
  options->fields = static_cast<char **>(qn_calloc(NOTICE_MAX_FIELDS + 1, sizeof(char *)));

  int at = 1;
  while (at < *argc) {
    const char *arg = argv[at];
    if (strcmp(arg, "-help") == 0) {
      notice_usage(argv[0]);
      exit(NOTICE_EXIT_HELP);
    }
    if (strcmp(arg, "-center") == 0) {
      options->center = 1;
      // at stays put, since the next argument has just moved into this place.
      remove_args(argc, argv, at, 1);
      continue;
    }
    if (!takes_argument(arg)) {
      at++;
      continue;
    }
    if (at + 1 >= *argc) {
      notice_usage(argv[0]);
      exit(NOTICE_EXIT_USAGE);
    }
    // The next argument is the value even if it starts with a dash: "-text -center" shows
    // "-center".
    char *value = argv[at + 1];
    if (strcmp(arg, "-button") == 0)
      append(options->buttons, NOTICE_MAX_BUTTONS, value, "buttons");
    else if (strcmp(arg, "-field") == 0)
      append(options->fields, NOTICE_MAX_FIELDS, value, "fields");
    else if (strcmp(arg, "-default") == 0)
      options->default_text = value;
    else if (strcmp(arg, "-text") == 0)
      options->text = value;
    else if (strcmp(arg, "-file") == 0)
      options->file = value;
    else if (strcmp(arg, "-title") == 0)
      options->title = value;
    else
      options->width = decimal(value);
    // A pair goes even when append dropped its value, so the toolkit sees neither half.
    remove_args(argc, argv, at, 2);
  }
}
