// The engine's built-in store loaders.
#pragma once

#include "vz_lib/store_factories.h"

namespace vz_lib::default_backend_factories {

// "Simple" in the commit-backend table (the native store over the
// directory, which it does not touch) and "default" in the submodule table
// (a DefaultSubmoduleStore holding the directory). None of them can fail.
repo::StoreFactories default_backend_factories();

}  // namespace vz_lib::default_backend_factories
