#ifndef NOTICE_FALLBACKS_H
#define NOTICE_FALLBACKS_H

// The resources qn_notice falls back on when no resource file gives a
// value; a null pointer ends the list.

#include <X11/Intrinsic.h>

extern String Notice_fallbacks[];

#endif
