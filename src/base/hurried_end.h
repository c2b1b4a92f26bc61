// What every way out that ends the process at once does before its last
// line: memory run out, an exception nothing caught, a library that could
// not be loaded. The terminal goes back to the modes the user had
// (base/terminal_restore.h) and a spinner's line is cleared
// (base/drawn_line.h), so that the line written next starts on a clean line
// of a terminal in its ordinary modes.
#pragma once

namespace ombrel_cli {

// Restores every guarded terminal not restored yet, then clears the drawn
// line. From any thread; async-signal-safe: no heap, no lock, no buffered
// stream.
//
// C linkage, so that code below the client can reach it without including
// anything of it: the resolver of the libraries loaded on first use
// (cmake/lazy_library.py) holds a weak reference to this name and calls it,
// when the program has it, before it ends for want of a library.
extern "C" void omb_prepare_hurried_end() noexcept;

}  // namespace ombrel_cli
