// Ownership of libgit2's global state and of its handles.
#pragma once

#include <git2.h>

namespace vz_lib::git_backend {

// libgit2's global state, held while any handle lives.
struct LibraryUse {
  LibraryUse() { git_libgit2_init(); }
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
