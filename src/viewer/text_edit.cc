/*
 * Erases a word by cutting the text at term::previous_word_start.
 */
#include "viewer/text_edit.h"

#include "term/text_edit.h"

namespace ombrel_cli {

void erase_word_backward(std::string& text) { text.resize(term::previous_word_start(text, text.size())); }

}  // namespace ombrel_cli
