/*
 * Sends the requests of one client together: each request after the first goes to std::async, the
 * first runs on the calling thread, and the futures are then collected in index order so outcomes
 * line up with requests.
 */
#include "ombrel/api/request_all.h"

#include <future>
#include <system_error>

#include <nlohmann/json.hpp>

namespace ombrel_cli::ombrel::api {

std::vector<CliResult<nlohmann::json>> request_all(const OmbrelApiClient& client, std::span<const ApiRequest> requests,
                                                   std::span<const JsonKeep* const> keeps) {
  std::vector<CliResult<nlohmann::json>> outcomes;
  if (requests.empty()) return outcomes;
  // keeps may be shorter than requests; a missing entry reads as null.
  const auto keep_of = [keeps](size_t i) { return i < keeps.size() ? keeps[i] : nullptr; };
  std::vector<std::future<CliResult<nlohmann::json>>> others;
  others.reserve(requests.size() - 1);
  for (size_t i = 1; i < requests.size(); ++i) {
    const auto send = [&client, &request = requests[i], keep = keep_of(i)] { return client.request_json(request, keep); };
    try {
      others.push_back(std::async(std::launch::async, send));
    } catch (const std::system_error&) {
      others.push_back(std::async(std::launch::deferred, send));
    }
  }
  outcomes.reserve(requests.size());
  outcomes.push_back(client.request_json(requests.front(), keep_of(0)));
  for (auto& other : others) outcomes.push_back(other.get());
  return outcomes;
}

}  // namespace ombrel_cli::ombrel::api
