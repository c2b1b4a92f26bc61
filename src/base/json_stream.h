// A JSON document read out piece by piece, for sending one whose strings
// are too large to hold twice: its raw text and its string values are given
// in order, and the strings are escaped (as append_json_string does) only
// as the document is read, a slice at a time.
//
//   JsonStream body;
//   body.raw(R"({"content":)");
//   body.string(std::move(diff));   // held as given, never copied
//   body.raw("}");
//   char room[16384];
//   while (size_t n = body.read(room)) send(room, n);
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel_cli {

class JsonStream {
 public:
  // Appends JSON text as it is.
  void raw(std::string_view text);
  // Appends `text` as a JSON string literal, quotes included.
  void string(std::string text);

  // The number of bytes the whole document has.
  size_t size() const;
  // Writes the next bytes into `room`; returns how many, 0 only at the end
  // (or for an empty room).
  size_t read(std::span<char> room);
  // Goes back to the first byte.
  void restart();

  // The whole document (read from the first byte).
  std::string text();

 private:
  struct Part {
    bool escaped = false;  // a string's text, escaped while read
    std::string text;
  };

  std::vector<Part> parts_;
  size_t part_ = 0;    // the part being read
  size_t offset_ = 0;  // where in that part's text
  std::string slice_;  // escaped bytes of a string's text not yet read
  size_t slice_at_ = 0;
};

}  // namespace ombrel_cli
