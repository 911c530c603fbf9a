#ifndef WEB_RIG_H
#define WEB_RIG_H

// The web interface as a web server runs it, for tests.
//
// WebRig owns a document root in a temporary directory: the documents
// directory Quarn_vk_lib (the shipped tree of web/docs, without a rules file:
// the test writes its rules files and pages there) and cgi-bin/IssueVantik,
// a link to the built program. It reaches
// the program two ways:
//
//  - directly: cgi_get()/cgi_post() make the run a web server would start
//    (CGI variables, the universe's QUARN_ variables and PATH, the body on
//    standard input, the working directory cgi-bin); run_cgi() runs it and
//    gives the header block, the page and the exit status. Each run that
//    reaches a page ends with a one-second pause, so a test with many runs
//    starts them together with run_cgi_all().
//  - through a real lighttpd: start() writes a configuration (127.0.0.1 on a
//    port of its own, mod_cgi for /cgi-bin/IssueVantik, the same variables
//    set for the program, an access log of whole request lines, an error
//    log, and every file named "rules" or "VK_invalid_users" refused with
//    403), runs `lighttpd -D -f` and waits until the port answers; get() and
//    post() make one HTTP exchange. The destructor stops lighttpd by its pid.
//
// One rig (and so at most one lighttpd) per test file; tests of a file share
// it. Browser (browser.h) drives Chromium against url().

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qn_test_support.h"

namespace qntest {

// One run of the program: its whole environment and its standard input.
struct CgiRun {
  Env env;
  std::string body;
};

struct CgiResult {
  int status = -1;      // exit status; -1 when killed or timed out
  std::string headers;  // the header block without its ending empty line
  std::string page;     // everything after it
  std::string out;      // the whole standard output
  std::string err;      // standard error
  bool timed_out = false;
};

struct HttpResponse {
  int status = -1;      // the status code, -1 when no whole answer came
  std::string headers;  // status line and header lines
  std::string body;
};

class WebRig {
 public:
  // The program runs with the QUARN_ variables, PATH and sanitizer options
  // of this environment (a universe's, usually).
  explicit WebRig(const Env &universe_env);
  ~WebRig();
  WebRig(const WebRig &) = delete;
  WebRig &operator=(const WebRig &) = delete;

  const std::string &doc_root() const { return root_; }
  // The documents directory, <doc_root>/Quarn_vk_lib.
  std::string docs() const { return root_ + "/Quarn_vk_lib"; }
  // The program's path as the web server calls it.
  static const char *script_name() { return "/cgi-bin/IssueVantik"; }

  // ---- direct runs
  CgiRun cgi_get(const std::string &query) const;
  CgiRun cgi_post(const std::string &body, const std::string &type = "application/x-www-form-urlencoded") const;
  CgiResult run_cgi(const CgiRun &run, int timeout_ms = 60000) const;
  // All at once; the results in the order of the runs.
  std::vector<CgiResult> run_cgi_all(const std::vector<CgiRun> &runs, int timeout_ms = 60000) const;

  // ---- lighttpd
  bool start(int timeout_ms = 20000);
  void stop();
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by the path.
  std::string url(const std::string &path) const;
  // path holds the query, if any.
  HttpResponse get(const std::string &path, int timeout_ms = 60000) const;
  HttpResponse post(const std::string &path, const std::string &body,
                    const std::string &type = "application/x-www-form-urlencoded", int timeout_ms = 60000) const;
  // The same with header lines of the test's own ("Cookie: Zid=...",
  // "User-Agent: ..."), each without its line end.
  HttpResponse get_with(const std::string &path, const std::vector<std::string> &headers) const;
  HttpResponse post_with(const std::string &path, const std::string &body,
                         const std::vector<std::string> &headers) const;
  std::string access_log() const;
  // lighttpd writes a request's log line after the answer has left: the log
  // once it holds `line`, or as it stands after timeout_ms.
  std::string access_log_with(const std::string &line, int timeout_ms = 10000) const;
  std::string error_log() const;
  // What lighttpd itself printed (when it did not start, say why).
  std::string server_output() const;

 private:
  Env run_env(const std::string &method) const;
  TempDir dir_;
  std::string root_;
  std::vector<std::pair<std::string, std::string>> program_vars_;
  std::unique_ptr<PortBlock> ports_;
  int port_ = 0;
  std::unique_ptr<Process> server_;
};

// The header block of every answer of the program (without its ending
// empty line).
extern const char Vk_header_block[];

// Copies the shipped documents tree (web/docs/Quarn_vk_lib: page files,
// glyphs, help pages, the example rules) into a documents directory.
void install_docs(const std::string &docs);

// The shipped page file default/<name> as a run writes it: each page tag
// replaced by its value in `tags` (named without brackets), <<TODAY>> by
// today's date, any other tag by "".
std::string shipped_page_file(const std::string &name, const std::map<std::string, std::string> &tags = {});
// An error page framed by the shipped error header and footer.
std::string shipped_error_page(const std::string &block);

// What `xmllint --html` says of a page ("" when it parses silently); the
// page is what follows the header block.
std::string html_lint(const std::string &page);
// The text of every node an XPath expression finds in a page as `xmllint
// --html` parses it (element names in lower case), in document order.
std::vector<std::string> html_texts(const std::string &page, const std::string &xpath);

// One HTTP/1.0 exchange with a server on 127.0.0.1: the raw request out, the
// whole answer read until the server closes.
HttpResponse http_exchange(int port, const std::string &request, int timeout_ms = 60000);

// The values of the answer's header lines of the name (say "Set-Cookie"),
// in order; the name is compared without regard to case.
std::vector<std::string> header_values(const std::string &headers, const std::string &name);

// Splits a program's output at the empty line that ends its header block.
CgiResult split_cgi_output(const std::string &out);

} // namespace qntest

#endif
