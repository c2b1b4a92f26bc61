// A small persistent key-value store for fixed-size keys, kept as a stack of
// immutable, content-addressed segment files in one directory:
//
//   <128 hex digits>   a segment, named by the BLAKE2b-512 of its bytes
//   heads/<name>       an empty file per head segment
//   lock               held while heads are merged or a new head is written
//   .tmpXXXXXX         a segment being written
//
// Segment format (integers u32 little-endian, K the key size, not recorded):
//   L, the parent's name (L bytes, 0 without parent), N, N records of a key
//   (K bytes) and a value offset (from the start of the values), the values.
// Records are sorted by key, keys unique; a record's value runs to the next
// record's offset, the last one's to the end of the file.
//
// Writers never change a file: they save a new segment on top of the head
// and record it as the new head. Concurrent writers may leave several heads;
// the next locked access merges them. A new segment absorbs every ancestor
// holding no more than twice its (growing) entry count, so chains stay short.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vz_lib/error.h"
#include "vz_lib/lock.h"

namespace vz_lib::table_store {

// Texts:
//   kLoadHeads    "Failed to load table heads"
//   kSaveHeads    "Failed to save table heads"
//   kLoadSegment  "Failed to load table segment '{name}'"
//   kSaveSegment  "Failed to save table segment '{name}'"
//   kLock         "Failed to lock table store"
// The cause is the I/O error, a text naming the damage of a file, or the
// lock error.
struct TableStoreError {
  enum class Kind { kLoadHeads, kSaveHeads, kLoadSegment, kSaveSegment, kLock };
  Kind kind = Kind::kLoadHeads;
  std::string name;  // kLoadSegment, kSaveSegment
  ErrorPtr err;
  std::optional<lock::FileLockError> lock;  // kLock

  std::string message() const;
  ErrorPtr source() const;
  // The variant name with its fields.
  std::string debug_string() const;
};

template <typename T>
using TableResult = std::expected<T, TableStoreError>;

class MutableTable;
class ReadonlyTable;
class TableStore;
using ReadonlyTablePtr = std::shared_ptr<const ReadonlyTable>;

// One loaded segment; never changes after loading; shared by handle.
class ReadonlyTable : public std::enable_shared_from_this<ReadonlyTable> {
 public:
  // Parses a segment's bytes; the parent must already be loaded (null for a
  // segment without one) and named by the bytes. Damage (lengths beyond the
  // file, offsets out of order) is kLoadSegment naming `name`.
  static TableResult<ReadonlyTablePtr> parse(std::string bytes, std::string name, size_t key_size,
                                             ReadonlyTablePtr parent);

  const std::string& name() const { return name_; }
  const ReadonlyTablePtr& parent() const { return parent_; }
  size_t key_size() const { return key_size_; }
  // Entries of this segment alone, and of it with all its ancestors.
  size_t segment_num_entries() const { return num_entries_; }
  size_t num_entries() const { return total_entries_; }

  std::optional<std::string_view> segment_get_value(std::string_view key) const;
  // This segment first, then the ancestors, newest first.
  std::optional<std::string_view> get_value(std::string_view key) const;
  // Every entry of this segment alone, in key order.
  void segment_add_entries_to(MutableTable& table) const;
  // A new mutable table on top of this one.
  MutableTable start_mutation() const;

 private:
  friend class TableStore;
  ReadonlyTable() = default;
  // `bytes` stay valid while `storage` lives (a file mapping, or the string).
  static TableResult<ReadonlyTablePtr> parse_stored(std::shared_ptr<const void> storage, std::string_view bytes,
                                                    std::string name, size_t key_size, ReadonlyTablePtr parent);
  std::string_view segment_key(size_t pos) const;
  std::string_view segment_value_by_pos(size_t pos) const;

  std::string name_;
  std::shared_ptr<const void> storage_;
  std::string_view bytes_;
  size_t index_start_ = 0;
  size_t values_start_ = 0;
  size_t key_size_ = 0;
  size_t num_entries_ = 0;
  size_t total_entries_ = 0;
  ReadonlyTablePtr parent_;
};

// A segment being built: new entries on top of an optional parent.
class MutableTable {
 public:
  static MutableTable new_root(size_t key_size) { return MutableTable(key_size, nullptr); }
  static MutableTable new_on_parent(ReadonlyTablePtr parent);

  size_t key_size() const { return key_size_; }
  const ReadonlyTablePtr& parent() const { return parent_; }
  const std::map<std::string, std::string, std::less<>>& entries() const { return entries_; }
  size_t segment_num_entries() const { return entries_.size(); }

  // Inserts or replaces; a key of another length stops the process.
  void add_entry(std::string key, std::string value);
  // New entries first, then the parent chain.
  std::optional<std::string_view> get_value(std::string_view key) const;
  // Adds the entries of the other head's segments that this table's parent
  // chain lacks, oldest first.
  void merge_in(const ReadonlyTablePtr& other);

  // The segment bytes of this table's own entries over its parent.
  std::string serialize() const;

 private:
  MutableTable(size_t key_size, ReadonlyTablePtr parent) : key_size_(key_size), parent_(std::move(parent)) {}

  size_t key_size_;
  ReadonlyTablePtr parent_;
  std::map<std::string, std::string, std::less<>> entries_;
};

// The store over one directory. Opening touches no file. Loaded segments are
// cached for the store's lifetime behind a readers-writer lock.
class TableStore {
 public:
  TableStore(std::filesystem::path dir, size_t key_size) : dir_(std::move(dir)), key_size_(key_size) {}
  TableStore(const TableStore&) = delete;
  TableStore& operator=(const TableStore&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  size_t key_size() const { return key_size_; }

  // The segment and its ancestors, from the cache or the directory (loaded
  // iteratively; a chain that comes back to a segment is damage).
  TableResult<ReadonlyTablePtr> load_table(std::string_view name) const;
  // Every head named in heads/, in listing order. Names that are not 128
  // lower-case hex digits are kLoadHeads.
  TableResult<std::vector<ReadonlyTablePtr>> get_head_tables() const;
  // The single head: none saves an empty root, several are merged under the
  // lock, which is released at once.
  TableResult<ReadonlyTablePtr> get_head() const;
  // Takes the lock file (blocking), then the single head as get_head makes
  // it; the caller keeps the lock while it writes a new head.
  TableResult<std::pair<ReadonlyTablePtr, lock::FileLock>> get_head_locked() const;
  // Writes the table's segment (squashing small ancestors into it), records
  // it as a head and removes the starting parent's head. A table without new
  // entries on a parent gives the parent and writes nothing.
  TableResult<ReadonlyTablePtr> save_table(MutableTable table) const;
  // Deletes the head file of the table; failures are ignored.
  void remove_head(const ReadonlyTable& table) const;

  // The names of every table loaded so far, read under the cache's lock.
  template <typename F>
  void with_cached_names(F&& visit) const {
    std::shared_lock lock(cache_mutex_);
    for (const auto& entry : cache_) visit(entry.first);
  }

 private:
  ReadonlyTablePtr cached(std::string_view name) const;
  ReadonlyTablePtr insert(ReadonlyTablePtr table) const;

  std::filesystem::path dir_;
  size_t key_size_;
  mutable std::shared_mutex cache_mutex_;
  mutable std::unordered_map<std::string, ReadonlyTablePtr> cache_;
};

// Whether `name` is 128 lower-case hex digits (a segment name).
bool is_segment_name(std::string_view name);

}  // namespace vz_lib::table_store
