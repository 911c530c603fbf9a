// The full-text search over real files, its word modes, the case folding of
// expressions and the C library's default expression syntax; a stop
// request and files that change or cannot be opened while a search runs.
// The library's one-at-a-time expressions, declared before anything else
// includes the header without them.
#define _REGEX_RE_COMP
#include <regex.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "qn_test_support.h"
#include "text_match.h"

namespace {

using Names = std::vector<std::string>;

std::string folded(const char *expression)
{
  char *e = strdup(expression);
  make_case_insensitive(&e);
  std::string out = e;
  free(e);
  return out;
}

TEST(CaseFolding, Table)
{
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"ab[cd]", "[Aa][Bb][CcDd]"},
      {"x1.*", "[Xx]1.*"},
      // The escaped character keeps its meaning.
      {"\\w", "\\w"},
      {"\\(a\\)\\|b", "\\([Aa]\\)\\|[Bb]"},
      {"\\[a]", "\\[[Aa]]"},
      {"[^a]", "[^Aa]"},
      {"[]a]", "[]Aa]"},
      // Ranges and names inside brackets keep their meaning; "[:" is no
      // class name in the default syntax.
      {"[a-c]", "[A-Ca-c]"},
      {"[X-Z0-9]", "[X-Zx-z0-9]"},
      {"[[=a=]b]", "[[=a=]Bb]"},
      {"[[.-.]z]", "[[.-.]Zz]"},
      {"[[:alpha:]]q", "[[:AaLlPpHhAa:]][Qq]"},
      {"[a-]", "[Aa-]"},
      {"[ab", "[ab"},
      {"a\\", "[Aa]\\"},
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(folded(c.in), c.out);
  }
}

TEST(MatchExp, Table)
{
  struct Case {
    const char *pattern, *text;
    int ignore_case, type, want;
  } cases[] = {
      // The C library's default syntax.
      {"a|b", "b", 0, MATCH_WHOLE, 0},
      {"a|b", "xa|by", 0, MATCH_WHOLE, 1},
      {"a\\|b", "b", 0, MATCH_WHOLE, 1},
      {"(ab)", "ab", 0, MATCH_WHOLE, 0},
      {"(ab)", "x(ab)", 0, MATCH_WHOLE, 1},
      {"\\(ab\\)c", "abc", 0, MATCH_WHOLE, 1},
      {"^b", "ab", 0, MATCH_WHOLE, 0},
      // Case.
      {"Crash", "CRASH", 0, MATCH_WHOLE, 0},
      {"Crash", "a CRASH", 1, MATCH_WHOLE, 1},
      {"[a-z]+", "ABC", 1, MATCH_WHOLE, 1},
      {"[[:alpha:]]x", "P]X", 1, MATCH_WHOLE, 1},
      {"\\w", "!?", 1, MATCH_WHOLE, 0},
      {"\\bend", "BEND", 1, MATCH_WHOLE, 0},
      {"\\bend", "the END", 1, MATCH_WHOLE, 1},
      // Words.
      {"disk full", "full of disk", 0, MATCH_WHOLE, 0},
      {"disk full", "full of disk", 0, MATCH_ALL_WORDS, 1},
      {"disk   full", "the disk", 0, MATCH_ALL_WORDS, 0},
      {"disk full", "the disk", 0, MATCH_ANY_WORD, 1},
      {"disk full", "nothing", 0, MATCH_ANY_WORD, 0},
      {"Disk", "DISK", 1, MATCH_ANY_WORD, 1},
      {"   ", "anything", 0, MATCH_ALL_WORDS, 0},
      {"   ", "anything", 0, MATCH_ANY_WORD, 0},
      // An empty pattern matches every text, the empty one too.
      {"", "", 0, MATCH_WHOLE, 1},
      {"", "x", 1, MATCH_ALL_WORDS, 1},
      {"", "", 0, MATCH_ANY_WORD, 1},
      // What does not compile matches nothing.
      {"[a", "[a", 0, MATCH_WHOLE, 0},
      {"\\(a", "a", 0, MATCH_WHOLE, 0},
      {"a [b", "a b", 0, MATCH_ANY_WORD, 1},
      {"[b a", "a b", 0, MATCH_ANY_WORD, 0},
      {"a [b", "a b", 0, MATCH_ALL_WORDS, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.text + " / " + std::to_string(c.type));
    model::Capture err(2);
    EXPECT_EQ(match_exp(c.pattern, c.text, c.ignore_case, c.type), c.want);
    EXPECT_EQ(err.text(), "");
  }
  model::Capture out(1), err(2);
  EXPECT_EQ(match_exp("a b", "a b", 0, 3), 0);
  EXPECT_EQ(match_exp("a", "a", 0, -1), 0);
  EXPECT_EQ(err.text() + out.text(), "match_exp() - Invalid type - 3\nmatch_exp() - Invalid type - -1\n");
}

