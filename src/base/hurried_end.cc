/*
 * Restores guarded terminals first, then clears the drawn line, as the header requires.
 */
#include "base/hurried_end.h"

#include "base/drawn_line.h"
#include "base/terminal_restore.h"

namespace ombrel_cli {

extern "C" void omb_prepare_hurried_end() noexcept {
  restore_guarded_terminals();
  clear_drawn_line();
}

}  // namespace ombrel_cli
