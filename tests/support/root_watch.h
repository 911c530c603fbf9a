#ifndef ROOT_WATCH_H
#define ROOT_WATCH_H

// Drag-and-drop tests: what the root window's properties went through, and
// the cursor the pointer shows.
//
//   RootWatch watch(x.name(), {"QN_DND", "QN_DND_STR"});
//   ASSERT_TRUE(watch.ok());
//   ... press, release ...
//   ASSERT_TRUE(watch.wait_for([](const RootWatch::Log &l) { return states(l) ...; }));
//
// A RootWatch holds connections of its own to the display and a thread that
// reads them: every change of one of its properties of the root window (each
// PropertyNotify the server sends for it) is recorded with the property's
// value at that moment, the server's time stamp of the change, and its type
// and format. The values are exact however fast the changes follow each
// other: the watch sees the requests of every client as the server takes
// them (the RECORD extension) and makes each change as the server does.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _XDisplay Display;

namespace qntest {

class RootWatch;
void root_watch_take(RootWatch *w, const unsigned char *req, size_t len, unsigned long time);

class RootWatch {
 public:
  struct Change {
    std::string property;
    bool deleted = false;
    unsigned long time = 0; // server time stamp, ms
    std::string type;       // the atom's name, "" when none
    int format = 0;
    std::string text;       // format 8: the bytes
    std::vector<long> numbers; // format 32: the values
  };
  typedef std::vector<Change> Log;

  RootWatch(const std::string &display_name, std::vector<std::string> properties);
  ~RootWatch();
  RootWatch(const RootWatch &) = delete;
  RootWatch &operator=(const RootWatch &) = delete;

  bool ok() const { return ok_; }
  Log log() const;
  // The changes of one property.
  Log of(const std::string &property) const;
  // The values of an integer property in the order they came (a deletion
  // as 0).
  std::vector<long> numbers(const std::string &property) const;
  static std::vector<long> numbers(const Log &log, const std::string &property);
  // Forgets what was recorded.
  void clear();
  // Waits until pred holds over the log; false after the bound. pred runs
  // with the watch locked: it reads the log it is given, not the watch.
  bool wait_for(const std::function<bool(const Log &)> &pred, int timeout_ms = 10000) const;

 private:
  friend void root_watch_take(RootWatch *w, const unsigned char *req, size_t len, unsigned long time);
  struct Value {
    bool exists = false;
    unsigned long type = 0;
    int format = 0;
    std::string data;
  };
  void run();
  void take(const unsigned char *req, size_t len, unsigned long time);
  std::string atom_name(unsigned long atom);

  Display *dpy_ = nullptr;  // control
  Display *data_ = nullptr; // the recorded requests
  unsigned long root_ = 0;
  unsigned long context_ = 0;
  std::vector<std::string> names_;
  std::vector<unsigned long> atoms_;
  std::vector<Value> values_;
  std::map<unsigned long, std::string> atom_names_;
  int stop_pipe_[2] = {-1, -1};
  bool ok_ = false;
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  Log log_;
  std::thread thread_;
};

// The pointer's cursor as the server shows it (XFixes).
struct PointerImage {
  int width = 0, height = 0;
  int xhot = 0, yhot = 0;
  // ARGB, one a pixel, rows from the top.
  std::vector<unsigned> pixels;
  // Whether pixel x,y shows (alpha not 0).
  bool opaque(int x, int y) const { return (pixels[static_cast<size_t>(y * width + x)] >> 24) != 0; }
  bool operator==(const PointerImage &o) const
  {
    return width == o.width && height == o.height && xhot == o.xhot && yhot == o.yhot && pixels == o.pixels;
  }
  bool operator!=(const PointerImage &o) const { return !(*this == o); }
};
// False when the display has no XFixes.
bool current_cursor(Display *d, PointerImage *out);

// The one-bit picture of a pixmap: true where a pixel differs from the top
// left one (a picture drawn in two colours on its background), rows from
// the top. Empty when the pixmap cannot be read.
std::vector<std::vector<bool>> pixmap_ink(Display *d, unsigned long pixmap);

} // namespace qntest

#endif
