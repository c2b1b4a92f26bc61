// Ownership of libgit2's global state and of its handles.
#pragma once

#include <git2.h>

namespace vz_lib::git_backend {

// Starts libgit2's global state on the first call and keeps it for the life
// of the process. Starting it has a cost (the TLS library it is built with
// may decode the whole system certificate bundle), and a shut down between
// reading a repository's layout and opening it, or between one repository
// and the next, made every opening pay it again. The store keeps its own
// cache of parsed commits, so the library is told not to keep raw commits as
// well: its cache would hold every commit a walk reads for the life of the
// process (and the churn of it slows every later allocation).
inline void start_library() {
  static const bool started = [] {
    git_libgit2_init();
    git_libgit2_opts(GIT_OPT_SET_CACHE_OBJECT_LIMIT, GIT_OBJECT_COMMIT, size_t{0});
    return true;
  }();
  (void)started;
}

// A libgit2 handle freed by `Free` when dropped.
template <typename T, void (*Free)(T*)>
struct Owned {
  T* ptr = nullptr;
  Owned() = default;
  explicit Owned(T* p) : ptr(p) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (ptr) Free(ptr);
  }
};

}  // namespace vz_lib::git_backend
