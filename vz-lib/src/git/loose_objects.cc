/*
 * Computes git object ids with the digest library and stores objects as loose files without
 * starting a child process. object_id digests the header "<type> <size>\0" followed by the data.
 * write_loose_object uses that id to name the file and returns early when the file is already
 * there. Otherwise it compresses header and data into one zlib stream, writes the stream to a
 * temporary file in the two-digit fan-out directory, makes the file read-only and renames it into
 * place.
 */
#include "git/loose_objects.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <fmt/format.h>

#include <cerrno>
#include <memory>

#include "util/last_error.h"
#include "vz_lib/file_util.h"
#include "util/hex_util.h"

namespace vz_lib::git_backend {
namespace {

// For a five-byte blob this gives "blob 5" and a NUL; the size is the decimal byte count of data.
std::string object_header(ObjectType type, std::string_view data) {
  return fmt::format("{} {}", object_type_name(type), data.size()) + '\0';
}

// The digest library's context, freed when dropped.
struct FreeDigestContext {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, FreeDigestContext>;

// "cannot hash an object: {why}", `why` one of object_id's fixed texts.
RepoError hash_error(std::string_view why) { return RepoError{fmt::format("cannot hash an object: {}", why)}; }

RepoError io_error(std::string_view what, const std::filesystem::path& path, std::error_code ec) {
  return RepoError{fmt::format("cannot {} {}: {}", what, path.string(), ec.message())};
}

// The header and data as one zlib stream, at git's level for loose objects.
std::expected<std::string, std::string> deflate_object(std::string_view header, std::string_view data) {
  z_stream z{};
  if (deflateInit(&z, Z_BEST_SPEED) != Z_OK) return std::unexpected("cannot start compression");
  // Sized at deflateBound plus slack so that the whole stream fits in one buffer and Z_FINISH can
  // end it in one call; otherwise rc is not Z_STREAM_END and compression fails.
  std::string out(deflateBound(&z, header.size() + data.size()) + 64, '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(header.data()));
  z.avail_in = static_cast<uInt>(header.size());
  int rc = deflate(&z, Z_NO_FLUSH);
  // Fed in pieces no larger than zlib's counters hold.
  while (rc == Z_OK && !data.empty()) {
    // avail_in is a uInt, so at most 1 GiB goes in per call; 3 GiB of data is fed as three pieces.
    const size_t piece = std::min<size_t>(data.size(), 1u << 30);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(piece);
    rc = deflate(&z, Z_NO_FLUSH);
    // Only the bytes deflate consumed are dropped; whatever is left in avail_in is fed again on
    // the next pass.
    data.remove_prefix(piece - z.avail_in);
  }
  if (rc == Z_OK) rc = deflate(&z, Z_FINISH);
  // total_out is read before deflateEnd releases the stream, and trims the buffer to the bytes
  // actually written.
  const size_t written = z.total_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::unexpected("compression failed");
  out.resize(written);
  return out;
}

}  // namespace

RepoResult<std::string> object_id(HashKind kind, ObjectType type, std::string_view data) {
  const std::string header = object_header(type, data);
  const DigestContext ctx(EVP_MD_CTX_new());
  if (!ctx) return std::unexpected(hash_error("cannot make a digest context"));
  // Any kind other than kSha1 uses SHA-256; the digest comes back raw, 20 bytes for SHA-1 and 32
  // for SHA-256.
  const bool sha1 = kind == HashKind::kSha1;
  if (EVP_DigestInit_ex(ctx.get(), sha1 ? EVP_sha1() : EVP_sha256(), nullptr) != 1) {
    return std::unexpected(hash_error(sha1 ? "cannot start a SHA-1 digest" : "cannot start a SHA-256 digest"));
  }
  if (EVP_DigestUpdate(ctx.get(), header.data(), header.size()) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1) {
    return std::unexpected(hash_error("cannot digest the object's bytes"));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return std::unexpected(hash_error("cannot finish the digest"));
  return std::string(reinterpret_cast<const char*>(digest), length);
}

RepoResult<std::string> write_loose_object(const std::filesystem::path& objects_dir, HashKind kind,
                                           ObjectType type, std::string_view data) {
  auto id = object_id(kind, type, data);
  if (!id) return id;
  const std::string hex = hex_util::encode_hex(std::span(reinterpret_cast<const uint8_t*>(id->data()), id->size()));
  const std::filesystem::path dir = objects_dir / hex.substr(0, 2);
  const std::filesystem::path target = dir / hex.substr(2);
  // Setting both file times to now also tests for the file: success means the object is already
  // stored and is not rewritten, and any failure, such as a missing file, falls through to writing
  // it.
  if (::utimensat(AT_FDCWD, target.c_str(), nullptr, 0) == 0) return id;
  const std::string header = object_header(type, data);
  auto compressed = deflate_object(header, data);
  if (!compressed) return std::unexpected(RepoError{fmt::format("cannot write object {}: {}", hex, compressed.error())});
  // EEXIST is accepted because the fan-out directory may already exist or may be made by another
  // writer at the same moment.
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(io_error("create", dir, last_error()));
  auto temp = file_util::TempFile::create_in(dir);
  if (!temp) return std::unexpected(io_error("create a file in", dir, temp.error()));
  if (auto w = temp->file().write_all(*compressed); !w) return std::unexpected(io_error("write", temp->path(), w.error()));
  // Made read-only before the rename, so the file never appears under its object name with write
  // permission.
  if (::fchmod(temp->fd(), 0444) != 0) return std::unexpected(io_error("set the mode of", temp->path(), last_error()));
  const std::filesystem::path temp_path = temp->path();
  // rename replaces any file of that name in one step, so a reader sees either no object or a
  // complete one.
  if (::rename(temp_path.c_str(), target.c_str()) != 0) return std::unexpected(io_error("rename", temp_path, last_error()));
  // Reached only after the rename; each earlier return drops the temporary without keeping it.
  std::move(*temp).keep();
  return id;
}

}  // namespace vz_lib::git_backend
