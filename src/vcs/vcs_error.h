// The error of every operation of the repository interface.
#pragma once

#include <string>
#include <variant>

#include "base/io_error.h"

namespace ombrel_cli {

class VcsError {
 public:
  enum class Kind { InvalidRef, FileNotFound, NotAFile, NotARepository, CommandFailed, Io, Other };

  static VcsError invalid_ref(std::string t) { return {Kind::InvalidRef, std::move(t)}; }
  static VcsError file_not_found(std::string t) { return {Kind::FileNotFound, std::move(t)}; }
  // Something is at the path that has no contents to show (a symbolic link
  // the repository does not read, a directory, a submodule).
  static VcsError not_a_file(std::string t) { return {Kind::NotAFile, std::move(t)}; }
  static VcsError not_a_repository() { return {Kind::NotARepository, {}}; }
  static VcsError command_failed(std::string t) { return {Kind::CommandFailed, std::move(t)}; }
  static VcsError io(IoError e) { VcsError v{Kind::Io, {}}; v.io_ = std::move(e); return v; }
  static VcsError other(std::string t) { return {Kind::Other, std::move(t)}; }

  Kind kind() const { return kind_; }
  // The payload text (empty for NotARepository and Io).
  const std::string& text() const { return text_; }
  const IoError& io_error() const { return io_; }

  // "invalid reference: {}", "file not found: {}", "not a repository",
  // "command failed: {}", "io error: {}", or the text alone for NotAFile and
  // Other.
  std::string message() const;

 private:
  VcsError(Kind k, std::string t) : kind_(k), text_(std::move(t)) {}
  Kind kind_;
  std::string text_;
  IoError io_ = IoError::custom("");
};

}  // namespace ombrel_cli
