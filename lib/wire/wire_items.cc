// Typed items and fixed records on the wire: the one place where their
// bytes are encoded and decoded.
#include "client_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qn_daemon.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_lzo.h"
#include "qn_owned.h"
#include "sock_transfer.h"
#include "wire_bytes.h"

namespace {

// Handed to qn_check_ret with the line number and the step's name, so that a reported failure can
// be traced to its place here.
const char Module[] = "wire_items";

// Large strings and arrays grow as their bytes arrive, so an announced size
// costs memory only once the peer has sent that much.
const int Receive_slice = 1024 * 1024;
// Counted in entries, not bytes. list_room doubles from here up to the announced count: a list of
// 5000 gets room for 1024, 2048, 4096 and then 5000 entries.
const int Array_slice = 1024;

// Data blocks of at most this many bytes are never compressed.
const int Compress_threshold = 1024;

// The environment points into this buffer for the life of the process.
char Issues_env[2100];

// One flag for the whole process, not one for each socket; it stays set until oob_clear.
int Oob_flag = 0;

// Reports the failure of one array element. The index counts from 0, so the third of five entries
// is reported as "2 of 5"; line is the caller's, not a line in here.
void check_ret_elem(int line, const char *what, int index, int count, int ret)
{
  char name[128];
  snprintf(name, sizeof name, "%s, %d of %d", what, index, count);
  qn_check_ret(Module, line, name, ret);
}

// A time slot's 32 bits widen without sign.
time_t get_time(const unsigned char *p)
{
  // Only the first four bytes of the slot are read. With a 64-bit time_t, a time of -1 goes out as
  // FFFFFFFF and comes back as 4294967295, so times before 1970 do not survive the trip.
  return static_cast<time_t>(get32(p));
}

// Converts the leading 32-bit words of a record image in place.
void swap_words(unsigned char *image, int words)
{
  // The swap is its own inverse, which lets send_record and recv_record share it. The words go
  // through memcpy because a byte image promises no alignment for 32-bit access.
  for (int i = 0; i < words; i++) {
    uint32_t v;
    memcpy(&v, image + 4 * i, 4);
    v = htonl(v);
    memcpy(image + 4 * i, &v, 4);
  }
}

// Ends each text field of a received record with a NUL at its last byte.
template <size_t... N>
void terminate_fields(char (&...field)[N])
{
  ((field[N - 1] = '\0'), ...);
}

// A record's image with its leading 32-bit integers in network order; the
// caller's record is left as it was. adjust() changes the image before it
// goes out.
template <typename Rec, typename Adjust>
int send_record(int sock, const Rec *record, int words, const char *who, Adjust adjust)
{
  // The record travels as its memory image, so both ends must agree on its layout. Only the
  // leading words are converted; whatever follows them goes out byte for byte.
  unsigned char image[sizeof(Rec)];
  memcpy(image, record, sizeof image);
  swap_words(image, words);
  // Runs after the swap, so adjust sees the bytes exactly as they will be sent and must not touch
  // the leading integers in host order.
  adjust(image);
  QN_CHECK_STEP(send_all(sock, image, sizeof image, 0), who);
  return 0;
}

// Receives a record and converts its leading integers back, also after a
// failed receive (the caller then has what arrived); the receive's result.
template <typename Rec>
int recv_record(int sock, Rec *record, int words)
{
  // Zeroed first, so that after a short receive the part that never arrived reads as zeros and not
  // as stack contents.
  unsigned char image[sizeof(Rec)] = {};
  int r = recv_all(sock, image, sizeof image, 0);
  swap_words(image, words);
  memcpy(record, image, sizeof image);
  return r;
}

// The padding carries no meaning; it goes out as zero bytes.
template <typename Rec>
void zero_pad(unsigned char *image)
{
  // Place and size both come from the record type, so the pad may move or grow without a change
  // here.
  memset(image + offsetof(Rec, pad), 0, sizeof(Rec::pad));
}

// Counts up to the terminating NULL, which is not included; a NULL array counts as empty.
int count_entries(const char *const *array)
{
  int n = 0;
  if (array != nullptr)
    while (array[n] != nullptr)
      n++;
  return n;
}

// Receives the n bytes of a string into a new buffer that always ends with
// a NUL. A failure leaves *text NULL: what arrived is wiped (it may be a
// password) and freed here, so that no caller keeps a peer's partial text.
int recv_text(int sock, int n, char **text, const char *who)
{
  // For n = 2500000 the buffer starts at 1048576 bytes, grows to 2097152 once the first slice is
  // in, and then to 2500000 for the last 402848. Each allocation has one byte more for the closing
  // NUL.
  int capacity = std::min(n, Receive_slice);
  auto *buf = static_cast<char *>(qn_malloc(capacity + 1));
  int got = 0;
  while (got < n) {
    int want = std::min(n - got, Receive_slice);
    if (got + want > capacity) {
      // Grown by hand, so that no unwiped copy stays behind in freed memory.
      capacity = got + want;
      auto *bigger = static_cast<char *>(qn_malloc(capacity + 1));
      memcpy(bigger, buf, static_cast<size_t>(got));
      explicit_bzero(buf, static_cast<size_t>(got));
      free(buf);
      buf = bigger;
    }
    // The step above has made room for got + want bytes, so neither this receive nor the wipe
    // after a failure can run past the buffer.
    int r = recv_all(sock, buf + got, want, 0);
    if (r != 0) {
      // A short receive may have filled part of the slice.
      explicit_bzero(buf, static_cast<size_t>(got + want));
      free(buf);
      qn_check_ret(Module, __LINE__, who, r);
      return r;
    }
    got += want;
  }
  // The announced length already counts the sender's NUL. This one, in the extra byte, covers a
  // peer whose last byte is something else.
  buf[n] = '\0';
  *text = buf;
  return 0;
}

// Checks a string header against the limits; 0 or 802 / 803 after a message.
int check_string_header(const info_t &info, const char *who, bool null_allowed)
{
  // Runs before anything is allocated for the string, so a refused header costs no memory.
  if (info.nature != STRING_RESPONSE) {
    eprintf("%s: expected STRING_RESPONSE, got %d\n", who, info.nature);
    return QN_WRONG_NATURE;
  }
  // Even an empty string is announced as 1 because its NUL is counted. A size of 0 stands for NULL
  // and passes only where the caller can take one.
  if (info.num < (null_allowed ? 0 : 1) || info.num > QN_MAX_WIRE_STRING) {
    eprintf("%s: unexpected string size... %d\n", who, info.num);
    return QN_WRONG_SIZE;
  }
  return 0;
}

// A NULL-terminated list for n entries that grows as they arrive, so that an
// announced count costs memory only for the entries the peer has sent.
template <typename T>
T **new_list(int n, int *capacity)
{
  *capacity = std::min(n, Array_slice);
  // The extra zeroed entry is the terminator; with n = 0 the result is a list holding just that
  // NULL.
  return static_cast<T **>(qn_calloc(*capacity + 1, sizeof(T *)));
}

// Room for entry i of n; the entries after the last one set stay NULL.
template <typename T>
T **list_room(T **list, int i, int n, int *capacity)
{
  // Callers ask for i = 0, 1, 2 and so on without gaps, so when room runs out i equals the
  // capacity and one doubling is enough.
  if (i < *capacity)
    return list;
  *capacity = std::min(n, *capacity * 2);
  // The list may move here, so callers must go on with the returned pointer and drop the old one.
  list = static_cast<T **>(qn_realloc(list, (*capacity + 1) * static_cast<int>(sizeof(T *))));
  // Clears from i on, which includes the old terminator's slot. The list thus stays
  // NULL-terminated at every step and can be freed after a failure halfway.
  memset(list + i, 0, (*capacity + 1 - i) * sizeof(T *));
  return list;
}

// The count comes from the peer and must pass here before it sizes a list or bounds a loop. Zero
// is a valid count.
int check_count(int32_t count, const char *who)
{
  if (count < 0 || count > QN_MAX_WIRE_ARRAY) {
    eprintf("%s: unexpected array size... %d\n", who, count);
    return QN_WRONG_SIZE;
  }
  return 0;
}

// A boolean travels as a data block of one byte: the size item 1, the flag item 0, then the byte.
// It is far below Compress_threshold, so it is never packed.
int send_boolean(int sock, qn_boolean_t value)
{
  return qn_send_data(sock, 1, &value);
}

// Expects the same one-byte block, so a boolean cannot be read with recv_int, nor a number with
// this.
int recv_boolean(int sock, qn_boolean_t *value)
{
  return qn_recv_data(sock, 1, value);
}

// Drops the item's nature without comparing it. After a failure *value keeps what it had.
int recv_int(int sock, int *value)
{
  info_type_t nature;
  int32_t num;
  int r = qn_recv_num(sock, &nature, &num);
  if (r == 0)
    *value = num;
  return r;
}

// Type, label, then the part that belongs to the type. recv_one_desc reads the same items in the
// same order, so a change to one needs the matching change to the other.
int send_one_desc(int sock, const attr_desc_t *d)
{
  const char *who = "qn_send_attr_desc_array";
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, d->type), who);
  QN_CHECK_STEP(qn_send_string(sock, d->label), who);
  // A descriptor missing the part of its kind sends that part's defaults so
  // the peer still reads a well-formed stream.
  switch (d->type) {
  case TEXT_FIELD:
  case TEXT: {
    // A shallow copy that borrows the descriptor's data; nothing in it is freed here.
    text_attr_desc_t t{};
    if (d->t_info != nullptr)
      t = *d->t_info;
    QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, t.max_len), who);
    QN_CHECK_STEP(send_boolean(sock, t.required), who);
    QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, t.nHeight), who);
    QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, t.nWidth), who);
    break;
  }
  case CHECK_BOX:
    QN_CHECK_STEP(send_boolean(sock, d->c_info != nullptr ? d->c_info->dflt : 0), who);
    break;
  case STATE_TEXT:
  case BINARY:
    break;
  case LABEL:
  case TEXT_PANE: {
    label_attr_desc_t l{};
    if (d->lbl_info != nullptr)
      l = *d->lbl_info;
    QN_CHECK_STEP(qn_send_string(sock, l.value), who);
    QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, l.max_len), who);
    break;
  }
  case TIME_STAMP: {
    time_attr_desc_t t{};
    if (d->time_info != nullptr)
      t = *d->time_info;
    QN_CHECK_STEP(qn_send_string(sock, t.fmt), who);
    // These seven go out as bare numbers without names. Their order is the only thing that tells
    // them apart, and the list in recv_one_desc must match it.
    for (int v : {t.has_time, t.inc, t.preload, t.update, t.required, t.verify, t.writable})
      QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, v), who);
    QN_CHECK_STEP(qn_send_string(sock, t.state), who);
    break;
  }
  case ONE_OF_MANY:
  case ONE_OF_MANY_STACK:
  case X_OF_MANY:
  case STATE:
  case X_OF_MANY_LIST:
  case ONE_OF_MANY_LIST: {
    list_attr_desc_t l{};
    if (d->l_info != nullptr)
      l = *d->l_info;
    QN_CHECK_STEP(qn_send_string_array(sock, l.choice_string), who);
    // Sent in the nullable form, so the peer can tell a missing file list from an empty one. A
    // missing choice_string, in contrast, arrives as a list of no entries.
    QN_CHECK_STEP(qn_send_null_string_array(sock, l.choice_file_list), who);
    QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, l.num_rows), who);
    break;
  }
  // An unknown type sends nothing beyond its type and label, and the default in recv_one_desc
  // expects nothing more.
  default:
    break;
  }
  return 0;
}

