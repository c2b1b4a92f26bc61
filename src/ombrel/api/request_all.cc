#include "ombrel/api/request_all.h"

#include <future>
#include <system_error>

#include <nlohmann/json.hpp>

namespace ombrel_cli::ombrel::api {

std::vector<CliResult<nlohmann::json>> request_all(const OmbrelApiClient& client, std::span<const ApiRequest> requests) {
  std::vector<CliResult<nlohmann::json>> outcomes;
  if (requests.empty()) return outcomes;
  std::vector<std::future<CliResult<nlohmann::json>>> others;
  others.reserve(requests.size() - 1);
  for (const ApiRequest& request : requests.subspan(1)) {
    const auto send = [&client, &request] { return client.request_json(request); };
    try {
      others.push_back(std::async(std::launch::async, send));
    } catch (const std::system_error&) {
      others.push_back(std::async(std::launch::deferred, send));
    }
  }
  outcomes.reserve(requests.size());
  outcomes.push_back(client.request_json(requests.front()));
  for (auto& other : others) outcomes.push_back(other.get());
  return outcomes;
}

}  // namespace ombrel_cli::ombrel::api
