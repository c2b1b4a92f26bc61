// Whether the reader of an output stream has gone.
//
// A pipe or socket whose reading end was closed (`omb … | head -c1`) makes
// every write fail with EPIPE. Printing into it is not a failure of the
// command: the reader simply wanted no more.
#pragma once

namespace ombrel_cli {

// True when writes to `fd` can no longer reach a reader: `errnum` is EPIPE
// and the descriptor reports its peer gone. A full disk, a file or a live pipe
// is never "closed".
bool reader_has_gone(int fd, int errnum);

}  // namespace ombrel_cli
