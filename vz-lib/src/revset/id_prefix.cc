// The disambiguation indexes and their lookups.
#include <algorithm>
#include <cstring>

#include "util/invariant.h"
#include "vz_lib/error_value.h"
#include "vz_lib/id_prefix.h"
#include "vz_lib/revset_resolve.h"

namespace vz_lib::id_prefix {

namespace {

// Selects the change ID (second) or the commit ID (first) of a pair, matching the index being
// built or searched.
template <bool Change>
const auto& id_of(const std::pair<CommitId, ChangeId>& pair) {
  if constexpr (Change) {
    return pair.second;
  } else {
    return pair.first;
  }
}

// The sort key is the first four bytes of an id; an id shorter than four bytes is a broken
// invariant.
std::array<uint8_t, 4> key_of(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4) invariant_failed("key too short");
  return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

// Compares the first `n` (at most 4) bytes of the key with `prefix`.
int compare_key(const std::array<uint8_t, 4>& key, std::span<const uint8_t> prefix) {
  // A prefix shorter than four bytes compares only its own bytes, so every key starting with it
  // compares equal.
  const size_t n = std::min<size_t>(prefix.size(), 4);
  return std::memcmp(key.data(), prefix.data(), n);
}

}  // namespace

template <bool Change>
IdIndex IdIndex::build(const CommitChangeIds& pairs) {
  // Each entry holds a 4-byte key and the position of its pair, so the full id is read from pairs
  // during lookup.
  std::vector<Entry> entries;
  entries.reserve(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    entries.push_back({key_of(id_of<Change>(pairs[i]).as_bytes()), static_cast<uint32_t>(i)});
  }
  // Sorting uses the key alone, so ids sharing their first four bytes sit next to each other in no
  // set order.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  return IdIndex(std::move(entries));
}

template <bool Change>
auto IdIndex::resolve_prefix(const CommitChangeIds& pairs, const HexPrefix& prefix) const
    -> PrefixResolution<std::conditional_t<Change, ChangeId, CommitId>> {
  using Id = std::conditional_t<Change, ChangeId, CommitId>;
  const std::vector<uint8_t>& bytes = prefix.prefix_bytes();
  // An empty prefix is reported as ambiguous, never as a match.
  if (bytes.empty()) return PrefixResolution<Id>::ambiguous_match();
  // With an odd prefix the last byte's low half is zero, so keys that match
  // compare at least as large; the walk checks each id fully.
  auto it = std::partition_point(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return compare_key(e.key, bytes) < 0; });
  // A prefix of four bytes or fewer fits inside the key, so matching entries are contiguous and
  // the first miss ends the walk. A longer prefix first needs an equal key; within that run, ids
  // that fail the full match are skipped.
  const bool short_prefix = bytes.size() <= 4;
  const Id* first = nullptr;
  for (; it != entries_.end(); ++it) {
    const Id& id = id_of<Change>(pairs[it->pos]);
    const bool matches = prefix.matches(id);
    if (short_prefix) {
      if (!matches) break;
    } else {
      if (compare_key(it->key, bytes) != 0) break;
      if (!matches) continue;
    }
    // The same id found more than once counts once; this happens when two commits share a change
    // ID. Two different ids make the result ambiguous.
    if (!first) {
      first = &id;
    } else if (*first != id) {
      return PrefixResolution<Id>::ambiguous_match();
    }
  }
  if (!first) return PrefixResolution<Id>::no_match();
  return PrefixResolution<Id>::single_match(*first);
}

template IdIndex IdIndex::build<false>(const CommitChangeIds&);
template IdIndex IdIndex::build<true>(const CommitChangeIds&);
template auto IdIndex::resolve_prefix<false>(const CommitChangeIds&, const HexPrefix&) const
    -> PrefixResolution<CommitId>;
template auto IdIndex::resolve_prefix<true>(const CommitChangeIds&, const HexPrefix&) const
    -> PrefixResolution<ChangeId>;

std::string IdPrefixIndexLoadError::message() const {
  return kind == Kind::kResolution ? "Failed to resolve short-prefixes disambiguation revset"
                                   : "Failed to evaluate short-prefixes disambiguation revset";
}

std::string IdPrefixIndexLoadError::debug_string() const {
  return std::string(kind == Kind::kResolution ? "Resolution(" : "Evaluation(") + (error ? error->message() : "") +
         ")";
}

std::expected<const Indexes*, IdPrefixIndexLoadError> DisambiguationData::indexes(const repo::Repo& repo) {
  // The indexes are built on the first call and cached by get_or_try_init; build's error becomes
  // this call's error.
  return indexes_.get_or_try_init<IdPrefixIndexLoadError>([&] { return build(repo); });
}

std::expected<Indexes, IdPrefixIndexLoadError> DisambiguationData::build(const repo::Repo& repo) const {
  const revset::SymbolResolver resolver(repo, extensions_->symbol_resolvers);
  auto resolved = revset::resolve_user_expression(*expression_, repo, resolver);
  if (!resolved) {
    return std::unexpected(
        IdPrefixIndexLoadError{IdPrefixIndexLoadError::Kind::kResolution, to_error_ptr(std::move(resolved.error()))});
  }
  const auto evaluation_error = [](revset::RevsetEvaluationError e) {
    return IdPrefixIndexLoadError{IdPrefixIndexLoadError::Kind::kEvaluation, to_error_ptr(std::move(e))};
  };
  auto revset = revset::evaluate(std::move(*resolved), repo);
  if (!revset) return std::unexpected(evaluation_error(std::move(revset.error())));
  auto pairs = (*revset)->collect_commit_change_ids();
  if (!pairs) return std::unexpected(evaluation_error(std::move(pairs.error())));
  // Both indexes store positions into the same pairs vector, which is kept beside them in Indexes.
  IdIndex commits = IdIndex::build<false>(*pairs);
  IdIndex changes = IdIndex::build<true>(*pairs);
  return Indexes{std::move(*pairs), std::move(commits), std::move(changes)};
}

}  // namespace vz_lib::id_prefix
