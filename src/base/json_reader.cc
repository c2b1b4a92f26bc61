#include "base/json_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_parser.h"

namespace ombrel_cli {

namespace {

using nlohmann::json;
using json_grammar::StringToken;

// The capacity to give a string of `size` bytes: allocators hand out
// memory in steps of 16 bytes (8 of them their own), so the room up to the
// step's end costs nothing, and a later edit of a byte or two (a URL
// segment made longer) does not move the string to a block twice its size.
size_t string_capacity(size_t size) { return (size + 1 + 8 + 15) / 16 * 16 - 9; }

// The text of a string token in an allocation of its own.
std::string string_text(const StringToken& token) {
  const size_t size = token.raw.size();
  // Made at its full size, a string allocates exactly that (a reserve would
  // double a small one); what lies past the text is cut off again at once.
  std::string text(size < 16 ? size : string_capacity(size), '\0');
  size_t length = size;
  if (token.escaped) {
    length = static_cast<size_t>(decode_json_string(token.raw, text.data()) - text.data());
  } else {
    std::memcpy(text.data(), token.raw.data(), size);
  }
  text.resize(length);
  return text;
}

// Gives the whole memory pages of a text that the reader has passed back
// to the system, a step at a time. The text's bytes there read as zeros
// afterwards; the reader never looks back (it counts lines as it goes).
class PageReleaser {
 public:
  PageReleaser() = default;
  PageReleaser(char* data, size_t size) : data_(data), size_(size), next_(kReleaseStep) {
    if (size < kReleaseStep) next_ = SIZE_MAX;
  }

  void passed(size_t pos) {
    if (pos < next_) return;
    next_ = pos + kReleaseStep;
    static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Only pages wholly inside the text: its first and last may be shared
    // with the allocator's own records.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(data_) + page - 1) / page * page;
    const uintptr_t last = reinterpret_cast<uintptr_t>(data_ + pos) / page * page;
    const uintptr_t from = std::max(first, released_);
    if (last <= from) return;
    // A failure only means the memory stays held until the text goes.
    (void)::madvise(reinterpret_cast<void*>(from), last - from, MADV_DONTNEED);
    released_ = last;
  }

 private:
  // A step of a megabyte: a syscall per megabyte read costs nothing
  // against reading it, and never more than that is held needlessly.
  static constexpr size_t kReleaseStep = size_t{1} << 20;

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t next_ = SIZE_MAX;
  uintptr_t released_ = 0;
};

// Builds the whole value.
struct ValueSink {
  using Value = json;

  void null(json* v) { *v = nullptr; }
  void boolean(json* v, bool b) { *v = b; }
  void unsigned_number(json* v, uint64_t u) { *v = u; }
  void signed_number(json* v, int64_t i) { *v = i; }
  void float_number(json* v, double d) { *v = d; }
  void string(json* v, const StringToken& token) { *v = string_text(token); }
  json* array(json* v, size_t) {
    *v = json::array();
    return v;
  }
  json* element(json* array) { return &array->get_ref<json::array_t&>().emplace_back(); }
  json* object(json* v, size_t) {
    *v = json::object();
    return v;
  }
  // A repeated key keeps its last value.
  json* member(json* object, const StringToken& key) {
    return &object->get_ref<json::object_t&>()[string_text(key)];
  }
  void span(json*, size_t, size_t end) { releaser.passed(end); }

  PageReleaser releaser;
};

// Builds what a JsonKeep plan names. A value is made only once its kind is
// read, in the container its slot names, so that nothing left out is ever
// built; the values of one depth are read one after another, so one slot
// per depth serves them all.
struct KeptSink {
  struct Slot {
    const JsonKeep* keep = nullptr;  // null: nothing of the value is kept
    json* parent = nullptr;          // the container it goes into; null for the root
    std::string key;                 // its key, when the parent is an object
    json* self = nullptr;            // the value, once made
    size_t depth = 0;
    size_t elements = 0;             // of an array: elements read so far
  };
  using Value = Slot;

