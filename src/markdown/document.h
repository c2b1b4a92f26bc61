// A Markdown text parsed by cmark-gfm in the dialect terminal Markdown
// reads: CommonMark with tables, footnotes, strikethrough and task lists,
// plus alert quotes ("> [!NOTE]"), whose marker line is removed so that they
// read as ordinary quotes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct cmark_node;
struct cmark_parser;

namespace ombrel_cli::markdown {

class MarkdownDocument {
 public:
  // Parses `text`; any text parses. Bytes that are not UTF-8 read as U+FFFD.
  explicit MarkdownDocument(std::string_view text);
  ~MarkdownDocument();
  MarkdownDocument(const MarkdownDocument&) = delete;
  MarkdownDocument& operator=(const MarkdownDocument&) = delete;

  // The document node; owned by this object.
  cmark_node* root() const { return root_; }

  // The label a footnote reference or definition was written with ("note"
  // for "[^note]"); the parser itself only keeps their numbers.
  std::string footnote_label(cmark_node* node) const;

 private:
  struct Labels;
  std::string source_;
  cmark_parser* parser_ = nullptr;
  cmark_node* root_ = nullptr;
  std::unique_ptr<Labels> labels_;
};

}  // namespace ombrel_cli::markdown
