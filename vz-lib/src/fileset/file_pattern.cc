// File patterns and the splitting of glob texts into a literal directory and
// a glob.
#include <fmt/format.h>

#include "util/text_util.h"
#include "vz_lib/error_value.h"
#include "vz_lib/fileset.h"

namespace vz_lib::fileset {
namespace {

// Characters that start glob syntax; a backslash counts because it escapes. A path component
// holding any of them ends the literal directory part in split_glob_path.
bool is_glob_char(char c) {
  switch (c) {
    case '?':
    case '*':
    case '[':
    case ']':
    case '{':
    case '}':
    case '\\':
      return true;
    default:
      return false;
  }
}

// Used by the case-insensitive split. Any letter ends the literal directory, so only letter-free
// leading components such as "2024/" stay exact, and the rest goes to the glob where case folding
// applies.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

template <typename Ends>
std::pair<std::string_view, std::string_view> split_at_first(std::string_view text, Ends ends) {
  size_t split = 0;
  while (true) {
    const size_t slash = text.find('/', split);
    // The end is one past the slash, so the directory part keeps its trailing slash, as in "a/b*"
    // splitting into "a/" and "b*".
    const size_t end = slash == std::string_view::npos ? text.size() : slash + 1;
    const std::string_view component = text.substr(split, end - split);
    for (const char c : component) {
      if (ends(c)) return {text.substr(0, split), text.substr(split)};
    }
    split = end;
    // This was the last component and it held no ending character, so the whole text is literal.
    if (slash == std::string_view::npos) return {text, {}};
  }
}

}  // namespace

std::pair<std::string_view, std::string_view> split_glob_path(std::string_view text) {
  return split_at_first(text, is_glob_char);
}

std::pair<std::string_view, std::string_view> split_glob_path_i(std::string_view text) {
  return split_at_first(text, [](char c) { return is_glob_char(c) || is_ascii_letter(c); });
}

std::string FilePatternParseError::message() const {
  struct Visitor {
    std::string operator()(const InvalidKind& k) const {
      return fmt::format("Invalid file pattern kind `{}:`", k.word);
    }
    std::string operator()(const repo_path::UiPathParseError& e) const { return e.message(); }
    std::string operator()(const repo_path::RelativePathParseError& e) const { return e.message(); }
    std::string operator()(const glob::GlobError& e) const { return e.message(); }
  };
  return std::visit(Visitor{}, error);
}

// Only a UI path error carries a further cause (its file-system source), which is rewrapped here.
// This produces the middle link of the chain "Path ... is not in the repo ... / Invalid component
// ..." seen in resolution errors.
ErrorPtr FilePatternParseError::source() const {
  if (const auto* ui = std::get_if<repo_path::UiPathParseError>(&error)) {
    return make_error(ui->fs.source.message());
  }
  return nullptr;
}

std::expected<FilePattern, FilePatternParseError> FilePattern::glob_at(RepoPathBuf dir,
                                                                       std::string_view glob_text,
                                                                       bool case_insensitive,
                                                                       bool prefix) {
  // A glob with nothing left after the split is just a path, so "a/b" with no glob characters
  // becomes FilePath or PrefixPath of `dir`.
  if (glob_text.empty()) {
    return prefix ? prefix_path(std::move(dir)) : file_path(std::move(dir));
  }
  auto normalised = RepoPathBuf::from_relative_path(std::filesystem::path(std::string(glob_text)));
  if (!normalised) return std::unexpected(FilePatternParseError{std::move(normalised.error())});
  auto compiled = glob::Glob::parse(normalised->as_internal_file_string(),
                                    {.case_insensitive = case_insensitive,
                                     .literal_separator = true});
  if (!compiled) return std::unexpected(FilePatternParseError{std::move(compiled.error())});
  return FilePattern(prefix ? Kind::kPrefixGlob : Kind::kFileGlob, std::move(dir),
                     std::move(*compiled));
}

std::expected<FilePattern, FilePatternParseError> FilePattern::file_glob_at(
    RepoPathBuf dir, std::string_view glob, bool case_insensitive) {
  return glob_at(std::move(dir), glob, case_insensitive, false);
}

std::expected<FilePattern, FilePatternParseError> FilePattern::prefix_glob_at(
    RepoPathBuf dir, std::string_view glob, bool case_insensitive) {
  return glob_at(std::move(dir), glob, case_insensitive, true);
}

// Splits and resolves from the repository root, case-sensitively. A bad directory part such as
// "../x/" fails here, before any glob is compiled.
std::expected<FilePattern, FilePatternParseError> FilePattern::root_file_glob(
    std::string_view text) {
  const auto [dir_text, glob_text] = split_glob_path(text);
  auto dir = RepoPathBuf::from_relative_path(std::filesystem::path(std::string(dir_text)));
  if (!dir) return std::unexpected(FilePatternParseError{std::move(dir.error())});
  return file_glob_at(std::move(*dir), glob_text, false);
}

std::string FilePattern::debug_string() const {
  const std::string path = debug_quote(path_.as_internal_file_string());
  switch (kind_) {
    case Kind::kFilePath: return "FilePath(" + path + ")";
    case Kind::kPrefixPath: return "PrefixPath(" + path + ")";
    case Kind::kFileGlob:
    case Kind::kPrefixGlob:
      return fmt::format("{}(dir: {}, pattern: {}{})",
                         kind_ == Kind::kFileGlob ? "FileGlob" : "PrefixGlob", path,
                         debug_quote(pattern_->glob()),
                         pattern_->options().case_insensitive ? ", case-insensitive" : "");
  }
  // Reached only if kind_ holds a value outside the four cases above.
  return {};
}

}  // namespace vz_lib::fileset