// Words of ordinary characters find what the compiled word finds, with
// and without case.
TEST(MatchExp, PlainWordsAsCompiled)
{
  const char *words[] = {"disk", "DiSk", "a-b", "x=1", "50%", "it's", "/tmp/q", "<b>", "#1", "@Home", "a,b", "~z!"};
  const char *texts[] = {"the disk", "DISK", "A-B", "x=1;", "50 %", "IT'S", "/TMP/Q", "<B>", "no #1", "@home",
                         "a,\nb", "~Z!", ""};
  for (const char *w : words)
    for (const char *t : texts)
      for (int ignore : {0, 1}) {
        SCOPED_TRACE(std::string(w) + " / " + t + " / " + std::to_string(ignore));
        char *e = strdup(w);
        if (ignore)
          make_case_insensitive(&e);
        ASSERT_EQ(re_comp(e), nullptr);
        int want = re_exec(t);
        free(e);
        EXPECT_EQ(match_exp(w, t, ignore, MATCH_WHOLE), want);
        EXPECT_EQ(match_exp(w, t, ignore, MATCH_ALL_WORDS), want);
      }
}

// A directory of pane files "<name>.txt" and the entries that name them.
class Panes {
 public:
  Panes()
  {
    add("I1", "The disk is full.\nReboot did not help.\n");
    add("I2", "Crash when the DISK spins down\n");
    add("I3", "");
    add("I4", "full moon\n");
    add("I5", "Nothing to see\n");
    names_.push_back("I6"); // no file
    clear_terminate_match();
  }
  ~Panes()
  {
    for (match_list_t &e : entries_) {
      free(e.name);
      free(e.text);
    }
    clear_terminate_match();
  }
  void add(const std::string &name, const std::string &text)
  {
    qntest::write_file(path(name), text);
    names_.push_back(name);
  }
  std::string path(const std::string &name) const { return dir_.file(name + ".txt"); }
  const std::string &dir() const { return dir_.path(); }

  // The entries, NULL-terminated; each shows "title of <name>".
  match_list_t **entries()
  {
    for (match_list_t &e : entries_) {
      free(e.name);
      free(e.text);
    }
    entries_.assign(names_.size(), match_list_t{});
    list_.clear();
    for (size_t i = 0; i < names_.size(); i++) {
      entries_[i].name = strdup(names_[i].c_str());
      entries_[i].text = strdup(("title of " + names_[i]).c_str());
      entries_[i].next = &entries_[(i + 1) % entries_.size()];
      list_.push_back(&entries_[i]);
    }
    list_.push_back(nullptr);
    return list_.data();
  }

