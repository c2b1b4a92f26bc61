/*
 * Repo paths are kept as one string of names joined by single slashes, the empty string being the
 * root, and is_valid_repo_path_str is the rule both the borrowed RepoPath and the owned
 * RepoPathBuf enforce on input. RepoPathComponentsIter walks the components straight over that
 * string, and operator<=> orders whole strings so that the result matches component-by-component
 * order. File-system paths come in through fs_components, and each part must be a plain UTF-8
 * name. On the way out, to_fs_path refuses any component that is not one file name.
 * RepoPathUiConverter resolves user input against a working directory and the repo base.
 */
#include "vz_lib/repo_path.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "paths/fs_components.h"
#include "util/text_util.h"

namespace vz_lib::repo_path {
namespace {

// Index of the first byte where a and b differ, within their common length.
size_t mismatch_index(std::string_view a, std::string_view b) {
  // Example: "abcdefgh/x" against "abcdefghy" gives n = 9; the first word is equal, the word loop
  // stops at i = 8, and the byte loop returns 8, where '/' and 'y' differ.
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  // Eight bytes at a time; paths share long directory prefixes.
  for (; i + 8 <= n; i += 8) {
    uint64_t wa, wb;
    std::memcpy(&wa, a.data() + i, 8);
    std::memcpy(&wb, b.data() + i, 8);
    if (wa != wb) {
      static_assert(std::endian::native == std::endian::little);
      // On little-endian the byte at offset i + k lands in bits 8k to 8k+7, so the lowest set bit
      // of the XOR, divided by 8, is the first differing byte of the word: a difference only in
      // the fourth byte sets a bit from 24 to 31 and gives k = 3.
      return i + static_cast<size_t>(__builtin_ctzll(wa ^ wb)) / 8;
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Splits a relative path into the internal form, or fails on the first
// component that is not a plain UTF-8 name.
std::expected<RepoPathBuf, RelativePathParseError> components_to_repo_path(
    const std::filesystem::path& input) {
  const std::string& native = input.native();
  const auto parts = fs_components(native);
  std::string out;
  out.reserve(native.size());
  for (const FsComponent& part : parts) {
    // Anything but a name fails here: a leading ".", a root "/" or a "..". The error keeps that
    // component's text, converted with to_lossy_utf8.
    if (part.kind != FsComponentKind::kNormal) {
      return std::unexpected(RelativePathParseError{
          RelativePathParseError::Kind::kInvalidComponent, to_lossy_utf8(part.text), input});
    }
    if (!is_valid_utf8(part.text)) {
      return std::unexpected(
          RelativePathParseError{RelativePathParseError::Kind::kInvalidUtf8, {}, input});
    }
    if (!out.empty()) out += '/';
    out += part.text;
  }
  // Non-empty names joined by single slashes pass is_valid_repo_path_str, so value() cannot fail
  // here; no components at all gives the root.
  return RepoPathBuf::from_internal_string(std::move(out)).value();
}

bool is_current_dir_only(std::string_view path) {
  // The explicit "." test skips the split for the common case; otherwise the path must split into
  // exactly one current-directory component.
  if (path == ".") return true;
  const auto parts = fs_components(path);
  return parts.size() == 1 && parts[0].kind == FsComponentKind::kCurDir;
}

// Lexical normalisation: "." dropped, ".." removes a preceding name (else
// stays), root and names kept.
std::vector<FsComponent> normalized_components(std::string_view joined) {
  const std::vector<FsComponent> parts = fs_components(joined);
  std::vector<FsComponent> out;
  out.reserve(parts.size());
  for (const FsComponent& part : parts) {
    switch (part.kind) {
      case FsComponentKind::kCurDir:
        break;
      case FsComponentKind::kParentDir:
        // ".." cancels only a preceding name. At the start, after the root or after another ".."
        // it is kept, so "a/b/../c" gives a, c and "../x" stays .., x.
        if (!out.empty() && out.back().kind == FsComponentKind::kNormal) {
          out.pop_back();
        } else {
          out.push_back(part);
        }
        break;
      default:
        out.push_back(part);
    }
  }
  return out;
}

// The normalised components as a path; none becomes ".".
std::string normalize(std::string_view joined) {
  std::string text;
  for (const FsComponent& part : normalized_components(joined)) {
    // No slash goes after a text that already ends in '/', which is the root component's, so root,
    // "w", "x" gives "/w/x" and not "//w/x".
    if (!text.empty() && text.back() != '/') text += '/';
    text += part.text;
  }
  // A path that normalises away entirely, such as "a/..", becomes ".".
  if (text.empty()) return ".";
  return text;
}

}  // namespace

std::string InvalidNewRepoPathError::message() const {
  return fmt::format("Invalid repo path input \"{}\"", value);
}

std::string InvalidRepoPathComponentError::message() const {
  return fmt::format("Invalid repo path component \"{}\"", value);
}

std::string InvalidFsNameError::message() const {
  return fmt::format("Invalid file name \"{}\"", component);
}

std::string InvalidFsPathError::message() const {
  return fmt::format("Invalid file name \"{}\" in repo path \"{}\"", component, path);
}

std::string RelativePathParseError::message() const {
  // A UTF-8 failure carries no component text, so only the whole path is shown, through
  // to_lossy_utf8 because its bytes are not valid UTF-8.
  if (kind == Kind::kInvalidUtf8) {
    return fmt::format("Not valid UTF-8 path \"{}\"", to_lossy_utf8(path.native()));
  }
  return fmt::format("Invalid component \"{}\" in repo-relative path \"{}\"", component,
                     to_lossy_utf8(path.native()));
}

std::string FsPathParseError::message() const {
  return fmt::format("Path \"{}\" is not in the repo \"{}\"", to_lossy_utf8(input),
                     to_lossy_utf8(base.native()));
}

// --- Components ------------------------------------------------------------

std::expected<RepoPathComponent, InvalidRepoPathComponentError> RepoPathComponent::from_text(
    std::string_view text) {
  // Only emptiness and '/' are refused here; ".", ".." and NUL bytes pass, and to_fs_name is where
  // they are caught.
  if (text.empty() || text.find('/') != std::string_view::npos) {
    return std::unexpected(InvalidRepoPathComponentError{std::string(text)});
  }
  return RepoPathComponent(text);
}

std::expected<std::string_view, InvalidFsNameError> RepoPathComponent::to_fs_name() const {
  // One plain file name, equal to the whole text: on Linux that refuses
  // the empty text, ".", ".." and anything with a separator. A NUL cannot
  // be part of a file name: the system call would see only the bytes before
  // it, so "..\0x" would name the parent directory.
  const auto parts = fs_components(value_);
  if (parts.size() == 1 && parts[0].kind == FsComponentKind::kNormal && parts[0].text == value_ &&
      value_.find('\0') == std::string_view::npos) {
    return value_;
  }
  return std::unexpected(InvalidFsNameError{std::string(value_)});
}

RepoPathComponentBuf RepoPathComponent::to_owned() const {
  return RepoPathComponentBuf(std::string(value_));
}

std::string RepoPathComponent::debug_string() const { return debug_quote(value_); }

std::expected<RepoPathComponentBuf, InvalidRepoPathComponentError> RepoPathComponentBuf::from_text(
    std::string text) {
  if (text.empty() || text.find('/') != std::string::npos) {
    return std::unexpected(InvalidRepoPathComponentError{std::move(text)});
  }
  return RepoPathComponentBuf(std::move(text));
}

RepoPathComponentsIter::RepoPathComponentsIter(std::string_view rest) : rest_(rest) {
  // len_ is the length of the current component: the bytes before the first '/', or all of rest_
  // when there is none.
  const size_t slash = rest_.find('/');
  len_ = slash == std::string_view::npos ? rest_.size() : slash;
}

RepoPathComponentsIter& RepoPathComponentsIter::operator++() {
  // On the last component rest_ becomes the empty view at its own end, the same position the end
  // iterator of components() is built from. Otherwise the next iterator starts one past the slash,
  // so "a/b" moves on to "b".
  if (len_ >= rest_.size()) {
    rest_ = rest_.substr(rest_.size());
    len_ = 0;
  } else {
    *this = RepoPathComponentsIter(rest_.substr(len_ + 1));
  }
  return *this;
}

// --- Paths -----------------------------------------------------------------

bool is_valid_repo_path_str(std::string_view value) {
  // The empty string is the root. Otherwise, with no leading or trailing '/' and no "//", every
  // component is non-empty; ".", ".." and backslashes are still allowed.
  if (value.empty()) return true;
  return value.front() != '/' && value.back() != '/' &&
         value.find("//") == std::string_view::npos;
}

std::expected<RepoPath, InvalidNewRepoPathError> RepoPath::from_internal_string(
    std::string_view value) {
  if (!is_valid_repo_path_str(value)) {
    return std::unexpected(InvalidNewRepoPathError{std::string(value)});
  }
  // The result views the caller's bytes instead of copying them, so that storage must outlive it;
  // only the error copies the text.
  return RepoPath(value);
}

RepoPathComponents RepoPath::components() const {
  const std::string_view end = value_.substr(value_.size());
  // The root has no components, so begin and end are built from the same empty end position.
  if (value_.empty()) return {RepoPathComponentsIter(end), RepoPathComponentsIter(end)};
  return {RepoPathComponentsIter(value_), RepoPathComponentsIter(end)};
}

std::optional<RepoPath> RepoPath::parent() const {
  if (is_root()) return std::nullopt;
  // The last slash splits off the final name: "a/b/c" gives "a/b", and a lone name such as "a"
  // gives the root.
  const size_t slash = value_.rfind('/');
  if (slash == std::string_view::npos) return RepoPath();
  return RepoPath(value_.substr(0, slash));
}

std::optional<std::pair<RepoPath, RepoPathComponent>> RepoPath::split() const {
  if (is_root()) return std::nullopt;
  const size_t slash = value_.rfind('/');
  if (slash == std::string_view::npos) return std::pair{RepoPath(), RepoPathComponent(value_)};
  // By the validity rule, the name after the last slash is never empty.
  return std::pair{RepoPath(value_.substr(0, slash)), RepoPathComponent(value_.substr(slash + 1))};
}

RepoPathBuf RepoPath::join(RepoPathComponent name) const {
  // Joining onto the root must not add a slash, which would make a leading '/'. A component is
  // non-empty and has no '/', so the result always passes the validity rule.
  if (is_root()) return RepoPathBuf(std::string(name.as_internal_str()));
  std::string out;
  out.reserve(value_.size() + 1 + name.as_internal_str().size());
  out += value_;
  out += '/';
  out += name.as_internal_str();
  return RepoPathBuf(std::move(out));
}

RepoPathBuf RepoPath::to_owned() const { return RepoPathBuf(std::string(value_)); }

std::expected<std::filesystem::path, InvalidFsPathError> RepoPath::to_fs_path(
    const std::filesystem::path& base) const {
  std::string out;
  out.reserve(base.native().size() + value_.size() + 1);
  out += base.native();
  // Each component must be a single file name, so a stored ".." or a name with a NUL fails,
  // reporting the whole path and the refused component.
  for (const RepoPathComponent name : components()) {
    auto fs_name = name.to_fs_name();
    if (!fs_name) {
      return std::unexpected(InvalidFsPathError{std::string(value_), std::move(fs_name.error().component)});
    }
    // A slash goes only between texts: an empty base gives a relative "a/b", a base "/" gives
    // "/a", and the root on an empty base becomes ".".
    if (!out.empty() && out.back() != '/') out += '/';
    out += *fs_name;
  }
  if (out.empty()) return std::filesystem::path(".");
  return std::filesystem::path(std::move(out));
}

std::string RepoPath::debug_string() const { return debug_quote(value_); }

std::strong_ordering operator<=>(RepoPath a, RepoPath b) {
  // Component-wise order equals byte order with "/" below every other byte
  // and the end of the string below "/": at the first differing byte a
  // separator means that component ended first.
  const size_t i = mismatch_index(a.value_, b.value_);
  // Example: "a" against "a/b" differs at i = 1 = a's size, so the shorter path sorts first. For
  // "a/b" against "a-b", the '/' sorts first although '-' is below '/' in bytes. Other bytes
  // compare unsigned, so bytes above 0x7f sort after ASCII.
  if (i == a.value_.size() || i == b.value_.size()) return a.value_.size() <=> b.value_.size();
  const auto ca = static_cast<unsigned char>(a.value_[i]);
  const auto cb = static_cast<unsigned char>(b.value_[i]);
  if (ca == '/') return std::strong_ordering::less;
  if (cb == '/') return std::strong_ordering::greater;
  return ca <=> cb;
}

std::expected<RepoPathBuf, InvalidNewRepoPathError> RepoPathBuf::from_internal_string(
    std::string value) {
  if (!is_valid_repo_path_str(value)) return std::unexpected(InvalidNewRepoPathError{std::move(value)});
  return RepoPathBuf(std::move(value));
}

std::expected<RepoPathBuf, RelativePathParseError> RepoPathBuf::from_relative_path(
    const std::filesystem::path& relative_path) {
  // "." and the like map to the root before components_to_repo_path, which would refuse a
  // current-directory component.
  if (is_current_dir_only(relative_path.native())) return RepoPathBuf();
  return components_to_repo_path(relative_path);
}

std::expected<RepoPathBuf, UiPathParseError> RepoPathUiConverter::parse_file_path(
    std::string_view input) const {
  std::string joined;
  // An empty input means the working directory, an absolute input replaces it, and a relative
  // input is appended after a single slash.
  if (input.empty()) {
    joined = cwd.native();
  } else if (input.front() == '/') {
    joined = input;
  } else {
    joined = cwd.native();
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += input;
  }
  // A path within the base, the usual case, is the rest of its components
  // after the base's, joined: the same path the lexical round below makes,
  // without its texts made and split again.
  const std::vector<FsComponent> parts = normalized_components(joined);
  // The base is split but not normalised, so a base containing "..", such as "/w/src/..", never
  // matches here. Matching is by whole components, so base "/w" does not match "/wx". Example: cwd
  // "/w/src", base "/w", input "../doc/x" normalises to /, w, doc, x; the base's /, w match, which
  // leaves "doc/x".
  const std::vector<FsComponent> base_parts = fs_components(base.native());
  if (!base_parts.empty() && parts.size() >= base_parts.size() &&
      std::equal(base_parts.begin(), base_parts.end(), parts.begin())) {
    std::string inside;
    bool plain = true;
    for (size_t i = base_parts.size(); plain && i < parts.size(); ++i) {
      // Once a part is not a plain UTF-8 name, plain stays false, the loop ends, and the lexical
      // way below produces the error.
      plain = parts[i].kind == FsComponentKind::kNormal && is_valid_utf8(parts[i].text);
      if (!inside.empty()) inside += '/';
      inside += parts[i].text;
    }
    if (plain) return RepoPathBuf::from_internal_string(std::move(inside)).value();
  }
  // Outside the base, or a component that is no name: the error names the
  // path relative to the base.
  const std::filesystem::path relative = relative_path(base, normalize(joined));
  // A path that lands exactly on the base is the root.
  if (is_current_dir_only(relative.native())) return RepoPathBuf();
  auto path = components_to_repo_path(relative);
  if (path) return std::move(*path);
  // The error's base is the repo base as seen from the working directory, for example ".." for cwd
  // "/w/src" and base "/w".
  return std::unexpected(UiPathParseError{
      FsPathParseError{relative_path(cwd, base), std::string(input), std::move(path.error())}});
}

}  // namespace vz_lib::repo_path