// The part must start zeroed: qn_recv_string and the array receivers free what their target points
// to before they fill it, so a stray pointer there would be freed.
template <typename T>
T *new_part()
{
  return static_cast<T *>(qn_calloc(1, sizeof(T)));
}

// The descriptor must come in zeroed, for the same reason as its parts. Each part is attached to
// it before its fields are read, so after a failure the caller still reaches everything allocated
// so far through d.
int recv_one_desc(int sock, attr_desc_t *d)
{
  const char *who = "qn_recv_attr_desc_array";
  int type;
  QN_CHECK_STEP(recv_int(sock, &type), who);
  // The peer's number is taken as it is; one that matches no case below ends the descriptor after
  // its label.
  d->type = static_cast<attr_type_t>(type);
  QN_CHECK_STEP(qn_recv_string(sock, &d->label), who);
  switch (d->type) {
  case TEXT_FIELD:
  case TEXT: {
    auto *t = d->t_info = new_part<text_attr_desc_t>();
    QN_CHECK_STEP(recv_int(sock, &t->max_len), who);
    QN_CHECK_STEP(recv_boolean(sock, &t->required), who);
    QN_CHECK_STEP(recv_int(sock, &t->nHeight), who);
    QN_CHECK_STEP(recv_int(sock, &t->nWidth), who);
    break;
  }
  case CHECK_BOX:
    d->c_info = new_part<check_attr_desc_t>();
    QN_CHECK_STEP(recv_boolean(sock, &d->c_info->dflt), who);
    break;
  case STATE_TEXT:
  case BINARY:
    break;
  case LABEL:
  case TEXT_PANE: {
    auto *l = d->lbl_info = new_part<label_attr_desc_t>();
    QN_CHECK_STEP(qn_recv_string(sock, &l->value), who);
    QN_CHECK_STEP(recv_int(sock, &l->max_len), who);
    break;
  }
  case TIME_STAMP: {
    auto *t = d->time_info = new_part<time_attr_desc_t>();
    QN_CHECK_STEP(qn_recv_string(sock, &t->fmt), who);
    for (int *v : {&t->has_time, &t->inc, &t->preload, &t->update, &t->required, &t->verify, &t->writable})
      QN_CHECK_STEP(recv_int(sock, v), who);
    QN_CHECK_STEP(qn_recv_string(sock, &t->state), who);
    break;
  }
  case ONE_OF_MANY:
  case ONE_OF_MANY_STACK:
  case X_OF_MANY:
  case STATE:
  case X_OF_MANY_LIST:
  case ONE_OF_MANY_LIST: {
    auto *l = d->l_info = new_part<list_attr_desc_t>();
    int32_t choices = 0, files = 0;
    QN_CHECK_STEP(qn_recv_string_array(sock, &l->choice_string, &choices), who);
    // The choice count is the length of the list that arrived, as the sender transmits no separate
    // num_choices. The length of the file list is read into files and dropped.
    l->num_choices = choices;
    QN_CHECK_STEP(qn_recv_null_string_array(sock, &l->choice_file_list, &files), who);
    QN_CHECK_STEP(recv_int(sock, &l->num_rows), who);
    break;
  }
  default:
    break;
  }
  return 0;
}

} // namespace

