#include "base/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/json_reader.h"
#include "base/json_spans.h"
#include "base/utf8.h"
#include "common/hex_digits.h"

namespace ombrel_cli {

namespace {

// Floats whose decimal exponent lies in this range are written without an
// exponent.
constexpr int kMinPlainExponent = -5;
constexpr int kMaxPlainExponent = 15;

constexpr size_t kInitialCapacity = 128;
constexpr std::string_view kIndent = "  ";

template <typename Int>
void append_integer(std::string& out, Int value) {
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

// How much text the streaming writer gathers before handing it on.
constexpr size_t kSinkChunk = 64 * 1024;

class Writer {
 public:
  Writer(std::string& out, bool pretty, const JsonSink* sink = nullptr)
      : out_(out), pretty_(pretty), sink_(sink) {}

  // Hands what is buffered to the sink; false once the sink has failed.
  bool flush() {
    if (sink_ != nullptr && !out_.empty()) {
      if (ok_) ok_ = (*sink_)(out_);
      out_.clear();
    }
    return ok_;
  }

  void write(const nlohmann::json& value, size_t depth) {
    switch (value.type()) {
      case nlohmann::json::value_t::object:
        write_object(value, depth);
        break;
      case nlohmann::json::value_t::array:
        write_array(value, depth);
        break;
      case nlohmann::json::value_t::string:
        write_string(value.get_ref<const std::string&>());
        break;
      case nlohmann::json::value_t::boolean:
        out_.append(value.get<bool>() ? "true" : "false");
        break;
      case nlohmann::json::value_t::number_integer:
        append_integer(out_, value.get<int64_t>());
        break;
      case nlohmann::json::value_t::number_unsigned:
        append_integer(out_, value.get<uint64_t>());
        break;
      case nlohmann::json::value_t::number_float:
        append_json_float(out_, value.get<double>());
        break;
      case nlohmann::json::value_t::binary:
        write_binary(value.get_binary(), depth);
        break;
      case nlohmann::json::value_t::null:
      case nlohmann::json::value_t::discarded:
        out_.append("null");
        break;
    }
  }

  // Writes the value that starts at `pos` of `text` (a text parse_json
  // accepts) as write() writes that value, and returns where it ends.
  // `rewriting`: its strings are held by a member `rewrite` applies to.
  size_t write_text(std::string_view text, size_t pos, size_t depth, const JsonStringRewrite* rewrite,
                    bool rewriting) {
    switch (text[pos]) {
      case '{': return write_text_object(text, pos, depth, rewrite);
      case '[': return write_text_array(text, pos, depth, rewrite, rewriting);
      case '"': return write_text_string(text, pos, rewriting ? rewrite : nullptr);
      case 'n': out_.append("null"); return pos + 4;
      case 't': out_.append("true"); return pos + 4;
      case 'f': out_.append("false"); return pos + 5;
      default: {
        // A number is read by the reader itself, so that it keeps the kind
        // and value the parsed value would.
        const JsonSpan number = json_value_span(text, pos);
        auto value = parse_json(text.substr(number.begin, number.end - number.begin));
        write(value ? *value : nlohmann::json(nullptr), depth);
        return number.end;
      }
    }
  }

 private:
  // One member of an object of a text: its key decoded (a view of the text
  // when it has no escape) and where its value starts.
  struct TextMember {
    std::string_view key;
    size_t value = 0;
  };

  size_t write_text_object(std::string_view text, size_t pos, size_t depth, const JsonStringRewrite* rewrite) {
    std::vector<TextMember> members;
    std::deque<std::string> decoded_keys;  // stable homes of escaped keys
    pos = json_skip_space(text, pos + 1);
    while (text[pos] == '"') {
      const size_t key_end = json_value_span(text, pos).end;
      std::string_view key = text.substr(pos + 1, key_end - pos - 2);
      if (key.find('\\') != std::string_view::npos) {
        std::string& home = decoded_keys.emplace_back(key.size(), '\0');
        home.resize(static_cast<size_t>(decode_json_string(key, home.data()) - home.data()));
        key = home;
      }
      const size_t value = json_skip_space(text, json_skip_space(text, key_end) + 1);
      members.push_back({key, value});
      pos = json_skip_space(text, json_value_span(text, value).end);
      if (text[pos] == ',') pos = json_skip_space(text, pos + 1);
    }
    const size_t end = pos + 1;
    // Stable: of a repeated key the last one comes last, and is the one kept.
    std::stable_sort(members.begin(), members.end(),
                     [](const TextMember& a, const TextMember& b) { return a.key < b.key; });
    if (members.empty()) {
      out_.append("{}");
      return end;
    }
    out_.push_back('{');
    bool first = true;
    for (size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
      open_item(first, depth + 1);
      append_json_string(out_, members[i].key);
      out_.append(pretty_ ? ": " : ":");
      write_text(text, members[i].value, depth + 1, rewrite,
                 rewrite != nullptr && rewrite->applies(members[i].key));
    }
    close_container('}', depth);
    return end;
  }

  size_t write_text_array(std::string_view text, size_t pos, size_t depth, const JsonStringRewrite* rewrite,
                          bool rewriting) {
    pos = json_skip_space(text, pos + 1);
    if (text[pos] == ']') {
      out_.append("[]");
      return pos + 1;
    }
    out_.push_back('[');
    bool first = true;
    while (true) {
      open_item(first, depth + 1);
      pos = json_skip_space(text, write_text(text, pos, depth + 1, rewrite, rewriting));
      if (text[pos] != ',') break;
      pos = json_skip_space(text, pos + 1);
    }
    close_container(']', depth);
    return pos + 1;
  }

  // `rewrite`: the rewrite this string gets, or none.
  size_t write_text_string(std::string_view text, size_t pos, const JsonStringRewrite* rewrite) {
    const size_t end = json_value_span(text, pos).end;
    const std::string_view raw = text.substr(pos + 1, end - pos - 2);
    const bool escaped = raw.find('\\') != std::string_view::npos;
    if (rewrite != nullptr || (escaped && raw.size() <= kSinkChunk)) {
      std::string decoded(raw.size(), '\0');
      decoded.resize(static_cast<size_t>(decode_json_string(raw, decoded.data()) - decoded.data()));
      if (rewrite != nullptr) rewrite->rewrite(decoded);
      write_string(decoded);
    } else if (!escaped) {
      write_string(raw);
    } else {
      // A long escaped string is decoded a piece at a time; each piece ends
      // where a character does, so escaping it alone gives the same bytes.
      out_.push_back('"');
      JsonStringDecoder decoder(raw);
      std::string piece(kSinkChunk, '\0');
      while (const size_t n = decoder.decode_to(piece.data(), piece.size())) {
        append_json_string_content(out_, std::string_view(piece.data(), n));
        flush();
      }
      out_.push_back('"');
    }
    return end;
  }

  void write_object(const nlohmann::json& value, size_t depth) {
    if (value.empty()) {
      out_.append("{}");
      return;
    }
    out_.push_back('{');
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      open_item(first, depth + 1);
      append_json_string(out_, key);
      out_.append(pretty_ ? ": " : ":");
      write(member, depth + 1);
    }
    close_container('}', depth);
  }

  void write_array(const nlohmann::json& value, size_t depth) {
    if (value.empty()) {
      out_.append("[]");
      return;
    }
    out_.push_back('[');
    bool first = true;
    for (const nlohmann::json& element : value) {
      open_item(first, depth + 1);
      write(element, depth + 1);
    }
    close_container(']', depth);
  }

  // Binary values never come from parsed text; they are written as the
  // array of their byte values so that nothing is lost.
  void write_binary(const nlohmann::json::binary_t& bytes, size_t depth) {
    if (bytes.empty()) {
      out_.append("[]");
      return;
    }
    out_.push_back('[');
    bool first = true;
    for (uint8_t byte : bytes) {
      open_item(first, depth + 1);
      append_integer(out_, byte);
    }
    close_container(']', depth);
  }

  // A long string goes to the sink in slices, so that even one huge value
  // never needs its whole escaped text in memory. Slices end before a byte
  // that starts a character: no character, and no invalid sequence, is cut.
  void write_string(std::string_view text) {
    if (sink_ == nullptr || text.size() <= kSinkChunk) {
      append_json_string(out_, text);
      return;
    }
    out_.push_back('"');
    while (!text.empty()) {
      const size_t cut = json_piece_end(text, kSinkChunk);
      append_json_string_content(out_, text.substr(0, cut));
      text.remove_prefix(cut);
      flush();
    }
    out_.push_back('"');
  }

  void open_item(bool& first, size_t depth) {
    if (sink_ != nullptr && out_.size() >= kSinkChunk) flush();
    if (!first) out_.push_back(',');
    first = false;
    if (pretty_) new_line(depth);
  }

  void close_container(char bracket, size_t depth) {
    if (pretty_) new_line(depth);
    out_.push_back(bracket);
  }

  void new_line(size_t depth) {
    out_.push_back('\n');
    for (size_t i = 0; i < depth; ++i) out_.append(kIndent);
  }

  std::string& out_;
  bool pretty_;
  const JsonSink* sink_;
  bool ok_ = true;
};

std::string write_json(const nlohmann::json& value, bool pretty) {
  std::string out;
  out.reserve(kInitialCapacity);
  Writer(out, pretty).write(value, 0);
  return out;
}

}  // namespace

std::string json_pretty(const nlohmann::json& value) { return write_json(value, true); }

bool json_pretty_to(const nlohmann::json& value, const JsonSink& sink) {
  std::string buffer;
  buffer.reserve(kSinkChunk + kInitialCapacity);
  Writer writer(buffer, true, &sink);
  writer.write(value, 0);
  return writer.flush();
}

bool json_text_pretty_to(std::string_view text, const JsonSink& sink, const JsonStringRewrite* rewrite) {
  std::string buffer;
  buffer.reserve(kSinkChunk + kInitialCapacity);
  Writer writer(buffer, true, &sink);
  // The root is held by no member: nothing in it is rewritten but what
  // lies in its objects' members.
  writer.write_text(text, json_skip_space(text, 0), 0, rewrite, false);
  return writer.flush();
}

std::string json_compact(const nlohmann::json& value) { return write_json(value, false); }

namespace {

// The bytes that end a run of plain ASCII: controls, the quote, the
// backslash and every byte of a multi-byte sequence.
constexpr std::array<bool, 256> kNeedsCare = [] {
  std::array<bool, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = b < 0x20 || b >= 0x80 || b == '"' || b == '\\';
  return table;
}();

// Whether one of the eight bytes of `word` is one kNeedsCare marks: a byte
// below 0x20, with its high bit set, a quote or a backslash.
bool word_needs_care(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighBits = kOnes * 0x80;
  // Nonzero exactly when some byte of `v` is below `n` (n <= 0x80); a byte
  // with its high bit set is found by kHighBits alone.
  const auto has_below = [](uint64_t v, uint64_t n) { return ((v - kOnes * n) & ~v & kHighBits) != 0; };
  return (word & kHighBits) != 0 || has_below(word, 0x20) || has_below(word ^ (kOnes * '"'), 1) ||
         has_below(word ^ (kOnes * '\\'), 1);
}

// The end of the run of bytes from `pos` that need no care, sixteen at a
// time where the processor compares them together, then eight: a diff's
// text is long runs of such bytes.
size_t plain_run_end(std::string_view text, size_t pos) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; pos + sizeof(__m128i) <= text.size(); pos += sizeof(__m128i)) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
    // Compared as signed, a byte with its high bit set is below a space too.
    const __m128i care = _mm_or_si128(_mm_cmplt_epi8(bytes, space),
                                      _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    if (const int found = _mm_movemask_epi8(care); found != 0) {
      return pos + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(found)));
    }
  }
