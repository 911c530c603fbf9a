/*
 * Follows the chosen root window properties by replaying clients' property requests on a private
 * copy of each value, and takes pictures of the cursor and of pixmaps. The constructor sets up a
 * RECORD context over two connections and starts a thread; that thread passes intercepted requests
 * through on_data and root_watch_take to take, which appends a Change to the log. Readers on other
 * threads share the log with it under mu_, and wait_for sleeps on changed_ until a change arrives.
 * Teardown has to stop the thread before it uses the control connection.
 */
#include "root_watch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xproto.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/record.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>

namespace qntest {

namespace {

// The requests of every client that change or delete a property, as the
// server takes them (the RECORD extension).
constexpr unsigned char First_request = X_ChangeProperty;
// The two opcodes are neighbours in the core protocol (18 and 19), so the range from first to last
// takes in no other request.
constexpr unsigned char Last_request = X_DeleteProperty;

unsigned long word(const unsigned char *p)
{
  unsigned long v = 0;
  memcpy(&v, p, 4); // the requests come in this host's byte order
  return static_cast<uint32_t>(v);
}

void on_data(XPointer self, XRecordInterceptData *data);

} // namespace

RootWatch::RootWatch(const std::string &display_name, std::vector<std::string> properties)
    : names_(std::move(properties))
{
  // Both connections are opened here, on the test's own thread; the watch
  // thread alone reads the data connection from then on.
  dpy_ = XOpenDisplay(display_name.c_str());
  data_ = XOpenDisplay(display_name.c_str());
  int major = 0, minor = 0;
  if (dpy_ == nullptr || data_ == nullptr || !XRecordQueryVersion(dpy_, &major, &minor) ||
      pipe2(stop_pipe_, O_CLOEXEC) != 0)
    return;
  root_ = DefaultRootWindow(dpy_);
  // names_, atoms_ and values_ run in parallel: one index means the same property in all three.
  for (const std::string &n : names_)
    atoms_.push_back(XInternAtom(dpy_, n.c_str(), False));
  values_.resize(names_.size());
  XRecordRange *range = XRecordAllocRange();
  if (range == nullptr)
    return;
  range->core_requests.first = First_request;
  range->core_requests.last = Last_request;
  XRecordClientSpec clients = XRecordAllClients;
  context_ = XRecordCreateContext(dpy_, XRecordFromServerTime, &clients, 1, &range, 1);
  XFree(range);
  // The server orders requests within a connection, not between two, so the context must exist
  // before the data connection names it.
  XSync(dpy_, False);
  if (context_ == 0 || !XRecordEnableContextAsync(data_, context_, on_data, reinterpret_cast<char *>(this)))
    return;
  XFlush(data_);
  ok_ = true;
  // Started last, since the thread reads root_, atoms_ and values_ without a lock.
  thread_ = std::thread([this] { run(); });
}

RootWatch::~RootWatch()
{
  // The byte in the pipe wakes poll at once; after the join no other thread of the watch uses
  // either connection, so the context can be ended over dpy_.
  if (thread_.joinable()) {
    char c = 0;
    (void)!write(stop_pipe_[1], &c, 1);
    thread_.join();
  }
  if (context_ != 0) {
    XRecordDisableContext(dpy_, context_);
    XRecordFreeContext(dpy_, context_);
    XSync(dpy_, False);
  }
  for (int fd : stop_pipe_)
    if (fd >= 0)
      close(fd);
  if (data_ != nullptr)
    XCloseDisplay(data_);
  if (dpy_ != nullptr)
    XCloseDisplay(dpy_);
}

void RootWatch::run()
{
  const int fd = ConnectionNumber(data_);
  for (;;) {
    // Replies are handled before the wait because Xlib may already hold some in its own buffer,
    // where poll on the socket would not see them.
    XRecordProcessReplies(data_);
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(p, 2, 1000) < 0)
      continue;
    if (p[1].revents != 0)
      return;
  }
}

void root_watch_take(RootWatch *w, const unsigned char *req, size_t len, unsigned long time)
{
  w->take(req, len, time);
}

namespace {

void on_data(XPointer self, XRecordInterceptData *data)
{
  // data_len counts four-byte units, and the shortest request of interest, a deletion, has three:
  // header, window, property. Data of other categories is skipped but still freed.
  if (data->category == XRecordFromClient && data->data != nullptr && data->data_len >= 3)
    root_watch_take(reinterpret_cast<RootWatch *>(self), data->data, static_cast<size_t>(data->data_len) * 4,
                    data->server_time);
  XRecordFreeData(data);
}

} // namespace

// While the thread runs, the control connection is its own: the test's
// thread uses it only before and after.
std::string RootWatch::atom_name(unsigned long atom)
{
  auto at = atom_names_.find(atom);
  if (at != atom_names_.end())
    return at->second;
  std::string name;
  if (atom != None) {
    char *text = XGetAtomName(dpy_, atom);
    if (text != nullptr) {
      name = text;
      XFree(text);
    }
  }
  atom_names_[atom] = name;
  return name;
}