// ------------------------------------------------------------- headers

// The wire puts each field where the asserted layout of the record has it.
void encode_request(const request_t *request, unsigned char wire[REQUEST_WIRE_SIZE])
{
  // Negative numbers survive the casts: -1 goes out as FFFFFFFF, and decode_request turns it back
  // into -1.
  put32(wire + offsetof(request_t, nature), static_cast<uint32_t>(request->nature));
  put32(wire + offsetof(request_t, num), static_cast<uint32_t>(request->num));
  put_time(wire + offsetof(request_t, time_stamp_sec), request->time_stamp_sec);
  put_time(wire + offsetof(request_t, time_stamp_inc), request->time_stamp_inc);
}

// Must mirror encode_request field by field, as both take their positions from the offsets in
// request_t.
void decode_request(const unsigned char wire[REQUEST_WIRE_SIZE], request_t *request)
{
  request->nature = static_cast<request_type_t>(get32(wire + offsetof(request_t, nature)));
  request->num = static_cast<int32_t>(get32(wire + offsetof(request_t, num)));
  request->time_stamp_sec = get_time(wire + offsetof(request_t, time_stamp_sec));
  request->time_stamp_inc = get_time(wire + offsetof(request_t, time_stamp_inc));
}

int send_request(int sock, request_t request)
{
  unsigned char wire[REQUEST_WIRE_SIZE];
  encode_request(&request, wire);
  QN_CHECK_STEP(send_all(sock, wire, sizeof wire, 0), "send_request");
  return 0;
}

