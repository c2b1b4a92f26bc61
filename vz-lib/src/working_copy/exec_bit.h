// The executable bit in both directions under the working copy's policy:
// respected, the bit passes between disk and tree; ignored, a snapshot keeps
// the tree's bit and a checkout the bit last recorded for the file.
#pragma once

#include <optional>

#include "vz_lib/backend.h"
#include "vz_lib/conflicts.h"
#include "vz_lib/tree_value_merge.h"
#include "working_copy/file_states.h"

namespace vz_lib::local_working_copy {

struct ExecBit {
  bool value = false;

  // Snapshot: the bit to store. `current_tree_value` gives the path's value
  // in the tree and is called only when the policy ignores the disk.
  template <typename F>
  static ExecBit for_tree_value(bool on_disk, bool respect_exec_bit, F&& current_tree_value) {
    if (respect_exec_bit) return {on_disk};
    return {executable_in(current_tree_value())};
  }

  // Checkout: the bit to put on disk. `recorded_state` gives the path's
  // recorded file state and is called only when the policy ignores the tree.
  template <typename F>
  static ExecBit new_from_repo(bool in_repo, bool respect_exec_bit, F&& recorded_state) {
    if (respect_exec_bit) return {in_repo};
    const std::optional<FileState> state = recorded_state();
    return {state && state->file_type.kind == FileKind::kNormal && state->file_type.executable};
  }

  // The flag the value's file terms resolve to; false when a present term
  // is no file or the terms disagree.
  static bool executable_in(const backend::MergedTreeValue& value) {
    auto flags = backend::to_executable_merge(value);
    if (!flags) return false;
    return conflicts::resolve_file_executable(*flags).value_or(false);
  }
};

}  // namespace vz_lib::local_working_copy
