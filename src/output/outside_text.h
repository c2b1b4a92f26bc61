// Text that came from outside omb (a model's answer, a server's names and
// messages, a repository's paths) on its way to a standard stream: on a
// terminal its control characters are shown, not obeyed (visible_controls),
// so the text cannot clear the screen, move the cursor, retitle the
// terminal or write to the clipboard; a pipe or a file gets it byte for
// byte. Every such text passes here before it is written, whoever writes it.
#pragma once

#include <string>
#include <string_view>

namespace ombrel_cli {

// `text` as it may be written to `fd`: visible_controls(text) when `fd` is
// a terminal, `text` unchanged otherwise.
std::string outside_text_for(int fd, std::string_view text);

}  // namespace ombrel_cli
