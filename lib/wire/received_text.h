#ifndef RECEIVED_TEXT_H
#define RECEIVED_TEXT_H

// A text received from a peer, owned until it goes; a secret one (a
// password) is wiped before it is freed.

#include <string>

class ReceivedText {
 public:
  explicit ReceivedText(bool secret = false) : secret_(secret) {}
  ~ReceivedText();
  ReceivedText(const ReceivedText &) = delete;
  ReceivedText &operator=(const ReceivedText &) = delete;
  // qn_recv_string: the transfer's code.
  int receive(int sock);
  // qn_recv_null_string: the transfer's code; an absent text stays NULL.
  int receive_null(int sock);
  // Undoes the socket scrambling of a user name or password.
  void unscramble();
  // The text; NULL when none was received or it came absent.
  const char *get() const { return text_; }
  // The text, "" for an absent one.
  const char *c_str() const { return text_ != nullptr ? text_ : ""; }
  std::string str() const { return c_str(); }
  bool empty() const { return text_ == nullptr || *text_ == '\0'; }
  // Absent, or longer than a credential field holds.
  bool oversized() const;

 private:
  char *text_ = nullptr;
  bool secret_;
};

#endif
