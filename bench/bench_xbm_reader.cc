// Reading 500 XBM pictures of 64 by 64 pixels into pixmaps with our own
// reader against Xlib's reader of the same files, on a display of the
// benchmark's own. Each run reads every file once and frees its pixmaps
// outside the timing.
#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "bench_xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "qn_client_mode.h"
#include "xbm_reader.h"

namespace {

constexpr int Pictures = 500;
// The width and height lines of the generated files spell out 64 themselves, so a change here must
// be made there too.
constexpr int Side = 64;

// Any failed step leaves ok false, while the destructor still removes whatever was created up to
// then.
struct Files {
  qnbench::BenchXvfb xvfb;
  XtAppContext ctx = nullptr;
  Display *d = nullptr;
  std::string dir;
  std::vector<std::string> paths;
  bool ok = false;

  Files()
  {
    d = qnbench::open_bench_toolkit(xvfb, &ctx);
    char tmpl[] = "/tmp/qnbenchxbm.XXXXXX";
    if (d == nullptr || mkdtemp(tmpl) == nullptr)
      return;
    dir = tmpl;
    // The fixed seed gives the same pictures in each run, so results can be compared.
    std::mt19937 rng(17);
    for (int i = 0; i < Pictures; i++) {
      std::string text = "#define p" + std::to_string(i) + "_width 64\n#define p" + std::to_string(i) +
                         "_height 64\nstatic unsigned char p" + std::to_string(i) + "_bits[] = {\n";
      // A row of 64 pixels takes 8 bytes, so a picture has 8 * 64 = 512 bytes.
      for (int b = 0; b < Side / 8 * Side; b++) {
        char v[8];
        snprintf(v, sizeof v, "0x%02x", static_cast<unsigned>(rng() & 0xff));
        // The separator goes before each value, so none trails the last. Twelve values fill a
        // line; 512 make 42 full lines and one of 8.
        text += std::string(b == 0 ? " " : (b % 12 == 0 ? ",\n " : ", ")) + v;
      }
      text += " };\n";
      const std::string path = dir + "/p" + std::to_string(i) + ".xbm";
      FILE *f = fopen(path.c_str(), "w");
      if (f == nullptr)
        return;
      fputs(text.c_str(), f);
      fclose(f);
      paths.push_back(path);
    }
    set_client_mode(QN_MODE_LOCAL);
    ok = true;
  }
  ~Files()
  {
    // The files go first, because rmdir removes only an empty directory.
    for (const std::string &p : paths)
      unlink(p.c_str());
    if (!dir.empty())
      rmdir(dir.c_str());
  }
};

Files &files()
{
  static Files f;
  return f;
}

using Reader = int (*)(Display *, Drawable, const char *, unsigned *, unsigned *, Pixmap *, int *, int *);

void read_all(benchmark::State &state, Reader reader)
{
  Files &f = files();
  if (!f.ok) {
    state.SkipWithError("no display or no files");
    return;
  }
  // Holds the pixmaps until the pass ends, so that freeing them stays out of the timing.
  std::vector<Pixmap> made;
  made.reserve(Pictures);
  for (auto _ : state) {
    for (const std::string &p : f.paths) {
      unsigned w = 0, h = 0;
      // Starts at 0 so that a failed read leaves nothing for the loop below to free.
      Pixmap pm = 0;
      int xh = 0, yh = 0;
      if (reader(f.d, DefaultRootWindow(f.d), p.c_str(), &w, &h, &pm, &xh, &yh) != 0 || w != Side || h != Side)
        state.SkipWithError("a picture was not read");
      made.push_back(pm);
    }
    // Xlib buffers requests; waiting here counts the server's share of making the pixmaps.
    XSync(f.d, False);
    state.PauseTiming();
    for (Pixmap pm : made)
      if (pm != 0)
        XFreePixmap(f.d, pm);
    made.clear();
    // Waits until the server has done the freeing, which would otherwise run into the next timed
    // pass.
    XSync(f.d, False);
    state.ResumeTiming();
  }
  state.counters["pictures"] = Pictures;
}

int xlib_reader(Display *d, Drawable dr, const char *path, unsigned *w, unsigned *h, Pixmap *p, int *xh, int *yh)
{
  // Returns BitmapSuccess, which is 0, when the file was read, as read_all expects.
  return XReadBitmapFile(d, dr, path, w, h, p, xh, yh);
}

void BM_QnReadBitmapFile(benchmark::State &state)
{
  read_all(state, QN_XReadBitmapFile);
}
BENCHMARK(BM_QnReadBitmapFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XReadBitmapFile(benchmark::State &state)
{
  read_all(state, xlib_reader);
}
BENCHMARK(BM_XReadBitmapFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// No iteration count is fixed above, so the names carry only the real_time suffix.
QN_BENCH_RATIO("XBM reader: 500 pictures of 64 by 64 / Xlib's XReadBitmapFile of the same files",
               "BM_QnReadBitmapFile/real_time", "BM_XReadBitmapFile/real_time");

QN_BENCH_MAIN()