int recv_request(int sock, request_t *request)
{
  unsigned char wire[REQUEST_WIRE_SIZE] = {};
  int32_t got = 0;
  int r = recv_all_counted(sock, wire, sizeof wire, 0, &got);
  // Decoded before the result is looked at, so the request is always filled in; bytes that never
  // arrived count as zeros.
  decode_request(wire, request);
  // A peer that ends its connection between requests is no error.
  if (r == QN_NOTHING_RECEIVED && got == 0)
    return r;
  // A peer that stopped inside the request, say after 10 bytes, comes through here like other
  // receive failures, since got is then above 0.
  QN_CHECK_STEP(r, "recv_request");
  return 0;
}

int send_response(int sock, info_t info)
{
  unsigned char wire[INFO_WIRE_SIZE];
  encode_info(&info, wire);
  QN_CHECK_STEP(send_all(sock, wire, sizeof wire, 0), "send_response");
  return 0;
}

// Unlike recv_request, this makes no exception for a peer that ends before the first byte. The
// info is filled in even when the receive failed.
int recv_response(int sock, info_t *info)
{
  unsigned char wire[INFO_WIRE_SIZE] = {};
  int r = recv_all(sock, wire, sizeof wire, 0);
  decode_info(wire, info);
  QN_CHECK_STEP(r, "recv_response");
  return 0;
}

// ------------------------------------------------------------- numbers

int qn_send_num(int sock, info_type_t nature, int32_t num)
{
  // A number has no body: it travels entirely in the header's num field, with the nature beside
  // it.
  QN_CHECK_STEP(send_response(sock, info_t{nature, num, 0}), "qn_send_num");
  return 0;
}

// Hands the nature back unjudged; a caller that cares must compare it. Both outputs are written
// only after a good receive.
int qn_recv_num(int sock, info_type_t *nature, int32_t *num)
{
  info_t info;
  QN_CHECK_STEP(recv_response(sock, &info), "qn_recv_num");
  *nature = info.nature;
  *num = info.num;
  return 0;
}

// ------------------------------------------------------------- strings

int qn_send_string(int sock, const char *text)
{
  // The peer cannot tell a NULL sent this way from an empty string; qn_send_null_string keeps the
  // difference.
  if (text == nullptr)
    text = "";
  size_t len = strlen(text);
  // The limit includes the NUL. A text one byte below it is announced as exactly
  // QN_MAX_WIRE_STRING, the largest size check_string_header accepts. A longer one is refused
  // before anything is sent.
  if (len >= static_cast<size_t>(QN_MAX_WIRE_STRING)) {
    eprintf("%s: string too long... %zu\n", "qn_send_string", len);
    return QN_ZERO_SEND;
  }
  int n = static_cast<int>(len) + 1;
  // The text "abc" goes out as a header with num 4, then its three letters and the NUL.
  QN_CHECK_STEP(qn_send_num(sock, STRING_RESPONSE, n), "qn_send_string");
  QN_CHECK_STEP(send_all(sock, text, n, 0), "qn_send_string");
  return 0;
}