#endif
  for (; pos + sizeof(uint64_t) <= text.size(); pos += sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, text.data() + pos, sizeof word);
    if (word_needs_care(word)) break;
  }
  while (pos < text.size() && !kNeedsCare[static_cast<uint8_t>(text[pos])]) ++pos;
  return pos;
}

}  // namespace

// Runs of plain ASCII are copied whole; only the bytes that need care are
// looked at one by one.
void append_json_string_content(std::string& out, std::string_view text) {
  using namespace std::string_view_literals;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t run = plain_run_end(text, pos);
    out.append(text.data() + pos, run - pos);
    pos = run;
    if (pos == text.size()) break;
    const auto byte = static_cast<uint8_t>(text[pos]);
    if (byte >= 0x80) {
      const Utf8Char c = decode_utf8_at(text, pos);
      if (c.valid) {
        out.append(text.substr(pos, c.length));
      } else {
        append_utf8(out, kReplacementChar);
      }
      pos += c.length;
      continue;
    }
    switch (byte) {
      case '"': out.append("\\\""sv); break;
      case '\\': out.append("\\\\"sv); break;
      case '\b': out.append("\\b"sv); break;
      case '\f': out.append("\\f"sv); break;
      case '\n': out.append("\\n"sv); break;
      case '\r': out.append("\\r"sv); break;
      case '\t': out.append("\\t"sv); break;
      default:
        out.append("\\u00"sv);
        common::append_hex_byte(out, byte);
    }
    ++pos;
  }
}

