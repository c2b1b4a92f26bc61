/*
 * Table tests for the Markdown export, the word-erase helper from text_edit.h, the time label and
 * the note editor.
 */
#include "viewer/annotation.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "viewer/text_edit.h"

namespace ombrel_cli {
namespace {

// Notes get the zero time, since the export does not print times.
Annotation note(std::string path, AnnotationTarget target, std::string text, std::uint64_t id = 0) {
  return Annotation{std::move(path), std::move(text), WallTime{}, target, id};
}

TEST(AnnotationExport, Table) {
  const struct {
    std::optional<std::string> title;
    std::vector<Annotation> notes;
    std::string want;
  } cases[] = {
      {std::nullopt, {}, ""},
      {"main..feature", {}, "# main..feature"},
      {std::nullopt, {note("src/main.rs", FileTarget{}, "Looks good")}, "**src/main.rs**\n\nLooks good"},
      {std::nullopt, {note("a.rs", LineRangeTarget{Side::New, 7, 7}, "x")}, "**a.rs** line 7 (RIGHT)\n\nx"},
      {std::nullopt, {note("a.rs", LineRangeTarget{Side::Old, 3, 9}, "x")}, "**a.rs** lines 3-9 (LEFT)\n\nx"},
      {"T",
       {note("a", FileTarget{}, "first\n\n\n"), note("b", LineRangeTarget{Side::New, 1, 2}, "second  \n")},
       "# T\n\n**a**\n\nfirst\n\n\n\n\n---\n\n**b** lines 1-2 (RIGHT)\n\nsecond"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_annotations_for_export(c.title, c.notes), c.want);
}

TEST(EraseWordBackward, Table) {
  // A run of spaces is erased along with the word before it, and a run of punctuation counts as
  // one word. "_" stops the erase like "." and "/", and multi-byte letters are erased whole.
  const std::pair<std::string, std::string> cases[] = {
      {"foo bar  ", "foo "}, {"foo.bar", "foo."},  {"foo...", "foo"},          {"foo", ""},
      {"   ", ""},           {"", ""},             {"path/to/file_name", "path/to/file_"},
      {"héllo wörld", "héllo "},
  };
  for (auto [in, want] : cases) {
    std::string text = in;
    erase_word_backward(text);
    EXPECT_EQ(text, want) << in;
  }
}

TEST(AnnotationTime, LocalHoursAndMinutes) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(Annotation::format_time(WallTime{} + std::chrono::hours(14) + std::chrono::minutes(3)), "14:03");
  EXPECT_EQ(Annotation::format_time(WallTime{}), "00:00");
  EXPECT_EQ(Annotation::format_time(WallTime{} + std::chrono::minutes(9 * 60 + 5) + std::chrono::seconds(59)), "09:05");
}

TEST(AnnotationEditor, ExistingTextPutsTheCursorAtTheEnd) {
  AnnotationEditor e("a.rs", FileTarget{});
  EXPECT_EQ(e.text_area.lines(), std::vector<std::string>{""});
  e.with_existing(4, "one\ntwo\nthree\n", WallTime{});
  EXPECT_EQ(e.text_area.lines(), (std::vector<std::string>{"one", "two", "three"}));
  // Row 2, column 5 is just after "three", the last of the three lines.
  EXPECT_EQ(e.text_area.cursor_row(), 2u);
  EXPECT_EQ(e.text_area.cursor_col(), 5u);
  EXPECT_TRUE(e.is_existing);
  EXPECT_EQ(e.editing_id, 4u);
  EXPECT_EQ(e.text(), "one\ntwo\nthree");
  EXPECT_TRUE(AnnotationEditor::is_empty(std::vector<std::string>{" ", "\t", ""}));
  EXPECT_FALSE(AnnotationEditor::is_empty(std::vector<std::string>{" ", "x"}));
}

}  // namespace
}  // namespace ombrel_cli