int qn_send_null_string(int sock, const char *text)
{
  // NULL becomes a header with num 0 and no body, while an empty string is announced as 1 and
  // followed by its NUL.
  if (text == nullptr) {
    QN_CHECK_STEP(qn_send_num(sock, STRING_RESPONSE, 0), "qn_send_null_string");
    return 0;
  }
  QN_CHECK_STEP(qn_send_string(sock, text), "qn_send_null_string");
  return 0;
}

int qn_recv_string(int sock, char **text)
{
  // *text must be NULL or a heap pointer on entry, never uninitialised. On success the caller owns
  // the new string and frees it; after a failure it is NULL.
  free(*text);
  *text = nullptr;
  info_t info;
  QN_CHECK_STEP(recv_response(sock, &info), "qn_recv_string");
  if (int r = check_string_header(info, "qn_recv_string", false))
    return r;
  return recv_text(sock, info.num, text, "qn_recv_string");
}

int qn_recv_null_string(int sock, char **text)
{
  // Has the same entry rule as qn_recv_string, but here a NULL *text may also mean success, so
  // callers must go by the result.
  free(*text);
  *text = nullptr;
  info_t info;
  QN_CHECK_STEP(recv_response(sock, &info), "qn_recv_null_string");
  if (int r = check_string_header(info, "qn_recv_null_string", true))
    return r;
  if (info.num == 0)
    return 0;
  return recv_text(sock, info.num, text, "qn_recv_null_string");
}

// ------------------------------------------------------------- data blocks

int qn_send_data(int sock, int32_t size, const void *bytes)
{
  // Zero is allowed and sends the size and the flag with no body.
  if (size < 0) {
    eprintf("%s: Wrong size: %d\n", "qn_send_data", size);
    return QN_ZERO_SEND;
  }
  // The order is size, flag, then the body, with the packed length ahead of a packed body. A block
  // of 5000 bytes that packs into 1200 goes out as 5000, 1, 1200 and 1200 bytes; left plain, as
  // 5000, 0 and 5000 bytes.
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, size), "qn_send_data");
  qn_owned<unsigned char> packed;
  unsigned packed_len = 0;
  int compressed = 0;
  // A block of exactly 1024 bytes still goes plain. The switch is asked for this socket, as a
  // program may keep one flag per connection.
  if (size > Compress_threshold && get_compress_status(sock)) {
    unsigned char *out = nullptr;
    compressed = qn_compress(static_cast<unsigned>(size), bytes, &packed_len, &out);
    // Taken over before the result is tested, so the buffer is released on every path out, also
    // when packing failed and the block goes plain.
    packed.reset(out);
    if (compressed)
      dprintf("compression passed [%d] [%d]\n", size, static_cast<int>(packed_len));
    else
      dprintf("compression failed [%d]\n", size);
  }
  // The receivers treat exactly 1 as packed and anything else as plain, so this value alone
  // decides how the body is read.
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, compressed), "qn_send_data");
  if (compressed) {
    QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, static_cast<int32_t>(packed_len)), "qn_send_data");
    QN_CHECK_STEP(send_all(sock, packed.get(), static_cast<int32_t>(packed_len), 0), "qn_send_data");
  } else if (size > 0) {
    QN_CHECK_STEP(send_all(sock, bytes, size, 0), "qn_send_data");
  }
  return 0;
}

