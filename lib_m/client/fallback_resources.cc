// A GUI program's fallback resources, with or without the colour block.
#include "gui_client.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "qn_errors.h"

namespace {

bool is_no_colors_option(const char *arg)
{
  static const char *const spellings[] = {"-no_colors", "-no_color", "-no-colors", "-no-color"};
  for (const char *s : spellings)
    if (strcasecmp(arg, s) == 0)
      return true;
  return false;
}

// The lists installed, each in force for the life of the program.
std::vector<String *> Fallback_copies;

} // namespace

void QnSetFallbackResources(XtAppContext ctx, String *fallback, int argc, char **argv)
{
  bool colors = true;
  for (int i = 1; i < argc; i++)
    if (argv[i] != nullptr && is_no_colors_option(argv[i])) {
      colors = false;
      break;
    }

  int lines = 0;
  while (fallback != nullptr && fallback[lines] != nullptr)
    lines++;
  String *copy = static_cast<String *>(qn_calloc(lines + 1, sizeof(String)));
  int kept = 0;
  bool in_block = false;
  for (int i = 0; i < lines; i++) {
    if (strcmp(fallback[i], "COLORS") == 0) {
      in_block = !in_block;
      continue;
    }
    if (in_block && !colors)
      continue;
    copy[kept++] = qn_strdup(fallback[i]);
  }
  copy[kept] = nullptr;
  Fallback_copies.push_back(copy);
  XtAppSetFallbackResources(ctx, copy);
}

