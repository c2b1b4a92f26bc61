// An agent CLI's event stream, line by line as the stdout capture reads it,
// for the agent CLI chosen by the first byte: transcript entries and totals,
// never a crash.
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "command/agent/render/renderer.h"
#include "command/agent/render/text.h"
#include "fuzz_input.h"

using namespace ombrel_cli;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // No session log to wait for.
  setenv("CODEX_HOME", "/nonexistent/omb-fuzz", 1);
  const AgentProviderType provider = kAgentProviderTypes[data[0] % 3];
  agent::AgentEventRenderer renderer(provider, "query", "/work", std::nullopt, std::nullopt);
  std::string_view rest = fuzz::as_text(data + 1, size - 1);
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl == std::string_view::npos ? rest.size() : nl + 1);
    rest.remove_prefix(line.size());
    nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    agent::RenderedOutput out =
        event.is_discarded() ? agent::diagnostic(agent::lossy_text(line)) : renderer.render(event);
    for (const auto& entry : out.terminal) (void)agent::strip_ansi(entry);
  }
  (void)renderer.summary();
  return 0;
}