namespace {

// The head of a data block, which must announce the size expected; flag is 1
// when the block comes packed.
int recv_data_head(int sock, int32_t size, const char *who, int32_t *flag)
{
  info_t info;
  QN_CHECK_STEP(recv_response(sock, &info), who);
  if (info.nature != DATA_RESPONSE) {
    eprintf("%s: Wrong nature: %d\n", who, info.nature);
    return QN_WRONG_NATURE;
  }
  // The caller's buffer was sized for `size`, so a block of another length is refused before its
  // body is read.
  if (info.num != size) {
    eprintf("%s: Wrong size: %d, %d\n", who, info.num, size);
    return QN_WRONG_SIZE;
  }
  info_type_t nature;
  QN_CHECK_STEP(qn_recv_num(sock, &nature, flag), who);
  return 0;
}

// The packed body of a data block that announced `size` bytes, unpacked
// into dest.
int recv_packed_body(int sock, int32_t size, const char *who, void *dest)
{
  info_type_t nature;
  int32_t packed_len = 0;
  QN_CHECK_STEP(qn_recv_num(sock, &nature, &packed_len), who);
  // The packed length comes from the peer. The bound caps the allocation at the most that `size`
  // bytes can need when packed. Refusing sizes below 1 also matters to qn_recv_data_pieces, which
  // passes a NULL dest for them.
  if (size <= 0 || packed_len < 1 ||
      static_cast<unsigned>(packed_len) > qn_compress_bound(static_cast<unsigned>(size))) {
    eprintf("%s: Wrong size: %d, %d\n", who, packed_len, size);
    return QN_WRONG_SIZE;
  }
  qn_owned<unsigned char> packed(static_cast<unsigned char *>(qn_malloc(packed_len)));
  QN_CHECK_STEP(recv_all(sock, packed.get(), packed_len, 0), who);
  unsigned expanded = static_cast<unsigned>(size);
  int ok = qn_decompress(&expanded, dest, static_cast<unsigned>(packed_len), packed.get());
  // A body that unpacks to another length than announced is refused even if unpacking itself
  // succeeded; dest may have been written to by then.
  if (!ok || expanded != static_cast<unsigned>(size)) {
    eprintf("Decompress failed [%d], [%d]\n", static_cast<int>(expanded), size);
    return QN_WRONG_SIZE;
  }
  return 0;
}

} // namespace

// The buffer must have room for `size` bytes, and the sender must announce exactly that size.
int qn_recv_data(int sock, int32_t size, void *buffer)
{
  const char *who = "qn_recv_data";
  int32_t flag = 0;
  if (int r = recv_data_head(sock, size, who, &flag); r != 0)
    return r;
  if (flag != 1) {
    if (size > 0)
      QN_CHECK_STEP(recv_all(sock, buffer, size, 0), who);
    return 0;
  }
  return recv_packed_body(sock, size, who, buffer);
}

// Puts the same items on the wire as qn_send_data, so either receiver can read them. next is
// called in order, for QN_DATA_PIECE bytes each time and for the remainder at the end, and must
// return at least that many.
int qn_send_data_pieces(int sock, int32_t size, const std::function<const char *(int32_t len)> &next)
{
  if (size > Compress_threshold && get_compress_status(sock)) {
    // Packing needs the whole block.
    qn_owned_text whole(static_cast<char *>(qn_malloc(size)));
    for (int32_t at = 0; at < size; at += QN_DATA_PIECE) {
      const int32_t len = std::min<int32_t>(QN_DATA_PIECE, size - at);
      // Copied at once, so next may reuse its buffer between calls here just as in the plain loop
      // below.
      memcpy(whole.get() + at, next(len), static_cast<size_t>(len));
    }
    return qn_send_data(sock, size, whole.get());
  }
  if (size < 0) {
    eprintf("%s: Wrong size: %d\n", "qn_send_data", size);
    return QN_ZERO_SEND;
  }
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, size), "qn_send_data");
  // The flag is sent as plain without trying to pack, since the body goes out before the whole
  // block has been seen.
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, 0), "qn_send_data");
  // Each piece is sent before the next one is asked for, so only one needs to be in memory. After
  // a failed send the remaining pieces are never requested.
  for (int32_t at = 0; at < size; at += QN_DATA_PIECE) {
    const int32_t len = std::min<int32_t>(QN_DATA_PIECE, size - at);
    QN_CHECK_STEP(send_all(sock, next(len), len, 0), "qn_send_data");
  }
  return 0;
}

// take gets a plain block in pieces but a packed one whole, so it must not rely on len staying
// within QN_DATA_PIECE. The bytes last only during the call. If a later piece fails, take has
// already had the earlier ones, and the caller must discard them.
int qn_recv_data_pieces(int sock, int32_t size, const std::function<void(const char *bytes, int32_t len)> &take)
{
  const char *who = "qn_recv_data";
  int32_t flag = 0;
  if (int r = recv_data_head(sock, size, who, &flag); r != 0)
    return r;
  if (flag != 1) {
    // One buffer serves all pieces and is overwritten by the next; a block smaller than a piece
    // gets only the room it needs.
    std::unique_ptr<char[]> piece(size > 0 ? new char[std::min<int32_t>(QN_DATA_PIECE, size)] : nullptr);
    for (int32_t at = 0; at < size; at += QN_DATA_PIECE) {
      const int32_t len = std::min<int32_t>(QN_DATA_PIECE, size - at);
      QN_CHECK_STEP(recv_all(sock, piece.get(), len, 0), who);
      take(piece.get(), len);
    }
    return 0;
  }
  // Unpacking needs the full block in memory, so the saving of the piecewise path is lost here.
  qn_owned_text whole(size > 0 ? static_cast<char *>(qn_malloc(size)) : nullptr);
  if (int r = recv_packed_body(sock, size, who, whole.get()); r != 0)
    return r;
  take(whole.get(), size);
  return 0;
}