// One request: the property it changes gets its new value, as the server
// makes it (an append or prepend of another type or format fails there and
// changes nothing).
void RootWatch::take(const unsigned char *req, size_t len, unsigned long time)
{
  const unsigned char code = req[0];
  const unsigned char mode = req[1];
  // A big request carries its length in a word after the first.
  size_t at = 4;
  if (req[2] == 0 && req[3] == 0)
    at += 4;
  if (len < at + 8)
    return;
  if (word(req + at) != root_)
    return;
  const unsigned long atom = word(req + at + 4);
  size_t which = 0;
  while (which < atoms_.size() && atoms_[which] != atom)
    which++;
  if (which == atoms_.size())
    return;
  Value &v = values_[which];
  Change c;
  c.property = names_[which];
  c.time = time;
  if (code == X_DeleteProperty) {
    // Deleting an absent property changes nothing, so it leaves no entry.
    if (!v.exists)
      return;
    v = Value{};
    c.deleted = true;
  } else {
    // The fixed part is 20 bytes: window, property, type, the format byte with three of padding,
    // and the count of units.
    if (len < at + 20)
      return;
    const unsigned long type = word(req + at + 8);
    const int format = req[at + 12];
    const size_t units = word(req + at + 16);
    // The count is in units of the format: format 32 with 2 units is 8 bytes of data.
    const size_t bytes = units * static_cast<size_t>(format / 8);
    if ((format != 8 && format != 16 && format != 32) || len < at + 20 + bytes)
      return;
    const std::string data(reinterpret_cast<const char *>(req + at + 20), bytes);
    if (mode != PropModeReplace && v.exists && (v.type != type || v.format != format))
      return;
    // An append or prepend to an absent property sets it. The Change then gets the whole resulting
    // value, not the piece sent.
    if (mode == PropModeReplace || !v.exists)
      v.data = data;
    else if (mode == PropModeAppend)
      v.data += data;
    else
      v.data = data + v.data;
    v.exists = true;
    v.type = type;
    v.format = format;
    c.type = atom_name(type);
    c.format = format;
    // Format 16 fills neither text nor numbers. Format 32 goes through int32_t, so the word
    // 0xFFFFFFFF is logged as -1.
    if (format == 8)
      c.text = v.data;
    else if (format == 32)
      for (size_t i = 0; i + 4 <= v.data.size(); i += 4)
        c.numbers.push_back(static_cast<long>(static_cast<int32_t>(word(reinterpret_cast<const unsigned char *>(v.data.data() + i)))));
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    log_.push_back(std::move(c));
  }
  changed_.notify_all();
}

RootWatch::Log RootWatch::log() const
{
  std::lock_guard<std::mutex> lock(mu_);
  return log_;
}

RootWatch::Log RootWatch::of(const std::string &property) const
{
  Log out;
  for (const Change &c : log())
    if (c.property == property)
      out.push_back(c);
  return out;
}

std::vector<long> RootWatch::numbers(const std::string &property) const
{
  return numbers(log(), property);
}

std::vector<long> RootWatch::numbers(const Log &log, const std::string &property)
{
  std::vector<long> out;
  // A change without numbers, such as one of format 8, also counts as 0; of several numbers only
  // the first is taken.
  for (const Change &c : log)
    if (c.property == property)
      out.push_back(c.deleted || c.numbers.empty() ? 0 : c.numbers[0]);
  return out;
}

void RootWatch::clear()
{
  // values_ stays as it is, so a later append still builds on the property's current value.
  std::lock_guard<std::mutex> lock(mu_);
  log_.clear();
}

bool RootWatch::wait_for(const std::function<bool(const Log &)> &pred, int timeout_ms) const
{
  // The deadline is fixed up front, so changes that do not satisfy pred do not extend the wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (pred(log_))
      return true;
    if (changed_.wait_until(lock, end) == std::cv_status::timeout)
      return pred(log_);
  }
}

bool current_cursor(Display *d, PointerImage *out)
{
  int event_base = 0, error_base = 0;
  if (!XFixesQueryExtension(d, &event_base, &error_base))
    return false;
  XFixesCursorImage *img = XFixesGetCursorImage(d);
  if (img == nullptr)
    return false;
  out->width = img->width;
  out->height = img->height;
  out->xhot = img->xhot;
  out->yhot = img->yhot;
  out->pixels.assign(static_cast<size_t>(img->width) * img->height, 0);
  for (size_t i = 0; i < out->pixels.size(); i++)
    out->pixels[i] = static_cast<unsigned>(img->pixels[i]);
  XFree(img);
  return true;
}

std::vector<std::vector<bool>> pixmap_ink(Display *d, unsigned long pixmap)
{
  Window root = None;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  if (pixmap == None || !XGetGeometry(d, pixmap, &root, &x, &y, &w, &h, &border, &depth))
    return {};
  XImage *img = XGetImage(d, pixmap, 0, 0, w, h, AllPlanes, ZPixmap);
  if (img == nullptr)
    return {};
  // The corner pixel defines the background, so a drawing that covers it comes out inverted.
  const unsigned long ground = XGetPixel(img, 0, 0);
  std::vector<std::vector<bool>> ink(h, std::vector<bool>(w, false));
  for (unsigned r = 0; r < h; r++)
    for (unsigned c = 0; c < w; c++)
      ink[r][c] = XGetPixel(img, static_cast<int>(c), static_cast<int>(r)) != ground;
  XDestroyImage(img);
  return ink;
}

} // namespace qntest
