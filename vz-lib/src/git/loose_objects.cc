#include "git/loose_objects.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <fmt/format.h>

#include <cerrno>

#include "util/last_error.h"
#include "vz_lib/file_util.h"
#include "util/hex_util.h"

namespace vz_lib::git_backend {
namespace {

std::string object_header(ObjectType type, std::string_view data) {
  return fmt::format("{} {}", object_type_name(type), data.size()) + '\0';
}

RepoError io_error(std::string_view what, const std::filesystem::path& path, std::error_code ec) {
  return RepoError{fmt::format("cannot {} {}: {}", what, path.string(), ec.message())};
}

// The header and data as one zlib stream, at git's level for loose objects.
std::expected<std::string, std::string> deflate_object(std::string_view header, std::string_view data) {
  z_stream z{};
  if (deflateInit(&z, Z_BEST_SPEED) != Z_OK) return std::unexpected("cannot start compression");
  std::string out(deflateBound(&z, header.size() + data.size()) + 64, '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(header.data()));
  z.avail_in = static_cast<uInt>(header.size());
  int rc = deflate(&z, Z_NO_FLUSH);
  // Fed in pieces no larger than zlib's counters hold.
  while (rc == Z_OK && !data.empty()) {
    const size_t piece = std::min<size_t>(data.size(), 1u << 30);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(piece);
    rc = deflate(&z, Z_NO_FLUSH);
    data.remove_prefix(piece - z.avail_in);
  }
  if (rc == Z_OK) rc = deflate(&z, Z_FINISH);
  const size_t written = z.total_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::unexpected("compression failed");
  out.resize(written);
  return out;
}

}  // namespace

std::string object_id(HashKind kind, ObjectType type, std::string_view data) {
  const std::string header = object_header(type, data);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, kind == HashKind::kSha1 ? EVP_sha1() : EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx, header.data(), header.size());
  EVP_DigestUpdate(ctx, data.data(), data.size());
  EVP_DigestFinal_ex(ctx, digest, &length);
  EVP_MD_CTX_free(ctx);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

RepoResult<std::string> write_loose_object(const std::filesystem::path& objects_dir, HashKind kind,
                                           ObjectType type, std::string_view data) {
  std::string id = object_id(kind, type, data);
  const std::string hex = hex_util::encode_hex(std::span(reinterpret_cast<const uint8_t*>(id.data()), id.size()));
  const std::filesystem::path dir = objects_dir / hex.substr(0, 2);
  const std::filesystem::path target = dir / hex.substr(2);
  if (::utimensat(AT_FDCWD, target.c_str(), nullptr, 0) == 0) return id;
  const std::string header = object_header(type, data);
  auto compressed = deflate_object(header, data);
  if (!compressed) return std::unexpected(RepoError{fmt::format("cannot write object {}: {}", hex, compressed.error())});
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(io_error("create", dir, last_error()));
  auto temp = file_util::TempFile::create_in(dir);
  if (!temp) return std::unexpected(io_error("create a file in", dir, temp.error()));
  if (auto w = temp->file().write_all(*compressed); !w) return std::unexpected(io_error("write", temp->path(), w.error()));
  if (::fchmod(temp->fd(), 0444) != 0) return std::unexpected(io_error("set the mode of", temp->path(), last_error()));
  const std::filesystem::path temp_path = temp->path();
  if (::rename(temp_path.c_str(), target.c_str()) != 0) return std::unexpected(io_error("rename", temp_path, last_error()));
  std::move(*temp).keep();
  return id;
}

}  // namespace vz_lib::git_backend
