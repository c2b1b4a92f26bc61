/*
 * Test file helpers: TempDir makes a uniquely named directory under TMPDIR (else /tmp) and removes
 * the whole tree when destroyed or overwritten by a move, while write_file, read_file and
 * remove_tree handle byte-exact files and forced recursive removal. A moved-from TempDir holds an
 * empty path, which is what makes its destructor skip removal.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ombrel_cli::testing {

namespace fs = std::filesystem;

namespace {

fs::path temp_base() {
  const char* tmpdir = ::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
  return "/tmp";
}

}  // namespace

TempDir::TempDir(std::string_view prefix) {
  // mkdtemp replaces the trailing six X characters in place, so templ holds the created name
  // afterwards.
  std::string templ = (temp_base() / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(templ.data()) == nullptr) {
    throw std::runtime_error("mkdtemp " + templ + ": " + std::strerror(errno));
  }
  // canonical resolves symbolic links in the base, such as a /tmp that is a link, so path() equals
  // what pwd -P prints inside it.
  path_ = fs::canonical(templ);
}

TempDir::~TempDir() {
  if (!path_.empty()) remove_tree(path_);
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    // The directory this object already owns is removed before it takes over the other's.
    if (!path_.empty()) remove_tree(path_);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

fs::path TempDir::write(const fs::path& relative, std::string_view bytes) const {
  fs::path file = path_ / relative;
  write_file(file, bytes);
  return file;
}

void write_file(const fs::path& file, std::string_view bytes) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  // trunc makes a shorter write replace a longer file fully.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // The stream is checked after close so that errors raised while flushing are caught too.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void remove_tree(const fs::path& dir) {
  std::error_code ec;
  // Removing an entry needs write and search permission on its directory, so the root and every
  // subdirectory get owner rwx first; errors stay in ec and are ignored.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Symlinks to directories are skipped so that no permissions outside the tree are changed.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  // remove_all still runs if the walk stopped early on an error.
  fs::remove_all(dir, ec);
}

}  // namespace ombrel_cli::testing
