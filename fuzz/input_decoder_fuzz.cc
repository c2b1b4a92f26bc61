// The terminal input decoder on any bytes, taken as two reads (cut at the
// first "\n=====\n" line): every step consumes at least one byte and never
// more than it was given; the events do not depend on where the reads were
// cut; and a terminal reply built around the input's text gives no event,
// so the key after it is the only one.
#include "fuzz_input.h"
#include "term/input_decoder.h"

#include <string>
#include <vector>

using namespace ombrel_cli;
using namespace ombrel_cli::term;

namespace {

// Each step over `bytes` consumes at least one byte and never more than it
// was given; only while more may follow does one wait (NeedMore, nothing
// consumed). Checked before decode_pending, which relies on it.
void check_steps(std::string_view bytes, bool more) {
  while (!bytes.empty()) {
    const Decoded d = decode_input(bytes, more);
    if (d.status == Decoded::Status::NeedMore) {
      if (!more || d.length != 0) fuzz::property_failed();
      return;
    }
    if (d.length == 0 || d.length > bytes.size()) fuzz::property_failed();
    bytes.remove_prefix(d.length);
  }
}

// The events of `reads` fed in turn as a reader gets them.
std::vector<Event> decode_reads(const std::vector<std::string_view>& reads) {
  std::vector<Event> events;
  std::string pending;
  for (size_t i = 0; i <= reads.size(); ++i) {
    const bool more = i < reads.size();
    if (more) pending += reads[i];
    check_steps(pending, more);
    const std::vector<Event> got = decode_pending(pending, more).events;
    events.insert(events.end(), got.begin(), got.end());
  }
  if (!pending.empty()) fuzz::property_failed();
  return events;
}

// The bytes of `text` that a reply's body may hold.
std::string printable(std::string_view text, std::string_view also = {}) {
  std::string out;
  for (char c : text) {
    if ((c >= 0x20 && c <= 0x7e) || also.find(c) != std::string_view::npos) out += c;
  }
  return out;
}

// The digits and ";" of `text`: a report's parameters.
std::string parameters(std::string_view text) {
  std::string out;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || c == ';') out += c;
  }
  return out.substr(0, 40);
}

void expect_only_q(const std::string& reply) {
  const std::vector<Event> q = {KeyEvent::character(U'q')};
  const std::string with_q = reply + "q";
  if (decode_reads({with_q}) != q) fuzz::property_failed();
  const size_t cut = reply.size() / 2;
  if (decode_reads({std::string_view(with_q).substr(0, cut), std::string_view(with_q).substr(cut)}) != q) {
    fuzz::property_failed();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto [first, second] = fuzz::split_pair(text);
  std::string whole(first);
  whole += second;
  if (decode_reads({first, second}) != decode_reads({whole})) fuzz::property_failed();

  // Replies whose bodies come from the input, short enough to be whole.
  const std::string body = printable(first).substr(0, 200);
  expect_only_q("\x1b]11;" + body + "\x07");
  expect_only_q("\x1b]10;" + body + "\x1b\\");
  const std::string params = parameters(first);
  expect_only_q("\x1b[" + params + "n");
  expect_only_q("\x1b[?" + params + "u");
  expect_only_q("\x1b[?" + params + "c");
  expect_only_q("\x1b[>" + params + "c");
  expect_only_q("\x1b[2" + params + ";1R");
  return 0;
}
