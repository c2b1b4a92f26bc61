/*
 * Picks the form by destination: control characters are shown visibly on a terminal, and the bytes
 * go unchanged anywhere else.
 */
#include "output/outside_text.h"

#include "display/display_text.h"
#include "output/terminal_query.h"

namespace ombrel_cli {

std::string outside_text_for(int fd, std::string_view text) {
  return is_terminal(fd) ? visible_controls(text) : std::string(text);
}

}  // namespace ombrel_cli
