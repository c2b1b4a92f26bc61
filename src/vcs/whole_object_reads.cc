#include "vcs/whole_object_reads.h"

#include <git2.h>
#include <git2/sys/odb_backend.h>
#include <git2/sys/repository.h>

namespace ombrel_cli {

namespace {

// One store of the repository's database as the stand-in offers it: every
// call it has but header reads, handed to the store itself. The store stays
// the repository database's; only this record is the stand-in's.
struct ForwardingStore {
  git_odb_backend base;  // first, so that libgit2's pointer to it is one to the record
  git_odb_backend* store;
};

git_odb_backend* store_of(git_odb_backend* backend) {
  return reinterpret_cast<ForwardingStore*>(backend)->store;
}

int forward_read(void** data, size_t* size, git_object_t* type, git_odb_backend* backend,
                 const git_oid* id) {
  git_odb_backend* store = store_of(backend);
  return store->read(data, size, type, store, id);
}

int forward_read_prefix(git_oid* found, void** data, size_t* size, git_object_t* type,
                        git_odb_backend* backend, const git_oid* prefix, size_t length) {
  git_odb_backend* store = store_of(backend);
  return store->read_prefix(found, data, size, type, store, prefix, length);
}

int forward_exists(git_odb_backend* backend, const git_oid* id) {
  git_odb_backend* store = store_of(backend);
  return store->exists(store, id);
}

int forward_exists_prefix(git_oid* found, git_odb_backend* backend, const git_oid* prefix, size_t length) {
  git_odb_backend* store = store_of(backend);
  return store->exists_prefix(found, store, prefix, length);
}

int forward_refresh(git_odb_backend* backend) {
  git_odb_backend* store = store_of(backend);
  return store->refresh(store);
}

int forward_foreach(git_odb_backend* backend, git_odb_foreach_cb visit, void* payload) {
  git_odb_backend* store = store_of(backend);
  return store->foreach(store, visit, payload);
}

void free_forwarding(git_odb_backend* backend) { delete reinterpret_cast<ForwardingStore*>(backend); }

// A database over the stores of `own`, in the same order, without header
// reads; null when one cannot be made.
git_odb* header_free_database(git_odb* own) {
  git_odb* made = nullptr;
  if (git_odb_new(&made) < 0) return nullptr;
  const size_t count = git_odb_num_backends(own);
  for (size_t i = 0; i < count; ++i) {
    git_odb_backend* store = nullptr;
    if (git_odb_get_backend(&store, own, i) < 0 || store->read == nullptr) {
      git_odb_free(made);
      return nullptr;
    }
    auto* forwarding = new ForwardingStore{};
    forwarding->base.version = GIT_ODB_BACKEND_VERSION;
    forwarding->store = store;
    forwarding->base.read = forward_read;
    if (store->read_prefix != nullptr) forwarding->base.read_prefix = forward_read_prefix;
    if (store->exists != nullptr) forwarding->base.exists = forward_exists;
    if (store->exists_prefix != nullptr) forwarding->base.exists_prefix = forward_exists_prefix;
    if (store->refresh != nullptr) forwarding->base.refresh = forward_refresh;
    if (store->foreach != nullptr) forwarding->base.foreach = forward_foreach;
    forwarding->base.free = free_forwarding;
    // Falling priorities keep the stores in the order the repository's
    // database asks them.
    if (git_odb_add_backend(made, &forwarding->base, static_cast<int>(count - i)) < 0) {
      delete forwarding;
      git_odb_free(made);
      return nullptr;
    }
  }
  return made;
}

}  // namespace

WholeObjectReads::WholeObjectReads(git_repository* repo) : repo_(repo) {
  if (git_repository_odb(&own_, repo_) < 0) {
    own_ = nullptr;
    return;
  }
  stand_in_ = header_free_database(own_);
  if (stand_in_ == nullptr || git_repository_set_odb(repo_, stand_in_) < 0) {
    if (stand_in_ != nullptr) git_odb_free(stand_in_);
    stand_in_ = nullptr;
    git_odb_free(own_);
    own_ = nullptr;
  }
}

WholeObjectReads::~WholeObjectReads() {
  if (stand_in_ == nullptr) return;
  // The stand-in's records go with it; the stores they point to stay with
  // the repository's database, held until it is back.
  git_repository_set_odb(repo_, own_);
  git_odb_free(stand_in_);
  git_odb_free(own_);
}

}  // namespace ombrel_cli
