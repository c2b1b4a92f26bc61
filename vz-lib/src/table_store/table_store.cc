/*
 * Keeps a key-value table as a chain of immutable, content-addressed segment files, each adding
 * sorted entries on top of a parent segment. Empty marker files under heads/ name the current tips
 * of the chain. ReadonlyTable parses a segment and looks keys up from the newest segment back;
 * MutableTable collects new entries over a parent and serializes them. TableStore loads chains
 * into a name-keyed cache shared between threads, saves segments, and merges several heads into
 * one while holding the lock file. A save may fold small ancestor segments into the new one, and
 * it records the result as a head before removing its parent's marker.
 */
#include "vz_lib/table_store.h"

#include <fmt/format.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "common/hex_digits.h"
#include "files/mapped_bytes.h"
#include "util/invariant.h"
#include "vz_lib/backend.h"
#include "vz_lib/content_hash.h"
#include "vz_lib/error_value.h"
#include "vz_lib/file_util.h"
#include "util/hex_util.h"

namespace vz_lib::table_store {
namespace {

// Segment names are the lowercase hex of a BLAKE2b-512 digest, which is 64 bytes or 128
// characters.
constexpr size_t kSegmentNameLength = 128;

ErrorPtr io_error(std::error_code code) { return backend::system_error(code); }

TableStoreError load_segment_error(std::string name, ErrorPtr err) {
  return TableStoreError{TableStoreError::Kind::kLoadSegment, std::move(name), std::move(err), std::nullopt};
}
TableStoreError save_segment_error(std::string name, std::error_code err) {
  return TableStoreError{TableStoreError::Kind::kSaveSegment, std::move(name), io_error(err), std::nullopt};
}
TableStoreError heads_error(TableStoreError::Kind kind, ErrorPtr err) {
  return TableStoreError{kind, {}, std::move(err), std::nullopt};
}

// Reads little-endian: the bytes 01 02 00 00 give 0x201, which is 513. The caller must make sure
// four bytes exist from at.
uint32_t read_u32(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return v;
}

// Writes little-endian; a value that needs more than 32 bits aborts the process rather than being
// truncated.
void append_u32(std::string& out, size_t value) {
  if (!(value <= UINT32_MAX)) invariant_failed("table segment field does not fit 32 bits");
  for (size_t i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The parent name a segment's bytes give, or none, or the damage.
std::expected<std::optional<std::string>, std::string> parent_name_of(std::string_view bytes) {
  // A segment starts with a u32 length of its parent's name, where 0 marks a root segment,
  // followed by the name's bytes.
  if (bytes.size() < 4) return std::unexpected("the file ends inside the parent name's length");
  const size_t len = read_u32(bytes, 0);
  if (len == 0) return std::optional<std::string>();
  // The size is at least 4 here, so size - 4 cannot wrap, and comparing against it avoids the
  // overflow that 4 + len could cause.
  if (len > bytes.size() - 4) return std::unexpected("the parent name runs past the end of the file");
  std::string name(bytes.substr(4, len));
  if (!is_segment_name(name)) return std::unexpected("parent file name is not valid hex");
  return std::optional<std::string>(std::move(name));
}

}  // namespace

bool is_segment_name(std::string_view name) {
  return name.size() == kSegmentNameLength && common::is_lower_hex_text(name);
}

// --- Errors ----------------------------------------------------------------------

std::string TableStoreError::message() const {
  switch (kind) {
    case Kind::kLoadHeads:
      return "Failed to load table heads";
    case Kind::kSaveHeads:
      return "Failed to save table heads";
    case Kind::kLoadSegment:
      return fmt::format("Failed to load table segment '{}'", name);
    case Kind::kSaveSegment:
      return fmt::format("Failed to save table segment '{}'", name);
    case Kind::kLock:
      break;
  }
  return "Failed to lock table store";
}

ErrorPtr TableStoreError::source() const {
  // For lock errors the cause is built from the lock's display text and its error code; every
  // other kind returns the stored error.
  if (kind == Kind::kLock && lock) {
    const auto& l = *lock;
    return make_error(l.display(), io_error(l.err));
  }
  return err;
}

std::string TableStoreError::debug_string() const {
  // A missing cause is printed as an empty string.
  const std::string cause = err ? err->message() : std::string();
  switch (kind) {
    case Kind::kLoadHeads:
      return fmt::format("LoadHeads({:?})", cause);
    case Kind::kSaveHeads:
      return fmt::format("SaveHeads({:?})", cause);
    case Kind::kLoadSegment:
      return fmt::format("LoadSegment {{ name: {:?}, err: {:?} }}", name, cause);
    case Kind::kSaveSegment:
      return fmt::format("SaveSegment {{ name: {:?}, err: {:?} }}", name, cause);
    case Kind::kLock:
      break;
  }
  return fmt::format("Lock({:?})", lock ? lock->display() : std::string());
}

// --- ReadonlyTable ------------------------------------------------------------

TableResult<ReadonlyTablePtr> ReadonlyTable::parse(std::string bytes, std::string name, size_t key_size,
                                                   ReadonlyTablePtr parent) {
  auto owned = std::make_shared<const std::string>(std::move(bytes));
  // The view is taken before owned is moved; moving the shared_ptr leaves the string's buffer
  // where it is, so the view stays valid.
  const std::string_view view = *owned;
  return parse_stored(std::move(owned), view, std::move(name), key_size, std::move(parent));
}

// Checks the layout [u32 parent-name length][parent name][u32 count n][n records of a key_size key
// plus a u32 value offset][the values, back to back]. storage owns the memory that bytes points
// into, and the table keeps storage alive for as long as it lives.
TableResult<ReadonlyTablePtr> ReadonlyTable::parse_stored(std::shared_ptr<const void> storage, std::string_view bytes,
                                                          std::string name, size_t key_size, ReadonlyTablePtr parent) {
  auto damaged = [seg = name](std::string what) { return std::unexpected(load_segment_error(seg, make_error(std::move(what)))); };
  auto parent_name = parent_name_of(bytes);
  if (!parent_name) return damaged(parent_name.error());
  // The name stored in the file must agree with the parent passed in: either both are absent or
  // they carry the same name.
  if (parent_name->has_value() != (parent != nullptr) || (parent && parent->name() != **parent_name)) {
    return damaged("the parent segment does not match");
  }
  const size_t count_at = 4 + (parent_name->has_value() ? (*parent_name)->size() : 0);
  // parent_name_of already ensured count_at <= size, so this subtraction cannot wrap.
  if (bytes.size() - count_at < 4) return damaged("the file ends inside the entry count");
  const size_t n = read_u32(bytes, count_at);
  const size_t index_start = count_at + 4;
  const size_t record = key_size + 4;
  // Dividing instead of computing n * record avoids overflow. For example, key_size 32 gives
  // 36-byte records, so 100 bytes after the count hold at most 2 entries.
  if (n > (bytes.size() - index_start) / record) return damaged("the index runs past the end of the file");
  std::shared_ptr<ReadonlyTable> table(new ReadonlyTable());
  table->index_start_ = index_start;
  table->values_start_ = index_start + n * record;
  table->key_size_ = key_size;
  table->num_entries_ = n;
  // The total adds the parent's num_entries() to this segment's own count.
  table->total_entries_ = n + (parent ? parent->num_entries() : 0);
  table->parent_ = std::move(parent);
  table->name_ = std::move(name);
  table->storage_ = std::move(storage);
  table->bytes_ = bytes;
  const size_t values_len = table->bytes_.size() - table->values_start_;
  size_t previous = 0;
  // Offsets must start at 0, never decrease and stay inside the value area, so value i spans from
  // its offset to the next offset, or to the end of the bytes. Keys must be strictly increasing,
  // which rules out duplicates and lets lookups use binary search.
  for (size_t i = 0; i < n; ++i) {
    const size_t offset = read_u32(table->bytes_, index_start + i * record + key_size);
    if (offset < previous || offset > values_len || (i == 0 && offset != 0)) {
      return damaged("the value offsets are out of order");
    }
    if (i > 0 && table->segment_key(i - 1) >= table->segment_key(i)) return damaged("the keys are out of order");
    previous = offset;
  }
  return table;
}

std::string_view ReadonlyTable::segment_key(size_t pos) const {
  return bytes_.substr(index_start_ + pos * (key_size_ + 4), key_size_);
}

std::string_view ReadonlyTable::segment_value_by_pos(size_t pos) const {
  const size_t record = key_size_ + 4;
  const size_t start = read_u32(bytes_, index_start_ + pos * record + key_size_);
  // The last value runs to the end of the bytes.
  const size_t end = pos + 1 < num_entries_ ? read_u32(bytes_, index_start_ + (pos + 1) * record + key_size_)
                                            : bytes_.size() - values_start_;
  return bytes_.substr(values_start_ + start, end - start);
}

// Binary search over the sorted keys, using the same string_view comparison that parse_stored
// checked the key order with.
std::optional<std::string_view> ReadonlyTable::segment_get_value(std::string_view key) const {
  size_t lo = 0;
  size_t hi = num_entries_;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const int c = key.compare(segment_key(mid));
    if (c == 0) return segment_value_by_pos(mid);
    if (c < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> ReadonlyTable::get_value(std::string_view key) const {
  // Walks from this segment toward the root and returns the first match, so a newer segment hides
  // older values for the same key.
  for (const ReadonlyTable* t = this; t != nullptr; t = t->parent_.get()) {
    if (auto v = t->segment_get_value(key)) return v;
  }
  return std::nullopt;
}

// Copies only this segment's entries, not those of its parents.
void ReadonlyTable::segment_add_entries_to(MutableTable& table) const {
  for (size_t i = 0; i < num_entries_; ++i) {
    table.add_entry(std::string(segment_key(i)), std::string(segment_value_by_pos(i)));
  }
}

MutableTable ReadonlyTable::start_mutation() const { return MutableTable::new_on_parent(shared_from_this()); }

// --- MutableTable ----------------------------------------------------------------

MutableTable MutableTable::new_on_parent(ReadonlyTablePtr parent) {
  const size_t key_size = parent->key_size();
  return MutableTable(key_size, std::move(parent));
}

void MutableTable::add_entry(std::string key, std::string value) {
  if (!(key.size() == key_size_)) invariant_failed("table key of the wrong size");
  // Adding a key that is already present replaces its value; a key of any other size aborts the
  // process.
  entries_.insert_or_assign(std::move(key), std::move(value));
}

std::optional<std::string_view> MutableTable::get_value(std::string_view key) const {
  // Pending entries hide any value for the same key in the parent chain.
  if (auto it = entries_.find(key); it != entries_.end()) return std::string_view(it->second);
  if (parent_) return parent_->get_value(key);
  return std::nullopt;
}

// Adds the entries of those segments in other's chain that this table's parent chain does not
// share. Both chains are walked back together: while other's current segment has more entries it
// is collected and stepped; otherwise this side steps. The walk stops at the first equal name,
// since names are content hashes. Once this chain runs out, the rest of other's chain is
// collected.
void MutableTable::merge_in(const ReadonlyTablePtr& other) {
  std::vector<const ReadonlyTable*> collected;
  const ReadonlyTable* own = parent_.get();
  const ReadonlyTable* theirs = other.get();
  while (theirs != nullptr) {
    if (own == nullptr) {
      collected.push_back(theirs);
      theirs = theirs->parent().get();
    } else if (own->name() == theirs->name()) {
      break;
    } else if (own->num_entries() < theirs->num_entries()) {
      collected.push_back(theirs);
      theirs = theirs->parent().get();
    } else {
      own = own->parent().get();
    }
  }
  // Replays the collected segments oldest first, so newer values from other win, and they also
  // replace any pending entries here with the same key.
  for (auto it = collected.rbegin(); it != collected.rend(); ++it) (*it)->segment_add_entries_to(*this);
}

// Writes the layout that parse_stored reads. Entries are written in entries_ iteration order, and
// parsing rejects keys that are not strictly increasing. For example, {"k1":"ab","k2":"c"} gives
// offsets 0 and 2, followed by "abc".
std::string MutableTable::serialize() const {
  std::string out;
  if (parent_) {
    append_u32(out, parent_->name().size());
    out += parent_->name();
  } else {
    append_u32(out, 0);
  }
  append_u32(out, entries_.size());
  size_t offset = 0;
  for (const auto& [key, value] : entries_) {
    out += key;
    append_u32(out, offset);
    offset += value.size();
    if (!(offset <= UINT32_MAX)) invariant_failed("table segment values exceed 32 bits");
  }
  for (const auto& entry : entries_) out += entry.second;
  return out;
}

// --- TableStore ------------------------------------------------------------------

ReadonlyTablePtr TableStore::cached(std::string_view name) const {
  // Lookups share the lock, while insert takes it exclusively; a later insert under the same name
  // replaces the earlier pointer.
  std::shared_lock lock(cache_mutex_);
  auto it = cache_.find(std::string(name));
  return it == cache_.end() ? nullptr : it->second;
}

ReadonlyTablePtr TableStore::insert(ReadonlyTablePtr table) const {
  std::unique_lock lock(cache_mutex_);
  cache_[table->name()] = table;
  return table;
}

TableResult<ReadonlyTablePtr> TableStore::load_table(std::string_view name) const {
  if (auto hit = cached(name)) return hit;
  // Read the chain down to the first cached (or root) segment, then parse
  // from the oldest up, so that every parent is loaded before its child.
  std::vector<std::pair<std::string, std::shared_ptr<const file_util::MappedBytes>>> pending;  // name, bytes
  // Meeting a segment twice before reaching a cached or root segment means the chain loops;
  // without this check the walk would never end.
  std::unordered_set<std::string> visited;
  ReadonlyTablePtr base;
  std::optional<std::string> next{std::string(name)};
  while (next) {
    if ((base = cached(*next))) break;
    if (!visited.insert(*next).second) {
      return std::unexpected(load_segment_error(*next, make_error("the segment chain has a cycle")));
    }
    auto bytes = file_util::MappedBytes::map_file(dir_ / *next);
    if (!bytes) return std::unexpected(load_segment_error(*next, io_error(bytes.error())));
    auto parent = parent_name_of(bytes->view());
    if (!parent) return std::unexpected(load_segment_error(*next, make_error(parent.error())));
    // The mapped bytes are moved into a shared pointer, which the parsed table then keeps as its
    // storage.
    pending.emplace_back(std::move(*next), std::make_shared<const file_util::MappedBytes>(std::move(*bytes)));
    next = std::move(*parent);
  }
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    // The view is taken before it->second is moved into parse_stored, because after the move that
    // pointer is empty.
    const std::string_view view = it->second->view();
    // base is the table parsed one step earlier, or the cached segment where the walk stopped.
    // parse_stored checks it against the parent name stored in the file.
    auto table = ReadonlyTable::parse_stored(std::move(it->second), view, it->first, key_size_, base);
    if (!table) return std::unexpected(std::move(table.error()));
    base = insert(std::move(*table));
  }
  return base;
}

TableResult<std::vector<ReadonlyTablePtr>> TableStore::get_head_tables() const {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir_ / "heads", ec);
  if (ec) return std::unexpected(heads_error(TableStoreError::Kind::kLoadHeads, io_error(ec)));
  std::vector<std::string> names;
  // increment(ec) reports errors through ec instead of throwing; the check after the loop catches
  // them.
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string head = it->path().filename().string();
    // Any stray file name in heads/ fails the whole load.
    if (!is_segment_name(head)) {
      return std::unexpected(
          heads_error(TableStoreError::Kind::kLoadHeads, make_error("head file name is not valid hex")));
    }
    names.push_back(std::move(head));
  }
  if (ec) return std::unexpected(heads_error(TableStoreError::Kind::kLoadHeads, io_error(ec)));
  std::vector<ReadonlyTablePtr> heads;
  for (const auto& head : names) {
    auto table = load_table(head);
    if (!table) return std::unexpected(std::move(table.error()));
    heads.push_back(std::move(*table));
  }
  return heads;
}

TableResult<ReadonlyTablePtr> TableStore::get_head() const {
  auto heads = get_head_tables();
  if (!heads) return std::unexpected(std::move(heads.error()));
  // With no heads yet, an empty root segment is saved and becomes the first head.
  if (heads->empty()) return save_table(MutableTable::new_root(key_size_));
  if (heads->size() == 1) return std::move(heads->front());
  // Several heads are merged while the lock is held; the lock is released when the returned pair
  // is destroyed on return.
  auto locked = get_head_locked();
  if (!locked) return std::unexpected(std::move(locked.error()));
  return std::move(locked->first);
}

TableResult<std::pair<ReadonlyTablePtr, lock::FileLock>> TableStore::get_head_locked() const {
  auto lock = lock::FileLock::lock_inner(dir_ / "lock");
  if (!lock) {
    return std::unexpected(TableStoreError{TableStoreError::Kind::kLock, {}, nullptr, std::move(lock.error())});
  }
  // The heads are listed only once the lock is held, so the list includes any merge that an
  // earlier lock holder finished.
  auto heads = get_head_tables();
  if (!heads) return std::unexpected(std::move(heads.error()));
  if (heads->empty()) {
    auto saved = save_table(MutableTable::new_root(key_size_));
    if (!saved) return std::unexpected(std::move(saved.error()));
    return std::pair(std::move(*saved), std::move(*lock));
  }
  if (heads->size() == 1) return std::pair(std::move(heads->front()), std::move(*lock));
  // The merged table starts on the first head, and save_table removes that head's marker itself
  // because it is the table's starting parent.
  auto merged = MutableTable::new_on_parent(heads->front());
  for (size_t i = 1; i < heads->size(); ++i) merged.merge_in((*heads)[i]);
  auto saved = save_table(std::move(merged));
  if (!saved) return std::unexpected(std::move(saved.error()));
  for (size_t i = 1; i < heads->size(); ++i) {
    // Removes the markers of the other merged heads, except a head whose name matches the saved
    // segment's name.
    if ((*heads)[i]->name() != (*saved)->name()) remove_head(*(*heads)[i]);
  }
  return std::pair(std::move(*saved), std::move(*lock));
}

TableResult<ReadonlyTablePtr> TableStore::save_table(MutableTable table) const {
  const ReadonlyTablePtr start_parent = table.parent();
  ReadonlyTablePtr result;
  // With no new entries the parent is reused as it is, and no segment is written.
  if (table.segment_num_entries() == 0 && start_parent) {
    result = start_parent;
  } else {
    size_t count = table.segment_num_entries();
    ReadonlyTablePtr base = start_parent;
    std::vector<ReadonlyTablePtr> squashed;
    // Folds ancestors into the new segment while twice its count is at least the next ancestor's
    // count. For example, 3 new entries over a 5-entry parent give 6 >= 5, so it folds and the
    // count becomes 8; over a 20-entry grandparent, 16 < 20 stops. A segment written here
    // therefore sits on a parent with more than twice its entries.
    while (base && 2 * count >= base->segment_num_entries()) {
      count += base->segment_num_entries();
      squashed.push_back(base);
      base = base->parent();
    }
    std::optional<MutableTable> rebuilt;
    if (!squashed.empty()) {
      rebuilt = base ? MutableTable::new_on_parent(base) : MutableTable::new_root(table.key_size());
      // Folded segments go in oldest first and the new entries go in last, so later values
      // overwrite earlier ones.
      for (auto it = squashed.rbegin(); it != squashed.rend(); ++it) (*it)->segment_add_entries_to(*rebuilt);
      for (const auto& [key, value] : table.entries()) rebuilt->add_entry(key, value);
    }
    const MutableTable& to_write = rebuilt ? *rebuilt : table;
    std::string bytes = to_write.serialize();
    const auto digest = content_hash::Blake2b512::digest(bytes);
    // The name is the hex of the content digest, so identical contents get the same name and the
    // same file.
    std::string name = hex_util::encode_hex(digest);
    auto temp = file_util::TempFile::create_in(dir_);
    if (!temp) return std::unexpected(save_segment_error(name, temp.error()));
    if (auto w = temp->file().write_all(bytes); !w) return std::unexpected(save_segment_error(name, w.error()));
    // The bytes are written to a temporary file in the same directory first and only then
    // persisted under the final name.
    if (auto p = file_util::persist_content_addressed_temp_file(std::move(*temp), dir_ / name); !p) {
      return std::unexpected(save_segment_error(name, p.error()));
    }
    // Parsing the bytes just written checks them against the layout and yields the ReadonlyTable
    // to return.
    auto parsed = ReadonlyTable::parse(std::move(bytes), name, key_size_, to_write.parent());
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    result = std::move(*parsed);
  }
  const auto head_file = dir_ / "heads" / result->name();
  // Head markers are empty files that carry meaning only through their names; O_TRUNC makes
  // creating a marker that already exists harmless.
  auto created = file_util::File(::open(head_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!created.is_open()) {
    return std::unexpected(heads_error(TableStoreError::Kind::kSaveHeads, io_error({errno, std::generic_category()})));
  }
  // The new marker is created before the parent's marker is removed, so a failure in between
  // leaves an extra head to merge later rather than no head at all.
  if (start_parent && start_parent->name() != result->name()) remove_head(*start_parent);
  return insert(std::move(result));
}

void TableStore::remove_head(const ReadonlyTable& table) const {
  // Errors are ignored, so a marker that is already gone is not a failure.
  std::error_code ignored;
  std::filesystem::remove(dir_ / "heads" / table.name(), ignored);
}

}  // namespace vz_lib::table_store
