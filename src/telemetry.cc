#include "telemetry.h"

#include "common/ascii_case.h"
#include "grammar/value_types.h"

namespace ombrel_cli::telemetry {

RuntimeLlmSlot RUNTIME_LLM;

const char* normalize_llm_provider(std::string_view id) {
  auto same = [&](std::string_view name) { return common::equals_ignoring_ascii_case(id, name); };
  for (const AskProviderType provider : kAskProviderTypes) {
    // The names are constants of the program, so their bytes live on.
    if (same(canonical_name(provider))) return canonical_name(provider).data();
  }
  if (same("claude")) return "anthropic";
  if (same("glm")) return "zai";
  return "other";
}

}  // namespace ombrel_cli::telemetry
