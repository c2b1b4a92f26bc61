/*
 * Turns raw git commit bytes into engine commits, and engine signatures into git ones, in two
 * layers. commit_from_git_without_root_parent reads only the git text, taking the change id from a
 * change-id header or deriving it from the commit id. deserialize_extras later lays a stored
 * record over that result, and the record's change id takes precedence over the header's.
 * serialize_extras writes that record, and the two signature functions pair up so that an empty
 * name or e-mail survives a round trip through the placeholder.
 */
#include "git/commit_conversion.h"

#include "protos/git_store.pb.h"
#include "store/proto_util.h"
#include "util/text_util.h"
#include "util/hex_util.h"

namespace vz_lib::git_backend {
namespace {

using backend::BackendError;
using backend::CommitId;
using backend::TreeId;

constexpr size_t kChangeIdLength = 16;

// Mirrors the bit order of one byte, moving bit i to bit 7 - i: 0x14 (00010100) becomes 0x28
// (00101000).
uint8_t reverse_bits(uint8_t b) {
  uint8_t out = 0;
  for (int i = 0; i < 8; ++i) out |= static_cast<uint8_t>(((b >> i) & 1) << (7 - i));
  return out;
}

std::string from_git_text(std::string_view text) {
  // Only an exact match of the placeholder maps to an empty text; anything else, valid UTF-8 or
  // not, goes through the lossy decoding.
  if (text == kEmptyStringPlaceholder) return {};
  return to_lossy_utf8(text);
}

// The tree ids of a "vz:trees" value, or none when it breaks a rule.
std::optional<std::vector<TreeId>> parse_trees_header(std::string_view value, size_t id_len) {
  std::vector<TreeId> ids;
  size_t pos = 0;
  while (true) {
    // Pieces are cut at each single space; an empty piece from a leading, trailing or doubled
    // space cannot decode to a nonzero id_len bytes, so the whole header is rejected.
    const size_t space = value.find(' ', pos);
    const std::string_view piece = value.substr(pos, space == std::string_view::npos ? value.npos : space - pos);
    auto bytes = hex_util::decode_hex(piece);
    if (!bytes || bytes->size() != id_len) return std::nullopt;
    ids.emplace_back(std::move(*bytes));
    if (space == std::string_view::npos) break;
    pos = space + 1;
  }
  // A resolved tree is written without this header, so a single id is refused along with any even
  // count: 1, 2 and 4 ids fail, while 3 and 5 pass.
  if (ids.size() < 3 || ids.size() % 2 == 0) return std::nullopt;
  return ids;
}

std::optional<std::vector<std::string>> parse_labels(std::string_view value) {
  if (!is_valid_utf8(value)) return std::nullopt;
  std::vector<std::string> labels;
  size_t pos = 0;
  // Splits at each line feed; a final line feed adds no empty label because the loop ends once pos
  // reaches the size, while an inner blank line still yields an empty label.
  while (pos < value.size()) {
    const size_t nl = value.find('\n', pos);
    if (nl == std::string_view::npos) {
      labels.emplace_back(value.substr(pos));
      break;
    }
    labels.emplace_back(value.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return labels;
}

}  // namespace

backend::ChangeId change_id_from_commit_id(const CommitId& id) {
  const auto& bytes = id.as_bytes();
  std::vector<uint8_t> out;
  out.reserve(kChangeIdLength);
  // Takes bytes from the end backwards: for the 20-byte id 01 02 ... 14 the first output byte is
  // reverse_bits(0x14) = 0x28 and the last is reverse_bits(0x05) = 0xa0. An id shorter than 16
  // bytes yields a shorter change id.
  for (size_t i = 0; i < kChangeIdLength && i < bytes.size(); ++i) {
    out.push_back(reverse_bits(bytes[bytes.size() - 1 - i]));
  }
  return backend::ChangeId(std::move(out));
}

backend::BackendResult<backend::Commit> commit_from_git_without_root_parent(const CommitId& id, std::string_view raw,
                                                                            bool shallow) {
  auto fail = [&](std::string what) { return std::unexpected(BackendError::read_object(id, make_error(std::move(what)))); };
  const size_t id_len = id.size();
  auto parsed = git_format::parse_commit(raw, id_len * 2);
  if (!parsed) return fail(parsed.error());
  backend::Commit commit;

  commit.change_id = change_id_from_commit_id(id);
  // find gives the first change-id header; unless it decodes to exactly 16 bytes the derived id
  // stays, even if a later header would be valid.
  if (const auto* field = parsed->find("change-id")) {
    auto bytes = hex_util::decode_reverse_hex(field->value);
    if (bytes && bytes->size() == kChangeIdLength) commit.change_id = backend::ChangeId(std::move(*bytes));
  }

  if (!shallow) {
    for (const auto& f : parsed->fields) {
      if (f.name == "parent") commit.parents.push_back(*CommitId::try_from_hex(f.value));
    }
  }

  if (const auto* field = parsed->find("vz:conflict-labels")) {
    auto labels = parse_labels(field->value);
    std::optional<merge::Merge<std::string>> merged;
    if (labels) merged = merge::Merge<std::string>::try_from_vec(std::move(*labels));
    if (!merged) return fail("Invalid vz:conflict-labels header");
    commit.conflict_labels = std::move(*merged);
  }

  if (const auto* field = parsed->find("vz:trees")) {
    auto ids = parse_trees_header(field->value, id_len);
    if (!ids) return fail("Invalid vz:trees header");
    commit.root_tree = merge::Merge<TreeId>::from_vec(std::move(*ids));
  } else {
    // Without a vz:trees header, the first parsed field (the tree line) becomes the single
    // resolved tree.
    commit.root_tree = merge::Merge<TreeId>::resolved(*TreeId::try_from_hex(parsed->fields[0].value));
  }

  commit.description = to_lossy_utf8(parsed->message);

  for (auto [name, target] : {std::pair{"author", &commit.author}, std::pair{"committer", &commit.committer}}) {
    auto sig = git_format::parse_signature(parsed->find(name)->value);
    if (!sig) return fail(sig.error());
    *target = signature_from_git(*sig);
  }

  // Only a header named exactly gpgsig counts; the signed data is the raw object with that field's
  // whole span, from begin to end, cut out.
  if (const auto* field = parsed->find("gpgsig")) {
    backend::SecureSig sig;
    sig.sig = field->value;
    sig.data = std::string(raw.substr(0, field->begin));
    sig.data += raw.substr(field->end);
    commit.secure_sig = std::move(sig);
  }
  return commit;
}

std::expected<void, std::string> deserialize_extras(backend::Commit& commit, std::string_view bytes) {
  protos::git_store::Commit proto;
  if (auto ok = proto_util::parse_strict(proto, bytes); !ok) return std::unexpected(std::move(ok.error()));
  if (!proto.change_id().empty()) commit.change_id = backend::ChangeId::from_bytes(std::string_view(proto.change_id()));
  // Tree terms from the record replace only a resolved tree, so terms from a vz:trees header
  // always win; a record without the format flag or without tree ids leaves the tree unchanged.
  if (commit.root_tree.is_resolved() && proto.uses_tree_conflict_format() && !proto.root_tree().empty()) {
    std::vector<TreeId> ids;
    for (const auto& t : proto.root_tree()) ids.push_back(TreeId::from_bytes(std::string_view(t)));
    auto merged = merge::Merge<TreeId>::try_from_vec(std::move(ids));
    if (!merged) return std::unexpected("the record holds an even number of tree ids");
    commit.root_tree = std::move(*merged);
  }
  for (const auto& p : proto.predecessors()) commit.predecessors.push_back(CommitId::from_bytes(std::string_view(p)));
  return {};
}

std::string serialize_extras(const backend::Commit& commit) {
  protos::git_store::Commit proto;
  for (const auto& id : commit.predecessors) proto.add_predecessors(std::string(id.as_byte_view()));
  proto.set_change_id(std::string(commit.change_id.as_byte_view()));
  // The record never carries root tree ids, so applying a record written here keeps the commit's
  // own tree.
  proto.set_uses_tree_conflict_format(true);
  return proto_util::encode(proto);
}

backend::Signature signature_from_git(const git_format::GitSignature& signature) {
  backend::Signature out;
  out.name = from_git_text(signature.name);
  out.email = from_git_text(signature.email);
  // Seconds are multiplied by 1000 and the offset is floored to minutes: 5 s gives 5000 ms, and
  // -30 s gives -1 minute rather than 0.
  out.timestamp.timestamp.value = signature.seconds * 1000;
  out.timestamp.tz_offset = static_cast<int32_t>(git_format::floor_div(signature.offset_seconds, 60));
  return out;
}

git_format::GitSignature signature_to_git(const backend::Signature& signature) {
  git_format::GitSignature out;
  out.name = signature.name.empty() ? std::string(kEmptyStringPlaceholder) : signature.name;
  out.email = signature.email.empty() ? std::string(kEmptyStringPlaceholder) : signature.email;
  // Division floors here too, so -1 ms gives -1 s, and -90 minutes give -5400 s.
  out.seconds = git_format::floor_div(signature.timestamp.timestamp.value, 1000);
  out.offset_seconds = signature.timestamp.tz_offset * 60;
  return out;
}

}  // namespace vz_lib::git_backend
