// Word erasing shared by the viewer's one-line text inputs.
#pragma once

#include <string>

namespace ombrel_cli {

// Deletes trailing white space and then the last run of one class of
// characters: punctuation (ASCII 0x21-0x2F, 0x3A-0x40, 0x5B-0x60,
// 0x7B-0x7E, the underscore included) or word characters (everything else
// that is not Unicode White_Space). "foo bar  " becomes "foo ",
// "path/to/file_name" becomes "path/to/file_".
void erase_word_backward(std::string& text);

}  // namespace ombrel_cli