  KeptSink(json* root, const JsonKeep& keep, PageReleaser releaser)
      : slots(kMaxJsonDepth + 1), releaser(releaser) {
    slots[0].keep = &keep;
    slots[0].self = root;
  }

  void null(Slot* v) { scalar(v, nullptr); }
  void boolean(Slot* v, bool b) { scalar(v, b); }
  void unsigned_number(Slot* v, uint64_t u) { scalar(v, u); }
  void signed_number(Slot* v, int64_t i) { scalar(v, i); }
  void float_number(Slot* v, double d) { scalar(v, d); }
  void string(Slot* v, const StringToken& token) {
    if (keeps_scalar(v)) make(v, string_text(token));
  }
  Slot* array(Slot* v, size_t) {
    if (v->keep != nullptr) make(v, json::array());
    return v;
  }
  Slot* element(Slot* array) {
    Slot& slot = child(array);
    const JsonKeep* keep = array->self != nullptr ? array->keep : nullptr;
    if (keep != nullptr && !keep->whole) {
      const bool within = array->elements < keep->max_elements && keep->elements != nullptr;
      if (!within && keep->count_rest) array->self->get_ref<json::array_t&>().emplace_back();
      keep = within ? keep->elements : nullptr;
    }
    ++array->elements;
    slot.keep = keep;
    return &slot;
  }
  Slot* object(Slot* v, size_t) {
    if (v->keep != nullptr) make(v, json::object());
    return v;
  }
  Slot* member(Slot* object, const StringToken& key) {
    Slot& slot = child(object);
    const JsonKeep* keep = object->self != nullptr ? object->keep : nullptr;
    if (keep == nullptr) return &slot;
    std::string name = string_text(key);
    if (!keep->whole) keep = member_keep(*keep, name);
    if (keep != nullptr) {
      // The last of a repeated key is the one kept, even when the plan
      // then leaves its value out.
      object->self->get_ref<json::object_t&>().erase(name);
      slot.key = std::move(name);
    }
    slot.keep = keep;
    return &slot;
  }
  void span(Slot* v, size_t, size_t end) {
    releaser.passed(end);
    if (v->self == nullptr || v->parent == nullptr || !v->keep->drop_empty || v->keep->whole) return;
    if (!v->self->is_structured() || !v->self->empty()) return;
    if (v->parent->is_array()) {
      v->parent->get_ref<json::array_t&>().pop_back();
    } else {
      v->parent->get_ref<json::object_t&>().erase(v->key);
    }
  }

  static const JsonKeep* member_keep(const JsonKeep& keep, std::string_view name) {
    for (const JsonKeepMember& member : keep.members) {
      if (member.key == name) return member.keep;
    }
    return keep.other_members;
  }

  Slot& child(Slot* container) {
    Slot& slot = slots[container->depth + 1];
    slot.keep = nullptr;
    slot.parent = container->self;
    slot.self = nullptr;
    slot.depth = container->depth + 1;
    slot.elements = 0;
    return slot;
  }

  bool keeps_scalar(const Slot* v) const {
    return v->keep != nullptr && (v->parent == nullptr || v->keep->whole || !v->keep->containers_only);
  }

  template <class T>
  void scalar(Slot* v, T value) {
    if (keeps_scalar(v)) make(v, json(value));
  }

  void make(Slot* v, json value) {
    if (v->parent == nullptr) {
      *v->self = std::move(value);
    } else if (v->parent->is_array()) {
      v->self = &v->parent->get_ref<json::array_t&>().emplace_back(std::move(value));
    } else {
      v->self = &(v->parent->get_ref<json::object_t&>()[v->key] = std::move(value));
    }
  }

  std::vector<Slot> slots;
  PageReleaser releaser;
};

// Keeps where values lie, and the members of objects down to `levels`.
struct OutlineSink {
  using Value = JsonOutline;
  size_t levels;

