// Pixmaps, colours, fonts, popup menus and parsed tables for the windows.
#include <Xm/RowColumn.h>

#include <cstdio>
#include <string>

#include "client_globals.h"
#include "qn_diag.h"
#include "toolbox_strings.h"
#include "win_toolbox.h"

// Motif caches the image by name, screen and colours, so repeated calls share one pixmap. A file
// it cannot load gives XmUNSPECIFIED_PIXMAP, while 0 means a missing precondition.
Pixmap GetPixmap(const char *name)
{
  if (icon_dir == nullptr || name == nullptr || display == nullptr)
    return 0;
  char path[1024];
  snprintf(path, sizeof path, "%s/%s", icon_dir, name);
  Screen *s = DefaultScreenOfDisplay(display);
  return XmGetPixmap(s, path, BlackPixelOfScreen(s), WhitePixelOfScreen(s));
}

Pixel GetColor(const char *name)
{
  XColor c{};
  if (display == nullptr)
    return 0;
  // Short-circuiting matters: parsing fills in the RGB values that the allocation then turns into
  // a pixel.
  if (name == nullptr || !XParseColor(display, colormap, name, &c) || !XAllocColor(display, colormap, &c)) {
    // The text stays readable in black.
    eprintf("GetColor() - Unable to allocate the colour '%s'.\n", name != nullptr ? name : "");
    return BlackPixel(display, screen);
  }
  return c.pixel;
}

XmFontList GetFont(const char *name)
{
  if (display == nullptr)
    return nullptr;
  XFontStruct *font = name != nullptr ? XLoadQueryFont(display, name) : nullptr;
  if (font == nullptr)
    font = XLoadQueryFont(display, "fixed");
  // The font list refers to the loaded font, so it is not freed here.
  return XmFontListCreate(font, const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
}

// An Xt event handler whose client data is the popup menu; other events and buttons fall through.
void PostIt(Widget, XtPointer popup, XEvent *event, Boolean *)
{
  if (event == nullptr || event->type != ButtonPress || event->xbutton.button != Button3 || popup == nullptr)
    return;
  Widget menu = static_cast<Widget>(popup);
  // Positioned first, because managing a popup menu posts it.
  XmMenuPosition(menu, &event->xbutton);
  XtManageChild(menu);
}

XmString *GetCompoundStringTable(char **texts, int count)
{
  if (count <= 0)
    return nullptr;
  // Allocated with XtMalloc, so the array is released with XtFree.
  auto *table = reinterpret_cast<XmString *>(XtMalloc(static_cast<Cardinal>(count * sizeof(XmString))));
  for (int i = 0; i < count; i++)
    table[i] = qn_xmstring(texts[i]);
  return table;
}

XtAccelerators GetAcceleratorTable(const char *text)
{
  // Parsing alone binds nothing; the table takes effect once set on a widget and installed.
  return XtParseAcceleratorTable(text);
}

XtTranslations GetTranslationTable(const char *text)
{
  return XtParseTranslationTable(text);
}
