/*
 * Sends one request and prints its answer, and builds the raw api command's request from its
 * arguments. run_api sets up the client and request, then hands off to run_request. run_request
 * keeps only the checked text for JSON output and parses a value for the human view.
 */
#include "ombrel/shared/run_request.h"

#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "ombrel/api/request_input.h"
#include "ombrel/shared/emit.h"

namespace ombrel_cli::ombrel {

CliResult<> run_request(const api::OmbrelApiClient& client, api::ApiRequest request, bool json) {
  if (json) {
    // Only checked, then printed from its text: the value of a large answer
    // would take several times the text's memory.
    std::string text;
    // The callback checks the answer with read_json_outline before keeping it. A returned
    // JsonError makes request_read fail, so malformed text is never printed.
    auto read = client.request_read(request, [&text](std::string answer) -> std::optional<JsonError> {
      if (auto checked = read_json_outline(answer, 0); !checked) return std::move(checked.error());
      text = std::move(answer);
      return std::nullopt;
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return emit_json_text(text);
  }
  auto answer = client.request_json(request);
  if (!answer) return std::unexpected(answer.error());
  // This path is reached only with json false, so emit gets the human view.
  return emit(std::move(*answer), json);
}

CliResult<> run_api(const ApiArgs& args) {
  auto client = api::OmbrelApiClient::from_env_and_config();
  if (!client) return std::unexpected(client.error());

  api::ApiRequest request;
  request.path = args.path;
  request.method = args.method;
  // A body from --input takes the place of the -f/-F fields entirely.
  if (args.input) {
    auto body = api::read_json_input(*args.input);
    if (!body) return std::unexpected(body.error());
    request.body = std::move(*body);
  } else {
    auto body = api::fields_to_body(args.fields, args.raw_fields);
    if (!body) return std::unexpected(body.error());
    request.body = std::move(*body);
  }
  // Pairs are added in the order typed. The first malformed pair ends the command before anything
  // is sent.
  for (const std::string& item : args.query) {
    auto pair = api::parse_key_value(item);
    if (!pair) return std::unexpected(pair.error());
    request = std::move(request).with_query(pair->first, pair->second);
  }
  return run_request(*client, std::move(request), args.json);
}

}  // namespace ombrel_cli::ombrel
