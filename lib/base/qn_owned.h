#ifndef QN_OWNED_H
#define QN_OWNED_H

// Holders of what the C allocator handed out (qn_malloc, strdup, the
// toolkit's text getters): freed with free() when they go.

#include <cstdlib>
#include <memory>

struct qn_free_deleter {
  void operator()(void *p) const { free(p); }
};

// A text or buffer freed when it goes.
template <class T>
using qn_owned = std::unique_ptr<T, qn_free_deleter>;
using qn_owned_text = qn_owned<char>;

#endif