// ------------------------------------------------------------- string arrays

int qn_send_string_array(int sock, const char *const *array)
{
  const char *who = "qn_send_string_array";
  int count = count_entries(array);
  // The count goes first because the strings carry no end mark; a NULL array is sent as a count of
  // 0.
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, count), who);
  for (int i = 0; i < count; i++) {
    int r = qn_send_string(sock, array[i]);
    if (r != 0) {
      check_ret_elem(__LINE__, who, i, count, r);
      return r;
    }
  }
  return 0;
}

int qn_send_null_string_array(int sock, const char *const *array)
{
  const char *who = "qn_send_null_string_array";
  // A presence number goes ahead of the array: NULL is sent as just 0, an empty array as 1
  // followed by a count of 0.
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, array != nullptr ? 1 : 0), who);
  if (array != nullptr)
    QN_CHECK_STEP(qn_send_string_array(sock, array), who);
  return 0;
}

void qn_free_string_array(char **array)
{
  if (array == nullptr)
    return;
  // Stops at the first NULL, so the list must be terminated even when only partly filled; new_list
  // and list_room see to that.
  for (char **p = array; *p != nullptr; p++)
    free(*p);
  free(array);
}

int qn_recv_string_array(int sock, char ***array, int32_t *count)
{
  const char *who = "qn_recv_string_array";
  // *array must be NULL or an earlier result on entry. After a failure it is NULL, but *count
  // keeps its old value, so callers must not use the count without checking the result.
  qn_free_string_array(*array);
  *array = nullptr;
  info_type_t nature;
  int32_t n = 0;
  QN_CHECK_STEP(qn_recv_num(sock, &nature, &n), who);
  if (int r = check_count(n, who))
    return r;
  int capacity = 0;
  char **list = new_list<char>(n, &capacity);
  for (int i = 0; i < n; i++) {
    list = list_room(list, i, n, &capacity);
    // Must start as NULL, because qn_recv_string frees whatever it is handed.
    char *entry = nullptr;
    int r = qn_recv_string(sock, &entry);
    if (r != 0) {
      free(entry);
      qn_free_string_array(list);
      check_ret_elem(__LINE__, who, i, n, r);
      return r;
    }
    list[i] = entry;
  }
  // By now the capacity has reached n, so index n is the extra entry kept for the terminator.
  list[n] = nullptr;
  *array = list;
  *count = n;
  return 0;
}

int qn_recv_null_string_array(int sock, char ***array, int32_t *count)
{
  const char *who = "qn_recv_null_string_array";
  qn_free_string_array(*array);
  *array = nullptr;
  info_type_t nature;
  int32_t present = 0;
  QN_CHECK_STEP(qn_recv_num(sock, &nature, &present), who);
  // Any number other than 0 means that an array follows, with a count of its own.
  if (present == 0) {
    *count = 0;
    return 0;
  }
  QN_CHECK_STEP(qn_recv_string_array(sock, array, count), who);
  return 0;
}

// ------------------------------------------------------------- descriptors

int qn_send_attr_desc_array(int sock, const attr_desc_t *const *array)
{
  const char *who = "qn_send_attr_desc_array";
  int count = 0;
  if (array != nullptr)
    while (array[count] != nullptr)
      count++;
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, count), who);
  for (int i = 0; i < count; i++) {
    int r = send_one_desc(sock, array[i]);
    if (r != 0) {
      check_ret_elem(__LINE__, who, i, count, r);
      return r;
    }
  }
  return 0;
}

int qn_recv_attr_desc_array(int sock, attr_desc_t ***array, int *num)
{
  const char *who = "qn_recv_attr_desc_array";
  // Follows the rules of qn_recv_string_array: *array must be NULL or an earlier result, and *num
  // is set only on success.
  qn_free_attr_desc_array(*array);
  *array = nullptr;
  int n = 0;
  QN_CHECK_STEP(recv_int(sock, &n), who);
  if (int r = check_count(n, who))
    return r;
  int capacity = 0;
  attr_desc_t **list = new_list<attr_desc_t>(n, &capacity);
  for (int i = 0; i < n; i++) {
    list = list_room(list, i, n, &capacity);
    // Put in the list before it is filled, so a descriptor that fails halfway is released together
    // with the complete ones.
    list[i] = static_cast<attr_desc_t *>(qn_calloc(1, sizeof(attr_desc_t)));
    int r = recv_one_desc(sock, list[i]);
    if (r != 0) {
      qn_free_attr_desc_array(list);
      check_ret_elem(__LINE__, who, i, n, r);
      return r;
    }
  }
  list[n] = nullptr;
  *array = list;
  *num = n;
  return 0;
}