  void null(JsonOutline* v) { set(v, JsonKind::Null); }
  void boolean(JsonOutline* v, bool b) {
    if (set(v, JsonKind::Boolean)) v->truth = b;
  }
  void unsigned_number(JsonOutline* v, uint64_t) { set(v, JsonKind::Number); }
  void signed_number(JsonOutline* v, int64_t) { set(v, JsonKind::Number); }
  void float_number(JsonOutline* v, double) { set(v, JsonKind::Number); }
  void string(JsonOutline* v, const StringToken& token) {
    if (set(v, JsonKind::String)) v->escaped = token.escaped;
  }
  JsonOutline* array(JsonOutline* v, size_t) {
    set(v, JsonKind::Array);
    return nullptr;
  }
  JsonOutline* element(JsonOutline*) { return nullptr; }
  JsonOutline* object(JsonOutline* v, size_t depth) {
    if (!set(v, JsonKind::Object) || depth > levels) return nullptr;
    return v;
  }
  JsonOutline* member(JsonOutline* object, const StringToken& key) {
    if (object == nullptr) return nullptr;
    return &object->members.emplace_back(JsonOutlineMember{string_text(key), {}}).value;
  }
  void span(JsonOutline* v, size_t begin, size_t end) {
    if (v == nullptr) return;
    v->begin = begin;
    v->end = end;
  }

  static bool set(JsonOutline* v, JsonKind kind) {
    if (v == nullptr) return false;
    v->kind = kind;
    return true;
  }
};

}  // namespace

std::string JsonError::message() const {
  if (line && column) return fmt::format("{} at line {} column {}", description, *line, *column);
  return description;
}

JsonError JsonError::at(std::string_view text, size_t offset, std::string description) {
  // The offending byte counts as read; at the end of the text nothing more
  // was read, so the last byte of the text is the position.
  const size_t read = offset < text.size() ? offset + 1 : text.size();
  const std::string_view before = text.substr(0, offset < text.size() ? offset : read);
  size_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return JsonError{std::move(description), line, read - line_start};
}

std::expected<nlohmann::json, JsonError> parse_json(std::string_view text) {
  ValueSink sink;
  json value;
  if (auto error = json_grammar::Parser<ValueSink>(text, sink).parse_document(&value)) {
    return std::unexpected(std::move(*error));
  }
  return value;
}

std::expected<nlohmann::json, JsonError> parse_json_releasing(std::string text) {
  ValueSink sink{PageReleaser(text.data(), text.size())};
  json value;
  auto error = json_grammar::Parser<ValueSink>(text, sink).parse_document(&value);
  text = std::string();
  if (error) return std::unexpected(std::move(*error));
  return value;
}

std::expected<nlohmann::json, JsonError> parse_json_kept(std::string text, const JsonKeep& keep) {
  json value;
  KeptSink sink(&value, keep, PageReleaser(text.data(), text.size()));
  auto error = json_grammar::Parser<KeptSink>(text, sink).parse_document(&sink.slots[0]);
  text = std::string();
  if (error) return std::unexpected(std::move(*error));
  return value;
}

std::expected<JsonOutline, JsonError> read_json_outline(std::string_view text, size_t levels) {
  OutlineSink sink{levels};
  JsonOutline outline;
  if (auto error = json_grammar::Parser<OutlineSink>(text, sink).parse_document(&outline)) {
    return std::unexpected(std::move(*error));
  }
  return outline;
}

std::vector<const JsonOutlineMember*> json_outline_members(const JsonOutline& object) {
  std::vector<const JsonOutlineMember*> members;
  members.reserve(object.members.size());
  for (const JsonOutlineMember& member : object.members) members.push_back(&member);
  // Stable: of a repeated key the last one comes last, and stays.
  std::stable_sort(members.begin(), members.end(),
                   [](const JsonOutlineMember* a, const JsonOutlineMember* b) { return a->key < b->key; });
  std::vector<const JsonOutlineMember*> kept;
  kept.reserve(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1]->key == members[i]->key) continue;
    kept.push_back(members[i]);
  }
  return kept;
}

const JsonOutline* json_outline_member(const JsonOutline& object, std::string_view key) {
  for (auto it = object.members.rbegin(); it != object.members.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

}  // namespace ombrel_cli
