// Compound strings back to text.
#include "toolbox_strings.h"

namespace {

// Separators come back as newlines.
XmParseTable line_breaks()
{
  // The mapping is built on the first call and kept for the life of the process, so the address
  // returned stays valid for later calls.
  static XmParseMapping mapping = nullptr;
  if (mapping == nullptr) {
    XmString separator = XmStringSeparatorCreate();
    Arg args[4];
    XtSetArg(args[0], XmNpattern, "\n");
    XtSetArg(args[1], XmNpatternType, XmCHARSET_TEXT);
    XtSetArg(args[2], XmNsubstitute, separator);
    XtSetArg(args[3], XmNincludeStatus, XmINSERT);
    mapping = XmParseMappingCreate(args, 4);
    XmStringFree(separator);
  }
  return &mapping;
}

} // namespace

char *qn_xmstring_text(XmString s, const char *tag)
{
  if (s == nullptr)
    return nullptr;
  // The parse table has the single entry from line_breaks, hence the count of 1.
  return static_cast<char *>(XmStringUnparse(s, const_cast<char *>(tag), XmCHARSET_TEXT, XmCHARSET_TEXT,
                                             line_breaks(), 1, XmOUTPUT_ALL));
}