// ------------------------------------------------------------- records

int send_qn_request(int sock, const qn_request_t *request)
{
  // The first 11 fields are 32-bit integers. Adding or removing one at the front of qn_request_t
  // changes this number, and the one in recv_qn_request with it.
  return send_record(sock, request, 11, "send_qn_request", zero_pad<qn_request_t>);
}

int recv_qn_request(int sock, qn_request_t *request)
{
  int r = recv_record(sock, request, 11);
  // Done before the result is tested, so the text fields can be read as strings even after a
  // failed receive. A text that fills its field loses its last character.
  terminate_fields(request->dir_name, request->folder, request->filename2, request->filename, request->group,
                   request->issues, request->rev2, request->rev, request->title, request->vcsd_ip);
  QN_CHECK_STEP(r, "recv_qn_request");
  return 0;
}

int send_qn_response(int sock, const qn_response_t *response)
{
  // Two leading integers and nothing to adjust, so the rest of the record goes out just as the
  // caller left it.
  return send_record(sock, response, 2, "send_qn_response", [](unsigned char *) {});
}

int recv_qn_response(int sock, qn_response_t *response)
{
  int r = recv_record(sock, response, 2);
  terminate_fields(response->log_file_name, response->sccs_rid, response->delta);
  QN_CHECK_STEP(r, "recv_qn_response");
  return 0;
}

int send_vcs_request(int sock, const vcs_request_t *request)
{
  // The daemon learns who asks from the sender's USER.
  int r = send_record(sock, request, 5, "send_vcs_request", [](unsigned char *image) {
    char *user = reinterpret_cast<char *>(image + offsetof(vcs_request_t, user_name));
    // Whatever name the caller put in the record is dropped. Without USER the field goes out
    // empty; a long name is cut so that the last byte stays NUL.
    memset(user, 0, sizeof(vcs_request_t::user_name));
    if (const char *u = getenv("USER"))
      memcpy(user, u, strnlen(u, sizeof(vcs_request_t::user_name) - 1));
    zero_pad<vcs_request_t>(image);
  });
  if (r != 0)
    return r;
  // The string is part of the request even when the variable is unset: it then goes as a NULL
  // string, and recv_vcs_request always reads one after the record.
  QN_CHECK_STEP(qn_send_null_string(sock, getenv("QUARN_ISSUES")), "send_vcs_request");
  return 0;
}

int recv_vcs_request(int sock, vcs_request_t *request)
{
  // The request comes in two parts, the record and then the nullable issues string; both must be
  // read, or the next receive on this socket would start in the middle.
  int r = recv_record(sock, request, 5);
  terminate_fields(request->group_name, request->rev, request->rev2, request->title, request->filename,
                   request->user_name);
  QN_CHECK_STEP(r, "recv_vcs_request");
  char *issues = nullptr;
  r = qn_recv_null_string(sock, &issues);
  if (r != 0) {
    free(issues);
    qn_check_ret(Module, __LINE__, "recv_vcs_request", r);
    return r;
  }
  // Of what the peer sends, only QUARN_ISSUES reaches the environment.
  snprintf(Issues_env, sizeof Issues_env, "QUARN_ISSUES=%s", issues != nullptr ? issues : "");
  free(issues);
  // putenv keeps the pointer and makes no copy, so a later request changes the value as soon as it
  // rewrites the buffer. The name takes 13 bytes and the NUL one, which leaves 2086 for the value;
  // longer text is cut. An unset variable at the sender becomes an empty one here.
  putenv(Issues_env);
  return 0;
}

// ------------------------------------------------------------- small helpers

void swap_enum(int direction, int32_t *value, int size)
{
  (void)direction; // the same byte swap serves both directions
  // The size is in bytes. An unexpected one prints a message and leaves the value alone.
  switch (size) {
  case 1:
    break;
  // Only the low 16 bits are kept and the upper half becomes zero: on a little-endian machine 1
  // turns into 256.
  case 2: {
    uint16_t v = htons(static_cast<uint16_t>(static_cast<uint32_t>(*value) & 0xFFFFu));
    *value = static_cast<int32_t>(v);
    break;
  }
  // On a little-endian machine 1 turns into 16777216; a second call restores it, which is why no
  // direction is needed.
  case 4:
    *value = static_cast<int32_t>(htonl(static_cast<uint32_t>(*value)));
    break;
  default:
    eprintf("Odd size passed to swap_enum() - %d\n", size);
    break;
  }
}

void oob_set()
{
  Oob_flag = 1;
}

void oob_clear()
{
  Oob_flag = 0;
}

// Reading does not reset the flag; a caller that has dealt with the event must call oob_clear
// before it can notice another.
int oob_occurred()
{
  return Oob_flag;
}
