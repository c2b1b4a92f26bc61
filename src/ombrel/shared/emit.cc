/*
 * Prints command results after rewriting pull-request links. emit rewrites the built value and
 * then picks the JSON or human printer. emit_json_text hands kPullUrlRewrite to the text printer
 * instead.
 */
#include "ombrel/shared/emit.h"

#include <nlohmann/json.hpp>

#include "ombrel/shared/json_lookup.h"
#include "output/human_output.h"
#include "output/json_output.h"

namespace ombrel_cli {

CliResult<> emit(nlohmann::json value, bool json) {
  ombrel::canonicalize_pull_urls(value);
  return json ? print_json(value) : print_human_with_root_title(value);
}

CliResult<> emit_json_text(std::string_view text) { return print_json_text(text, &ombrel::kPullUrlRewrite); }

}  // namespace ombrel_cli
