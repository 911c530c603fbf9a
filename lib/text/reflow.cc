// Line filling of the text formatter.
#include "reflow.h"

#include <algorithm>
#include <cstring>

namespace {

size_t width_or(int w, size_t dflt)
{
  if (w <= 0)
    return dflt;
  return static_cast<size_t>(std::min(w, QN_REFLOW_MAX_WIDTH));
}

} // namespace

Reflow::Reflow(int width, int tab, bool drop_end_after_cut, std::string &out)
    : width_(width_or(width, 80)), tab_(width_or(tab, 8)), drop_end_after_cut_(drop_end_after_cut), out_(out),
      line_(width_ + 1)
{
}

void Reflow::feed(const char *text, size_t n)
{
  for (size_t i = 0; i < n; i++) {
    char c = text[i];
    if (c == '\n') {
      end_line();
      continue;
    }
    if (c == ' ' || c == '\t') {
      // Only a blank after some text is a break: a cut before it would
      // give a line of blanks and push the word past the width.
      if (has_text_)
        brk_ = len_;
      if (c == '\t')
        tabcols_ += tab_ - (len_ + tabcols_) % tab_ - 1;
    } else {
      if (!indent_fixed_)
        fix_indent();
      has_text_ = true;
    }
    // Room is certain: before this character the line fitted the width.
    line_[len_++] = c;
    just_cut_ = false;
    if (len_ + tabcols_ > width_)
      cut();
  }
}

void Reflow::finish()
{
  if (len_ > 0 && !just_cut_) {
    out_.append(line_.data(), len_);
    out_.push_back('\n');
  }
  cut_kept_ = false;
  new_line();
}

void Reflow::end_line()
{
  const bool empty = just_cut_ || (cut_kept_ && len_ == 0);
  if (!(empty && drop_end_after_cut_)) {
    out_.append(line_.data(), len_);
    out_.push_back('\n');
  }
  // A line that filled the width exactly keeps the cut in mind: the empty
  // line after it is taken for the end of the cut line too.
  cut_kept_ = cut_kept_ && len_ == width_;
  new_line();
}

void Reflow::new_line()
{
  len_ = brk_ = tabcols_ = 0;
  indent_fixed_ = false;
  indent_.clear();
  indent_tabcols_ = 0;
  has_text_ = false;
  just_cut_ = false;
}

void Reflow::fix_indent()
{
  indent_fixed_ = true;
  indent_.assign(line_.data(), std::min(len_, QN_REFLOW_MAX_INDENT));
  indent_tabcols_ = 0;
  for (size_t i = 0; i < indent_.size(); i++)
    if (indent_[i] == '\t')
      indent_tabcols_ += tab_ - (i + indent_tabcols_) % tab_ - 1;
}

void Reflow::cut()
{
  size_t keep = brk_ > 0 ? brk_ : len_;
  out_.append(line_.data(), keep);
  out_.push_back('\n');
  size_t from = brk_ > 0 ? brk_ + 1 : len_;
  size_t carried = len_ - from;
  // A break lies after the indentation, so the new line fits where the
  // old one was.
  memmove(line_.data() + indent_.size(), line_.data() + from, carried);
  memcpy(line_.data(), indent_.data(), indent_.size());
  len_ = indent_.size() + carried;
  brk_ = 0;
  has_text_ = carried > 0;
  tabcols_ = indent_tabcols_;
  just_cut_ = carried == 0;
  cut_kept_ = true;
}
