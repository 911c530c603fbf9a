#ifndef TOOLBOX_STRINGS_H
#define TOOLBOX_STRINGS_H

// Compound strings as the toolkit layer makes them: left to right in the
// default character set, a newline starting a new line.

#include <Xm/Xm.h>

// A new compound string (XmStringFree it).
inline XmString qn_xmstring(const char *text)
{
  return XmStringCreateLtoR(const_cast<char *>(text != nullptr ? text : ""),
                            const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
}

// The text of a compound string's segments with the tag, line breaks as
// newlines (XtFree it); NULL when it holds no text of that tag.
char *qn_xmstring_text(XmString s, const char *tag);

#endif
