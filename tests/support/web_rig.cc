/*
 * Builds a document root in a temporary directory and reaches the CGI program in it either as
 * child processes or through a lighttpd started on demand. The constructor fills the root and
 * keeps the chosen variables in program_vars_; run_env() and the configuration that start() writes
 * both take them from there, so both ways pass on the same values. Direct runs come back through
 * split_cgi_output(), requests to lighttpd through http_exchange(). start() has to succeed before
 * the HTTP methods are of use, because it sets port_. The free functions turn pages, header blocks
 * and shipped files into texts to compare.
 */
#include "web_rig.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <filesystem>

namespace qntest {

namespace {

const char Lighttpd[] = "/usr/sbin/lighttpd";

// A text as a lighttpd configuration string.
std::string conf_string(const std::string &text)
{
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

// rfind with position 0 tries the start of the name alone, so this is a prefix test; the other
// names must match whole.
bool handed_to_program(const std::string &name)
{
  return name.rfind("QUARN_", 0) == 0 || name == "PATH" || name == "ASAN_OPTIONS" || name == "UBSAN_OPTIONS";
}

// The steady clock keeps deadlines right when the system's time of day is changed during a test.
long long now_ms()
{
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// The variables are copied here once, so a later change to universe_env does not reach the
// program. The link needs cgi-bin to exist already, hence the order.
WebRig::WebRig(const Env &universe_env) : dir_("qnweb")
{
  root_ = dir_.path() + "/htdocs";
  install_docs(root_ + "/Quarn_vk_lib");
  make_dirs(root_ + "/cgi-bin");
  std::filesystem::create_symlink(bin("IssueVantik"), root_ + "/cgi-bin/IssueVantik");
  for (const std::string &entry : universe_env.entries()) {
    size_t eq = entry.find('=');
    std::string name = entry.substr(0, eq);
    if (handed_to_program(name))
      program_vars_.emplace_back(name, entry.substr(eq + 1));
  }
}

WebRig::~WebRig()
{
  // Stopping comes before the members are destroyed, so lighttpd no longer runs when its directory
  // and port block go.
  stop();
}

Env WebRig::run_env(const std::string &method) const
{
  // Only what a web server hands its programs: the CGI variables and what
  // its configuration sets.
  Env e;
  // PATH is removed with the rest and comes back in the next loop only if the universe's
  // environment had one.
  for (const char *name : {"HOME", "USER", "LOGNAME", "LANG", "PATH"})
    e.unset(name);
  for (const auto &[name, value] : program_vars_)
    e.set(name, value);
  // Before start() has set port_, direct runs name port 80.
  e.set("GATEWAY_INTERFACE", "CGI/1.1")
      .set("SERVER_SOFTWARE", "lighttpd")
      .set("SERVER_NAME", "127.0.0.1")
      .set("SERVER_ADDR", "127.0.0.1")
      .set("SERVER_PORT", std::to_string(port_ != 0 ? port_ : 80))
      .set("SERVER_PROTOCOL", "HTTP/1.1")
      .set("REQUEST_METHOD", method)
      .set("SCRIPT_NAME", script_name())
      .set("SCRIPT_FILENAME", root_ + script_name())
      .set("DOCUMENT_ROOT", root_)
      .set("REMOTE_ADDR", "127.0.0.1")
      .set("REMOTE_PORT", "40000");
  return e;
}

CgiRun WebRig::cgi_get(const std::string &query) const
{
  CgiRun r{run_env("GET"), ""};
  r.env.set("QUERY_STRING", query).set("REQUEST_URI", std::string(script_name()) + "?" + query);
  return r;
}

CgiRun WebRig::cgi_post(const std::string &body, const std::string &type) const
{
  // CONTENT_LENGTH counts the bytes of this body. Whoever changes the body of the returned run has
  // to set the variable again; adding variables, as a cookie, needs no such care.
  CgiRun r{run_env("POST"), body};
  r.env.set("QUERY_STRING", "")
      .set("REQUEST_URI", script_name())
      .set("CONTENT_TYPE", type)
      .set("CONTENT_LENGTH", std::to_string(body.size()));
  return r;
}

// The last line has no line end, because split_cgi_output() cuts the block before the two newlines
// that close it.
const char Vk_header_block[] = "Content-type: text/html\nCache-Control: no-store\nReferrer-Policy: no-referrer\n"
                               "X-Content-Type-Options: nosniff\nX-Frame-Options: DENY";

void install_docs(const std::string &docs)
{
  make_dirs(docs);
  // Files already in the target are replaced by the shipped ones of the same name; others there
  // stay.
  std::filesystem::copy(source_dir() + "/web/docs/Quarn_vk_lib", docs,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

std::string shipped_page_file(const std::string &name, const std::map<std::string, std::string> &tags)
{
  const std::string text = read_file(source_dir() + "/web/docs/Quarn_vk_lib/default/" + name);
  char today[16];
  time_t now = time(nullptr);
  struct tm tmv;
  strftime(today, sizeof today, "%m/%d/%Y", localtime_r(&now, &tmv));
  std::string out;
  size_t at = 0;
  // In "a<<TODAY>>b" open is 1 and close is 8, so the tag is the 5 characters from 3, and at moves
  // to 10, the "b". The search runs over the file's text, not over out, so a value that itself
  // holds "<<" is not expanded.
  for (size_t open = text.find("<<"); open != std::string::npos; open = text.find("<<", at)) {
    size_t close = text.find(">>", open);
    // A tag that is not closed ends the loop, and the text from at on is copied as it stands.
    if (close == std::string::npos)
      break;
    out += text.substr(at, open - at);
    const std::string tag = text.substr(open + 2, close - open - 2);
    auto it = tags.find(tag);
    // The caller's tags are looked up first, so a test can give TODAY a fixed value.
    out += it != tags.end() ? it->second : tag == "TODAY" ? today : "";
    at = close + 2;
  }
  return out + text.substr(at);
}

std::string shipped_error_page(const std::string &block)
{
  return shipped_page_file("issues_error_header.html") + block + shipped_page_file("issues_error_footer.html");
}

std::string html_lint(const std::string &page)
{
  TempDir dir("qnlint");
  const std::string in = dir.file("page.html");
  write_file(in, page);
  RunResult r = run({"/usr/bin/xmllint", "--html", "--noout", in}, Env());
  std::string said = r.out + r.err;
  // A failure without a message gets a text of its own, since an empty result means the page
  // parsed silently.
  if (said.empty() && r.status != 0)
    said = "xmllint ended with " + std::to_string(r.status);
  return said;
}

std::vector<std::string> html_texts(const std::string &page, const std::string &xpath)
{
  TempDir dir("qnxpath");
  const std::string in = dir.file("page.html");
  write_file(in, page);
  // string() of each node in turn: a node set itself comes out as markup.
  RunResult count = run({"/usr/bin/xmllint", "--html", "--xpath", "count(" + xpath + ")", in}, Env());
  std::vector<std::string> texts;
  // A count that fails gives 0, so an expression xmllint rejects reads the same as one that finds
  // nothing.
  const int n = count.status == 0 ? atoi(count.out.c_str()) : 0;
  for (int i = 1; i <= n; i++) {
    // The parentheses make the index count over the whole result. Without them, //td[2] would mean
    // the second td of each parent. XPath counts from 1, as the loop does.
    RunResult r = run({"/usr/bin/xmllint", "--html", "--xpath", "string((" + xpath + ")[" + std::to_string(i) + "])", in},
                      Env());
    // xmllint ends the string with a line end of its own.
    if (!r.out.empty() && r.out.back() == '\n')
      r.out.pop_back();
    texts.push_back(r.out);
  }
  return texts;
}

CgiResult split_cgi_output(const std::string &out)
{
  CgiResult r;
  r.out = out;
  // For "A: b\n\nhi" the end is 4: the headers are "A: b" and the page starts at 6. Without an
  // empty line the whole output counts as headers and the page stays empty.
  size_t end = out.find("\n\n");
  if (end == std::string::npos) {
    r.headers = out;
  } else {
    r.headers = out.substr(0, end);
    r.page = out.substr(end + 2);
  }
  return r;
}

CgiResult WebRig::run_cgi(const CgiRun &run, int timeout_ms) const
{
  return run_cgi_all({run}, timeout_ms).front();
}

std::vector<CgiResult> WebRig::run_cgi_all(const std::vector<CgiRun> &runs, int timeout_ms) const
{
  std::vector<std::unique_ptr<Process>> procs;
  // All runs are started before the first wait, so their pauses overlap instead of adding up.
  for (const CgiRun &run : runs) {
    procs.push_back(std::make_unique<Process>(std::vector<std::string>{root_ + script_name()}, run.env,
                                              root_ + "/cgi-bin"));
    procs.back()->start(run.body);
  }
  // One deadline covers all the runs, however many there are.
  const long long deadline = now_ms() + timeout_ms;
  std::vector<CgiResult> results;
  for (auto &p : procs) {
    int left = static_cast<int>(deadline - now_ms());
    // A run whose turn comes after the deadline still gets 1 ms, so one that has already ended can
    // be collected with its real status.
    bool ended = p->wait(left > 0 ? left : 1);
    if (!ended)
      p->stop();
    CgiResult r = split_cgi_output(p->out());
    r.err = p->err();
    r.timed_out = !ended;
    r.status = ended ? p->exit_status() : -1;
    results.push_back(r);
  }
  return results;
}

bool WebRig::start(int timeout_ms)
{
  ports_ = std::make_unique<PortBlock>(1);
  port_ = ports_->base();
  std::string env_list;
  // Gives a list such as "PATH" => "/bin", "QUARN_A" => "1", with the comma only between entries.
  for (const auto &[name, value] : program_vars_)
    env_list += (env_list.empty() ? "" : ", ") + conf_string(name) + " => " + conf_string(value);
  // url.access-deny compares the end of the URL path, so the two names are refused in whichever
  // directory they lie.
  const std::string conf =
      "server.modules = (\"mod_access\", \"mod_setenv\", \"mod_cgi\", \"mod_accesslog\")\n"
      "server.document-root = " + conf_string(root_) + "\n"
      "server.bind = \"127.0.0.1\"\n"
      "server.port = " + std::to_string(port_) + "\n"
      "server.errorlog = " + conf_string(dir_.file("error.log")) + "\n"
      "accesslog.filename = " + conf_string(dir_.file("access.log")) + "\n"
      "accesslog.format = \"%h %t \\\"%r\\\" %>s %b\"\n"
      "url.access-deny = (\"rules\", \"VK_invalid_users\")\n"
      "mimetype.assign = (\".html\" => \"text/html\", \".gif\" => \"image/gif\", \".png\" => \"image/png\",\n"
      "                   \".css\" => \"text/css\", \".js\" => \"text/javascript\")\n"
      "setenv.set-environment = (" + env_list + ")\n"
      "$HTTP[\"url\"] =~ \"^/cgi-bin/\" {\n"
      "  cgi.assign = (\"\" => \"\")\n"
      "  cgi.execute-x-only = \"enable\"\n"
      "}\n";
  write_file(dir_.file("lighttpd.conf"), conf);
  // With -D lighttpd stays in the foreground, so the child held in server_ is the server itself
  // and running() and stop() act on it.
  server_ = std::make_unique<Process>(std::vector<std::string>{Lighttpd, "-D", "-f", dir_.file("lighttpd.conf")},
                                      Env(), dir_.path());
  if (!server_->start())
    return false;
  // The wait also ends when lighttpd has died, so a bad configuration does not use up the whole
  // timeout; the running() after it turns that case into false.
  return wait_until(
             [this] {
               if (!server_->running())
                 return true;
               int fd = connect_loopback(port_, 200);
               if (fd < 0)
                 return false;
               close(fd);
               return true;
             },
             timeout_ms) &&
         server_->running();
}

void WebRig::stop()
{
  // server_ is kept after the stop, so server_output() can still be read.
  if (server_)
    server_->stop(5000);
}

std::string WebRig::url(const std::string &path) const
{
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

HttpResponse WebRig::get(const std::string &path, int timeout_ms) const
{
  // HTTP/1.0 without keep-alive makes the server close the connection after its answer, which
  // http_exchange() takes as the end. The path goes out as given, so it must already be escaped.
  return http_exchange(port_, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", timeout_ms);
}

HttpResponse WebRig::post(const std::string &path, const std::string &body, const std::string &type,
                          int timeout_ms) const
{
  return http_exchange(port_,
                       "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: " + type +
                           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                       timeout_ms);
}

namespace {

// Ends each line but adds no empty line; the callers write the one that closes the header block.
std::string header_text(const std::vector<std::string> &headers)
{
  std::string out;
  for (const std::string &h : headers)
    out += h + "\r\n";
  return out;
}

} // namespace

HttpResponse WebRig::get_with(const std::string &path, const std::vector<std::string> &headers) const
{
  return http_exchange(port_, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + header_text(headers) + "\r\n");
}

HttpResponse WebRig::post_with(const std::string &path, const std::string &body,
                               const std::vector<std::string> &headers) const
{
  return http_exchange(port_, "POST " + path +
                                  " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                  "Content-Length: " + std::to_string(body.size()) + "\r\n" + header_text(headers) +
                                  "\r\n" + body);
}

std::vector<std::string> header_values(const std::string &headers, const std::string &name)
{
  std::vector<std::string> out;
  size_t at = 0;
  // at may equal the size when the block ends in a newline; the last line is then empty and
  // matches nothing. Lines may end in "\n", as in direct runs, or in "\r\n", as from lighttpd.
  while (at <= headers.size()) {
    size_t end = headers.find('\n', at);
    std::string line = headers.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    const size_t colon = line.find(':');
    // The colon's place checks the length first, so "Set-Cookie2" does not pass for "Set-Cookie".
    // In "Set-Cookie: Zid=7" the colon is at 10 and the value starts at 12.
    if (colon == name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
      size_t v = colon + 1;
      while (v < line.size() && line[v] == ' ')
        v++;
      out.push_back(line.substr(v));
    }
    if (end == std::string::npos)
      break;
    at = end + 1;
  }
  return out;
}

std::string WebRig::access_log() const
{
  return read_file(dir_.file("access.log"));
}

std::string WebRig::access_log_with(const std::string &line, int timeout_ms) const
{
  std::string log;
  // log keeps the last text read, so after a timeout the caller gets it without the line and has
  // to look for the line itself.
  wait_until([&] {
    log = access_log();
    return log.find(line) != std::string::npos;
  }, timeout_ms, 10);
  return log;
}

std::string WebRig::error_log() const
{
  return read_file(dir_.file("error.log"));
}

std::string WebRig::server_output() const
{
  return server_ ? server_->out() + server_->err() : "";
}

HttpResponse http_exchange(int port, const std::string &request, int timeout_ms)
{
  HttpResponse r;
  const long long deadline = now_ms() + timeout_ms;
  int fd = connect_loopback(port, timeout_ms);
  if (fd < 0)
    return r;
  for (size_t sent = 0; sent < request.size();) {
    // send may take part of the request, hence the loop. MSG_NOSIGNAL turns a closed connection
    // into an error return instead of a SIGPIPE that would end the test process.
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      close(fd);
      return r;
    }
    sent += static_cast<size_t>(n);
  }
  std::string answer;
  bool closed = false;
  while (!closed) {
    // Each poll gets only the time left, so a server that sends slowly cannot stretch the reading
    // past the deadline.
    int left = static_cast<int>(deadline - now_ms());
    if (left <= 0)
      break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0)
      break;
    char buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0)
      break;
    if (n == 0)
      closed = true;
    answer.append(buf, static_cast<size_t>(n > 0 ? n : 0));
  }
  close(fd);
  size_t end = answer.find("\r\n\r\n");
  // An answer counts only if the server closed the connection, the header block is complete and
  // the text starts as HTTP. Otherwise the status stays -1 and the partial text is dropped.
  if (!closed || end == std::string::npos || answer.compare(0, 5, "HTTP/") != 0)
    return r;
  r.headers = answer.substr(0, end);
  r.body = answer.substr(end + 4);
  // In "HTTP/1.0 200 OK" the blank is at 8; atoi reads from 9 and stops after 200.
  size_t blank = r.headers.find(' ');
  r.status = blank != std::string::npos ? atoi(r.headers.c_str() + blank + 1) : -1;
  return r;
}

} // namespace qntest