  // The names text_match found, checking each result entry is a new copy.
  Names search(const char *pattern, int ignore_case, int type, const char *directory = nullptr)
  {
    match_list_t **in = entries();
    match_list_t **out = nullptr;
    EXPECT_EQ(text_match(directory != nullptr ? directory : dir().c_str(), in, pattern, ignore_case, type, "txt", &out),
              0);
    Names found;
    for (int i = 0; out != nullptr && out[i] != nullptr; i++) {
      const match_list_t *m = out[i];
      found.push_back(m->name);
      EXPECT_EQ(m->next, nullptr);
      EXPECT_EQ(std::string(m->text), "title of " + std::string(m->name));
      for (int k = 0; in[k] != nullptr; k++) {
        EXPECT_NE(m, in[k]);
        EXPECT_NE(m->name, in[k]->name);
        EXPECT_NE(m->text, in[k]->text);
      }
    }
    EXPECT_NE(out, nullptr) << "the result array is always made";
    free_match_list(out);
    return found;
  }

 private:
  qntest::TempDir dir_{"qnpanes"};
  Names names_;
  std::vector<match_list_t> entries_;
  std::vector<match_list_t *> list_;
};

TEST(TextMatch, Modes)
{
  Panes panes;
  struct Case {
    const char *pattern;
    int ignore_case, type;
    Names want;
  } cases[] = {
      {"disk", 0, MATCH_WHOLE, {"I1"}},
      {"disk", 1, MATCH_WHOLE, {"I1", "I2"}},
      {"full disk", 0, MATCH_WHOLE, {}},
      {"full disk", 0, MATCH_ALL_WORDS, {"I1"}},
      {"full disk", 1, MATCH_ALL_WORDS, {"I1"}},
      {"full disk", 0, MATCH_ANY_WORD, {"I1", "I4"}},
      {"full disk", 1, MATCH_ANY_WORD, {"I1", "I2", "I4"}},
      {"crash\\|moon", 1, MATCH_WHOLE, {"I2", "I4"}},
      {"^Reboot", 0, MATCH_WHOLE, {"I1"}},
      {"", 0, MATCH_WHOLE, {"I1", "I2", "I3", "I4", "I5"}},
      {"", 1, MATCH_ALL_WORDS, {"I1", "I2", "I3", "I4", "I5"}},
      {"[unclosed", 0, MATCH_WHOLE, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + std::to_string(c.ignore_case) + " / " + std::to_string(c.type));
    model::Capture err(2);
    EXPECT_EQ(panes.search(c.pattern, c.ignore_case, c.type), c.want);
    EXPECT_EQ(err.text(), "") << "a missing file is left out without a word";
  }
}

// Without a directory the name is the path; a text is searched up to its
// first zero byte.
TEST(TextMatch, NoDirectoryAndZeroBytes)
{
  Panes panes;
  qntest::write_file(panes.path("I5"), std::string("visible\0hidden", 14));
  match_list_t entry{strdup((panes.dir() + "/I5").c_str()), strdup("five"), nullptr};
  match_list_t *in[] = {&entry, nullptr};
  for (const char *dir : {"", static_cast<const char *>(nullptr)}) {
    match_list_t **out = nullptr;
    ASSERT_EQ(text_match(dir, in, "visible", 0, MATCH_WHOLE, "txt", &out), 0);
    ASSERT_NE(out[0], nullptr);
    EXPECT_STREQ(out[0]->text, "five");
    free_match_list(out);
    ASSERT_EQ(text_match(dir, in, "hidden", 0, MATCH_WHOLE, "txt", &out), 0);
    EXPECT_EQ(out[0], nullptr);
    free_match_list(out);
  }
  free(entry.name);
  free(entry.text);
}