size_t json_piece_end(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t cut = limit;
  while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut == 0 ? limit : cut;
}

size_t json_string_size(std::string_view text) {
  size_t size = 2;
  size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<uint8_t>(text[pos]);
    if (!kNeedsCare[byte]) {
      ++size;
      ++pos;
    } else if (byte >= 0x80) {
      const Utf8Char c = decode_utf8_at(text, pos);
      size += c.valid ? c.length : 3;  // U+FFFD takes three bytes
      pos += c.length;
    } else {
      const bool short_escape = byte == '"' || byte == '\\' || byte == '\b' || byte == '\f' || byte == '\n' ||
                                byte == '\r' || byte == '\t';
      size += short_escape ? 2 : 6;
      ++pos;
    }
  }
  return size;
}

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  append_json_string_content(out, text);
  out.push_back('"');
}

void append_json_float(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  // Shortest round-trip digits in scientific form, e.g. "-1.25e-07", then
  // laid out again by our own rules.
  char buf[40];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, result.ptr);

  size_t pos = 0;
  if (sci[pos] == '-') {
    out.push_back('-');
    ++pos;
  }
  const size_t e_pos = sci.find('e');
  std::string digits;
  for (size_t i = pos; i < e_pos; ++i) {
    if (sci[i] != '.') digits.push_back(sci[i]);
  }
  int exponent = 0;
  std::from_chars(sci.data() + e_pos + (sci[e_pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(),
                  exponent);

  const auto n = static_cast<int>(digits.size());
  if (exponent >= 0 && exponent <= kMaxPlainExponent) {
    if (n <= exponent + 1) {
      out.append(digits);
      out.append(static_cast<size_t>(exponent + 1 - n), '0');
      out.append(".0");
    } else {
      out.append(digits, 0, static_cast<size_t>(exponent + 1));
      out.push_back('.');
      out.append(digits, static_cast<size_t>(exponent + 1));
    }
  } else if (exponent < 0 && exponent >= kMinPlainExponent) {
    out.append("0.");
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out.append(digits);
  } else {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    append_integer(out, exponent);
  }
}

}  // namespace ombrel_cli
