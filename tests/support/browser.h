#ifndef BROWSER_H
#define BROWSER_H

// A headless Chromium for web tests, driven the way a user meets the pages:
// open a URL, type into a field, click, read the DOM or an element's text,
// read and accept an alert, take a screenshot.
//
// The system's /usr/bin/python3 runs tests/support/browser_driver.py, which
// starts /usr/bin/chromedriver and /usr/bin/chromium through Selenium
// (nothing is downloaded) with a fresh profile directory; the two talk over
// pipes. A start costs seconds: one Browser per test file, shared by its
// tests. Every call waits a bounded time. A step that fails keeps a PNG of
// the page in the build tree (Testing/web-screens/) and prints its path;
// keep_screenshot() does the same for a check of the test's own. The
// destructor ends the driver and everything it started, by process group.

#include <sys/types.h>

#include <string>
#include <vector>

namespace qntest {

class Browser {
 public:
  Browser() = default;
  ~Browser();
  Browser(const Browser &) = delete;
  Browser &operator=(const Browser &) = delete;

  // False when the browser did not come up; error() says why.
  bool start(int timeout_ms = 90000);
  bool running() const { return pid_ > 0; }

  bool open(const std::string &url);
  // Clears the field the CSS selector finds, then types the text.
  bool type(const std::string &css, const std::string &text);
  bool click(const std::string &css);
  // A click that loads another page (a form's submit button): returns once
  // the new page has loaded.
  bool click_and_wait(const std::string &css);
  // The document as the browser holds it now (after scripts ran); "" on a
  // failure.
  std::string dom();
  std::string text(const std::string &css);
  // The open alert's text; false when no alert is open.
  bool alert_text(std::string *text);
  bool accept_alert();
  bool screenshot(const std::string &png_path);
  // Runs a script ("return ..." gives a value) and gives its value as text.
  bool eval(const std::string &script, std::string *value = nullptr);

  // The cookies the browser holds for the open page's site, HttpOnly ones
  // included, as the browser stores them.
  struct Cookie {
    std::string name, value, path, same_site;
    bool http_only = false;
    bool secure = false;
  };
  std::vector<Cookie> cookies();
  // Forgets every cookie of the open page's site.
  bool delete_cookies();

  // Saves a PNG named after the running test and the step, prints its path
  // and returns it ("" when none could be taken).
  std::string keep_screenshot(const std::string &step);
  // What the last failed call reported.
  const std::string &error() const { return error_; }
  void stop();

 private:
  bool call(const std::string &command, const std::vector<std::string> &args, std::string *result,
            int timeout_ms = 60000);
  bool read_answer(std::string *text, int timeout_ms);
  bool failed(const std::string &step);
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string error_;
  std::string pending_;
  bool keeping_ = false;
};

} // namespace qntest

#endif
