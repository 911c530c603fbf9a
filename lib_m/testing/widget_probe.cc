// The widget probe: a dump of the widget trees on request.
#include "widget_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrollBar.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "busy_cursor.h"
#include "qn_list.h"
#include "toolbox_strings.h"

namespace {

XtAppContext Probe_ctx = nullptr;
XtSignalId Probe_signal = 0;
std::string Probe_file;
// A byte written here wakes the event loop: a signal that comes after the
// toolkit looked for noted signals but before it blocks would otherwise
// wait for the next event, and an idle program may have none for minutes.
int Wake_fds[2] = {-1, -1};

void probe_signal_handler(int)
{
  // Only a note: the dump is written from the event loop.
  const int saved = errno;
  XtNoticeSignal(Probe_signal);
  if (Wake_fds[1] >= 0) {
    const char byte = 1;
    // A full pipe already holds a wake-up.
    (void)!write(Wake_fds[1], &byte, 1);
  }
  errno = saved;
}

// The loop is awake; the noted signal's callback runs as it goes round.
void drain_wake(XtPointer, int *fd, XtInputId *)
{
  char bytes[64];
  while (read(*fd, bytes, sizeof bytes) > 0) {
  }
}

std::string escaped(const std::string &text, const char *also = "")
{
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '|' || (c != '\0' && strchr(also, c) != nullptr)) {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// The text of a compound string; frees it when owned.
std::string xm_text(XmString s, bool owned)
{
  if (s == nullptr)
    return "";
  char *text = qn_xmstring_text(s, nullptr);
  std::string out = text != nullptr ? text : "";
  XtFree(text);
  if (owned)
    XmStringFree(s);
  return out;
}

// A compound-string resource; Motif hands out a copy of label and message
// strings, which is freed here.
std::string xm_resource(Widget w, const char *name)
{
  XmString s = nullptr;
  XtVaGetValues(w, name, &s, nullptr);
  return xm_text(s, true);
}

class Dumper {
 public:
  explicit Dumper(Display *d) : display_(d) {}

  void walk(Widget w, const std::string &parent_path)
  {
    std::string path = parent_path.empty() ? "" : parent_path + ".";
    path += escaped(XtName(w), ".");
    line(w, path);
    if (XtIsComposite(w)) {
      CompositeWidget cw = reinterpret_cast<CompositeWidget>(w);
      for (Cardinal i = 0; i < cw->composite.num_children; i++)
        walk(cw->composite.children[i], path);
    }
    if (XtIsWidget(w))
      for (Cardinal i = 0; i < w->core.num_popups; i++)
        walk(w->core.popup_list[i], path);
  }

  const std::string &text() const { return out_; }

 private:
  void field(const char *name, const std::string &value) { out_ += std::string("|") + name + "=" + escaped(value); }
  void field(const char *name, long value) { out_ += std::string("|") + name + "=" + std::to_string(value); }

  bool viewable(Widget w)
  {
    if (!XtIsRealized(w))
      return false;
    if (!XtIsWidget(w))
      return XtIsManaged(w) && viewable(XtParent(w));
    XWindowAttributes a;
    return XGetWindowAttributes(display_, XtWindow(w), &a) != 0 && a.map_state == IsViewable;
  }

  std::string colour(Widget w, Pixel pixel)
  {
    Colormap cmap = DefaultColormap(display_, DefaultScreen(display_));
    Widget owner = XtIsWidget(w) ? w : XtParent(w);
    if (owner != nullptr)
      XtVaGetValues(owner, XtNcolormap, &cmap, nullptr);
    auto key = std::make_pair(cmap, pixel);
    auto it = colours_.find(key);
    if (it != colours_.end())
      return it->second;
    XColor c{};
    c.pixel = pixel;
    XQueryColor(display_, cmap, &c);
    char text[16];
    snprintf(text, sizeof text, "#%02x%02x%02x", c.red >> 8, c.green >> 8, c.blue >> 8);
    return colours_[key] = text;
  }

  // Where a point of the widget is on the screen, as the server has it: the
  // toolkit's idea of a shell's place lags behind a window manager that
  // has just framed it.
  void root_position(Widget w, Position x, Position y, Position *rx, Position *ry)
  {
    Window win = XtWindowOfObject(w);
    if (!XtIsRealized(w) || win == 0) {
      XtTranslateCoords(w, x, y, rx, ry);
      return;
    }
    int ox = x, oy = y;
    if (!XtIsWidget(w)) {
      // A gadget lives in its parent's window.
      ox += w->core.x + w->core.border_width;
      oy += w->core.y + w->core.border_width;
    }
    int sx = 0, sy = 0;
    Window child = 0;
    if (XTranslateCoordinates(display_, win, DefaultRootWindow(display_), ox, oy, &sx, &sy, &child)) {
      *rx = static_cast<Position>(sx);
      *ry = static_cast<Position>(sy);
    } else {
      XtTranslateCoords(w, x, y, rx, ry);
    }
  }

  void text_fields(Widget w)
  {
    short columns = 0;
    int max_length = 0;
    Boolean editable = False, cursor = False;
    XtVaGetValues(w, XmNcolumns, &columns, XmNmaxLength, &max_length, XmNeditable, &editable,
                  XmNcursorPositionVisible, &cursor, nullptr);
    field("columns", columns);
    if (XmIsText(w)) {
      short rows = 0;
      XtVaGetValues(w, XmNrows, &rows, nullptr);
      field("rows", rows);
      // Where typing goes and what is selected ("selfrom" = "selto" when
      // nothing is).
      XmTextPosition from = 0, to = 0;
      if (!XmTextGetSelectionPosition(w, &from, &to))
        from = to = 0;
      field("selfrom", static_cast<long>(from));
      field("selto", static_cast<long>(to));
    }
    field("maxlen", max_length);
    field("editable", editable ? 1 : 0);
    field("cursor", cursor ? 1 : 0);
    field("insert", static_cast<long>(XmIsText(w) ? XmTextGetInsertionPosition(w)
                                                  : XmTextFieldGetInsertionPosition(w)));
  }

  void row_column_fields(Widget w)
  {
    unsigned char type = XmWORK_AREA, orientation = XmVERTICAL;
    short columns = 0;
    Boolean radio = False;
    XtVaGetValues(w, XmNrowColumnType, &type, XmNorientation, &orientation, XmNnumColumns, &columns,
                  XmNradioBehavior, &radio, nullptr);
    field("rctype", type == XmMENU_PULLDOWN ? "pulldown"
                    : type == XmMENU_OPTION ? "option"
                    : type == XmMENU_POPUP  ? "popup"
                    : type == XmMENU_BAR    ? "bar"
                                            : "work");
    field("orient", orientation == XmHORIZONTAL ? "h" : "v");
    field("numcols", columns);
    field("radio", radio ? 1 : 0);
  }

  void list_fields(Widget w)
  {
    XmStringTable items = nullptr;
    int count = 0;
    XtVaGetValues(w, XmNitems, &items, XmNitemCount, &count, nullptr);
    std::string joined;
    for (int i = 0; i < count; i++)
      joined += (i ? "," : "") + escaped(xm_text(items[i], false), ",");
    out_ += "|items=" + joined; // items are escaped one by one above

    int *positions = nullptr, npos = 0;
    std::string selected;
    if (XmListGetSelectedPos(w, &positions, &npos)) {
      for (int i = 0; i < npos; i++)
        selected += (i ? "," : "") + std::to_string(positions[i]);
      XtFree(reinterpret_cast<char *>(positions));
    }
    field("selected", selected);

    std::string rows;
    for (int pos = 1; pos <= count; pos++) {
      Position x = 0, y = 0, rx = 0, ry = 0;
      Dimension rw = 0, rh = 0;
      if (!XmListPosToBounds(w, pos, &x, &y, &rw, &rh))
        continue;
      root_position(w, x, y, &rx, &ry);
      rows += (rows.empty() ? "" : ";") + std::to_string(pos) + ":" + std::to_string(rx) + "," + std::to_string(ry) +
              "," + std::to_string(rw) + "," + std::to_string(rh);
    }
    field("rows", rows);
    int visible = 0;
    unsigned char policy = XmBROWSE_SELECT;
    XtVaGetValues(w, XmNvisibleItemCount, &visible, XmNselectionPolicy, &policy, nullptr);
    field("visible", visible);
    field("policy", policy == XmMULTIPLE_SELECT  ? "multiple"
                    : policy == XmEXTENDED_SELECT ? "extended"
                    : policy == XmSINGLE_SELECT   ? "single"
                                                  : "browse");
  }

  // The toolkit's own list (its drawing area): its rows with their data,
  // the anchor, the vertical offset in rows, and where each row that shows
  // lies, by the same measure the pointer actions use.
  void toolkit_list_fields(Widget w, const qn_list_widget *list)
  {
    std::string items, data, selected;
    int pos = 1;
    for (const list_info_t *r = list->info; r != nullptr; r = r->next, pos++) {
      items += (pos > 1 ? "," : "") + escaped(r->str != nullptr ? r->str : "", ",");
      data += (pos > 1 ? "," : "") + std::to_string(r->index);
      if (r->selected)
        selected += (selected.empty() ? "" : ",") + std::to_string(pos);
    }
    out_ += "|items=" + items; // items are escaped one by one above
    field("data", data);
    field("selected", selected);
    field("anchor", list->last_selected_row);
    field("offset", list->sb_v_pos);
    field("extend", list->extend_selection);
    std::string rows;
    const int height = w->core.height;
    for (pos = list->sb_v_pos + 1; list->row_h > 0 && pos <= list->rows; pos++) {
      const int top = (pos - list->sb_v_pos - 1) * list->row_h;
      if (top >= height)
        break;
      Position rx = 0, ry = 0;
      root_position(w, 0, static_cast<Position>(top), &rx, &ry);
      rows += (rows.empty() ? "" : ";") + std::to_string(pos) + ":" + std::to_string(rx) + "," + std::to_string(ry) +
              "," + std::to_string(w->core.width) + "," + std::to_string(list->row_h);
    }
    field("rows", rows);
  }

  void line(Widget w, const std::string &path)
  {
    out_ += path;
    field("class", XtClass(w)->core_class.class_name);
    char win[32];
    snprintf(win, sizeof win, "0x%lx", static_cast<unsigned long>(XtIsRectObj(w) ? XtWindowOfObject(w) : 0));
    field("win", win);
    Position x = 0, y = 0;
    Dimension width = 0, height = 0;
    if (XtIsRectObj(w)) {
      root_position(w, 0, 0, &x, &y);
      width = w->core.width;
      height = w->core.height;
    }
    field("x", x);
    field("y", y);
    field("w", width);
    field("h", height);
    field("bw", XtIsRectObj(w) ? w->core.border_width : 0);
    field("managed", XtIsRectObj(w) && XtIsManaged(w) ? 1 : 0);
    field("sensitive", XtIsSensitive(w) ? 1 : 0);
    field("viewable", XtIsRectObj(w) && viewable(w) ? 1 : 0);

    if (XmIsLabel(w) || XmIsLabelGadget(w)) {
      field("label", xm_resource(w, XmNlabelString));
      KeySym mnemonic = NoSymbol;
      XtVaGetValues(w, XmNmnemonic, &mnemonic, nullptr);
      const char *key = mnemonic != NoSymbol ? XKeysymToString(mnemonic) : nullptr;
      field("mnemonic", key != nullptr ? key : "");
      field("accel", xm_resource(w, XmNacceleratorText));
      String accelerator = nullptr;
      XtVaGetValues(w, XmNaccelerator, &accelerator, nullptr);
      // A copy (Motif's accelerator resource hands out its own).
      if (accelerator != nullptr) {
        field("accelerator", accelerator);
        XtFree(accelerator);
      }
      unsigned char type = XmSTRING;
      Pixmap pixmap = XmUNSPECIFIED_PIXMAP;
      XtVaGetValues(w, XmNlabelType, &type, XmNlabelPixmap, &pixmap, nullptr);
      if (type == XmPIXMAP) {
        char id[32];
        snprintf(id, sizeof id, "0x%lx", pixmap == XmUNSPECIFIED_PIXMAP ? 0ul : static_cast<unsigned long>(pixmap));
        field("pixmap", id);
      }
    }
    if (XmIsLabel(w) || XmIsLabelGadget(w)) {
      unsigned char alignment = XmALIGNMENT_BEGINNING;
      XtVaGetValues(w, XmNalignment, &alignment, nullptr);
      field("align", alignment == XmALIGNMENT_END ? "end" : alignment == XmALIGNMENT_CENTER ? "center" : "begin");
    }
    if (XmIsToggleButton(w) || XmIsToggleButtonGadget(w))
      field("set", XmToggleButtonGetState(w) ? 1 : 0);
    if (XmIsTextField(w) || XmIsText(w)) {
      char *value = XmIsTextField(w) ? XmTextFieldGetString(w) : XmTextGetString(w);
      field("value", value != nullptr ? value : "");
      XtFree(value);
      text_fields(w);
    }
    if (XmIsRowColumn(w))
      row_column_fields(w);
    if (XmIsPrimitive(w) || XmIsManager(w) || XmIsGadget(w)) {
      XtPointer data = nullptr;
      XtVaGetValues(w, XmNuserData, &data, nullptr);
      field("ud", static_cast<long>(reinterpret_cast<intptr_t>(data)));
    }
    if (XmIsMessageBox(w))
      field("message", xm_resource(w, XmNmessageString));
    if (XtIsWMShell(w)) {
      String title = nullptr;
      XtVaGetValues(w, XtNtitle, &title, nullptr);
      field("title", title != nullptr ? title : "");
    }
    if (XtIsTopLevelShell(w)) {
      String icon = nullptr;
      XtVaGetValues(w, XtNiconName, &icon, nullptr);
      field("icon", icon != nullptr ? icon : "");
    }
    if (XmIsScrollBar(w)) {
      int value = 0, minimum = 0, maximum = 0, slider = 0;
      XtVaGetValues(w, XmNvalue, &value, XmNminimum, &minimum, XmNmaximum, &maximum, XmNsliderSize, &slider,
                    nullptr);
      field("sbvalue", value);
      field("sbmin", minimum);
      field("sbmax", maximum);
      field("sbslider", slider);
    }
    if (XtIsShell(w))
      field("busy", is_busy(w));
    if (XtIsWidget(w) || XmIsGadget(w)) {
      Pixel bg = 0;
      XtVaGetValues(w, XmNbackground, &bg, nullptr);
      field("bg", colour(w, bg));
    }
    if (XmIsList(w))
      list_fields(w);
    else if (const qn_list_widget *list = qn_list_record(w))
      toolkit_list_fields(w, list);
    out_ += '\n';
  }

  Display *display_;
  std::string out_;
  std::map<std::pair<Colormap, Pixel>, std::string> colours_;
};

void probe_requested(XtPointer, XtSignalId *)
{
  qn_widget_probe_dump(Probe_ctx, Probe_file.c_str());
}

} // namespace

void qn_widget_probe_init(XtAppContext ctx)
{
  const char *file = getenv("QUARN_WIDGET_PROBE");
  if (file == nullptr || *file == '\0' || ctx == nullptr)
    return;
  Probe_ctx = ctx;
  Probe_file = file;
  Probe_signal = XtAppAddSignal(ctx, probe_requested, nullptr);
  if (pipe2(Wake_fds, O_NONBLOCK | O_CLOEXEC) == 0)
    XtAppAddInput(ctx, Wake_fds[0], reinterpret_cast<XtPointer>(XtInputReadMask), drain_wake, nullptr);
  else
    Wake_fds[0] = Wake_fds[1] = -1;
  struct sigaction sa{};
  sa.sa_handler = probe_signal_handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGUSR2, &sa, nullptr);
}

int qn_widget_probe_dump(XtAppContext ctx, const char *path)
{
  std::string text;
  Display **displays = nullptr;
  Cardinal count = 0;
  XtGetDisplays(ctx, &displays, &count);
  for (Cardinal i = 0; i < count; i++) {
    Dumper dumper(displays[i]);
    WidgetList shells = nullptr;
    Cardinal nshells = 0;
    XtVaGetValues(XtHooksOfDisplay(displays[i]), XtNshells, &shells, XtNnumShells, &nshells, nullptr);
    for (Cardinal s = 0; s < nshells; s++)
      dumper.walk(shells[s], "");
    text += dumper.text();
  }
  XtFree(reinterpret_cast<char *>(displays));

  const std::string tmp = std::string(path) + ".tmp";
  FILE *fp = fopen(tmp.c_str(), "w");
  bool ok = fp != nullptr && fwrite(text.data(), 1, text.size(), fp) == text.size();
  if (fp != nullptr && fclose(fp) != 0)
    ok = false;
  if (ok && rename(tmp.c_str(), path) == 0)
    return 0;
  fprintf(stderr, "widget probe: cannot write %s: %s\n", path, strerror(errno));
  if (fp != nullptr)
    remove(tmp.c_str());
  return -1;
}
