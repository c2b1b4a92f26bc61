/*
 * Joins a store error's message with the message of each cause down the chain, every one after ":
 * ".
 */
#include "vcs/vz_store_error.h"

namespace ombrel_cli {

std::string store_error_text(const vz_lib::backend::BackendError& error) {
  std::string text = error.message();
  for (vz_lib::ErrorPtr cause = error.cause(); cause != nullptr; cause = cause->source()) {
    text += ": " + cause->message();
  }
  return text;
}

}  // namespace ombrel_cli
