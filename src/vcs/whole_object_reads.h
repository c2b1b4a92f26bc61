// A git repository that reads its objects whole where libgit2 would read
// an object's header first.
#pragma once

struct git_odb;
struct git_repository;

namespace ombrel_cli {

// While it lives, `repo` reads its objects through a database of its own
// that hands every read to the repository's own stores, in their order, but
// reads no headers: libgit2 then reads an object whole where it asked for
// its type and size, and keeps it. A patch asks for each blob's size before
// it reads the blob; on a packed delta that walked the delta chain and
// inflated the delta's start, work thrown away when the blob was read whole
// right after (a tenth of a large range diff). The repository's own
// database is back when it ends. Where the stand-in cannot be set up, the
// repository reads as before.
class WholeObjectReads {
 public:
  explicit WholeObjectReads(git_repository* repo);
  ~WholeObjectReads();
  WholeObjectReads(const WholeObjectReads&) = delete;
  WholeObjectReads& operator=(const WholeObjectReads&) = delete;

 private:
  git_repository* repo_;
  git_odb* own_ = nullptr;       // the repository's database, while the stand-in serves
  git_odb* stand_in_ = nullptr;
};

}  // namespace ombrel_cli
