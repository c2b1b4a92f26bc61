// The engine's built-in store loaders.
#pragma once

#include "vz_lib/store_factories.h"

namespace vz_lib::default_backend_factories {

// "Simple" (the native store over the directory, which it does not touch)
// and "git" (the git object store, whose load error it reports unchanged) in
// the commit-backend table, "default" in the submodule table (a
// DefaultSubmoduleStore holding the directory), and "simple_op_store" and
// "simple_op_heads_store" in the operation-log tables (the file-based stores
// over the directory, which touch no file and cannot fail).
repo::StoreFactories default_backend_factories();

}  // namespace vz_lib::default_backend_factories
