// Ownership of libgit2's global state and of its handles.
#pragma once

#include <git2.h>

namespace vz_lib::git_backend {

// libgit2's global state, held while any handle lives. The store keeps its
// own cache of parsed commits, so the library is told not to keep raw
// commits as well: its cache would hold every commit a walk reads for the
// life of the process (and the churn of it slows every later allocation).
struct LibraryUse {
  LibraryUse() {
    git_libgit2_init();
    git_libgit2_opts(GIT_OPT_SET_CACHE_OBJECT_LIMIT, GIT_OBJECT_COMMIT, size_t{0});
  }
  ~LibraryUse() { git_libgit2_shutdown(); }
  LibraryUse(const LibraryUse&) = delete;
  LibraryUse& operator=(const LibraryUse&) = delete;
};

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