// A directory, a pipe, a file that cannot be opened: each is left out with
// its message and the search goes on.
TEST(TextMatch, EntriesThatCannotBeRead)
{
  Panes panes;
  ASSERT_EQ(mkdir(panes.path("D1").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(panes.path("P1").c_str(), 0644), 0);
  panes.add("Z9", "disk again\n");
  {
    model::Capture err(2);
    match_list_t **in = panes.entries();
    // The directory and the pipe in place of I3 and I5.
    free(in[2]->name);
    in[2]->name = strdup("D1");
    free(in[4]->name);
    in[4]->name = strdup("P1");
    match_list_t **out = nullptr;
    ASSERT_EQ(text_match(panes.dir().c_str(), in, "", 0, MATCH_WHOLE, "txt", &out), 0);
    Names found;
    for (int i = 0; out[i] != nullptr; i++)
      found.push_back(out[i]->name);
    free_match_list(out);
    EXPECT_EQ(found, (Names{"I1", "I2", "I4", "Z9"}));
    EXPECT_EQ(err.text(), "text_match(): Unable to open " + panes.path("D1") + "\n" +
                              "text_match(): Unable to open " + panes.path("P1") + "\n");
  }

  // No descriptor to spare: the status is read, the file is not opened.
  model::Capture err(2);
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  int lowest = dup(0);
  close(lowest);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  match_list_t entry{strdup("I1"), strdup("one"), nullptr};
  match_list_t *in[] = {&entry, nullptr};
  match_list_t **out = nullptr;
  int r = text_match(panes.dir().c_str(), in, "", 0, MATCH_WHOLE, "txt", &out);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(out[0], nullptr);
  free_match_list(out);
  free(entry.name);
  free(entry.text);
  EXPECT_EQ(err.text(), "text_match(): Unable to open " + panes.path("I1") + "\n");
}

// Runs an action in a signal handler the moment a watched file is opened
// or read by this process: inotify with signal-driven input, so the signal
// arrives as the search's own open or read returns.
class Trap {
 public:
  Trap(const std::string &path, uint32_t event, void (*action)())
  {
    action_ = action;
    fired_ = 0;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGIO, &sa, &saved_);
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd_, 0);
    EXPECT_GE(inotify_add_watch(fd_, path.c_str(), event), 0);
    fcntl(fd_, F_SETOWN, getpid());
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_ASYNC);
  }
  ~Trap()
  {
    close(fd_);
    sigaction(SIGIO, &saved_, nullptr);
  }
  static int fired() { return fired_; }

 private:
  static void on_signal(int)
  {
    if (fired_ == 0)
      action_();
    fired_ = fired_ + 1;
  }
  static inline void (*action_)() = nullptr;
  static inline volatile sig_atomic_t fired_ = 0;
  int fd_ = -1;
  struct sigaction saved_ {};
};

TEST(TextMatch, StopRequestEndsTheSearchBeforeTheNextEntry)
{
  Panes panes;
  {
    // Set while I2's file is read: I2 is still matched, nothing after it.
    Trap trap(panes.path("I2"), IN_ACCESS, terminate_match);
    EXPECT_EQ(panes.search("", 0, MATCH_WHOLE), (Names{"I1", "I2"}));
    EXPECT_EQ(Trap::fired(), 1);
  }
  EXPECT_EQ(Terminate_match, 1) << "the search leaves the request for its caller";
  EXPECT_EQ(panes.search("", 0, MATCH_WHOLE), Names{}) << "a search started with the request set";
  clear_terminate_match();
  EXPECT_EQ(panes.search("", 0, MATCH_WHOLE).size(), 5u);
}

std::string Shrunk_file;
void shrink()
{
  truncate(Shrunk_file.c_str(), 3);
}

TEST(TextMatch, FileThatShrinksWhileItIsRead)
{
  Panes panes;
  Shrunk_file = panes.path("I4");
  Trap trap(Shrunk_file, IN_OPEN, shrink);
  model::Capture err(2);
  EXPECT_EQ(panes.search("", 0, MATCH_WHOLE), (Names{"I1", "I2", "I3", "I5"}));
  EXPECT_EQ(err.text(), "text_match(): Read error - " + Shrunk_file + ".\n");
  EXPECT_EQ(Trap::fired(), 1);
}

TEST(TextMatch, NoEntries)
{
  match_list_t *none[] = {nullptr};
  for (match_list_t **in : {none, static_cast<match_list_t **>(nullptr)}) {
    match_list_t **out = nullptr;
    EXPECT_EQ(text_match("/nonexistent", in, "x", 0, MATCH_WHOLE, "txt", &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0], nullptr);
    free_match_list(out);
  }
}

} // namespace
