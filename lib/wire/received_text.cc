// A text received from a peer.
#include "received_text.h"

#include <cstdlib>
#include <cstring>

#include "client_server.h"
#include "qn_cipher.h"

// Fills one owned string from a socket, undoes its scrambling in place and measures it against the
// credential limit.
ReceivedText::~ReceivedText()
{
  if (secret_ && text_ != nullptr)
    explicit_bzero(text_, strlen(text_));
  free(text_);
}

int ReceivedText::receive(int sock)
{
  return qn_recv_string(sock, &text_);
}

int ReceivedText::receive_null(int sock)
{
  return qn_recv_null_string(sock, &text_);
}

void ReceivedText::unscramble()
{
  if (text_ != nullptr)
    decrypt_socket_data(text_, static_cast<int>(strlen(text_)));
}

bool ReceivedText::oversized() const
{
  // A missing text counts as oversized, so one test rejects both; exactly 16 characters still
  // pass.
  return text_ == nullptr || strlen(text_) > QN_CREDENTIAL_TEXT_MAX;
}
