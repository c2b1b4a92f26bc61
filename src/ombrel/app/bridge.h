// The bridge to the Ombrel desktop app on this machine: one Unix-domain
// stream connection per request, one JSON object on one line each way.
//
//   auto reply = send({{"cmd", "session_prs"}, {"sessionId", id}, {"prs", refs}, {"detach", false}});
//
// The request goes out compact, members in byte order of their names, with
// the protocol version added:
//   {"cmd":"session_prs","detach":false,"prs":[],"sessionId":"s1","v":6}\n
// and the reply is the first line the app writes (or all it writes before
// closing, when no line feed comes).
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "error.h"

namespace ombrel_cli::ombrel::app {

// The protocol version every request carries as "v".
inline constexpr int kProtocolVersion = 6;
// How long one exchange (connect, write, read) may take.
inline constexpr std::chrono::milliseconds kExchangeTimeout{3000};
// Where the socket is when set (and UTF-8 and not empty).
inline constexpr const char* kEndpointEnv = "OMBREL_DESKTOP_ENDPOINT";
// The session a command inside the app runs in.
inline constexpr const char* kSessionEnv = "OMBREL_SESSION_ID";
// The cause text of an exchange that ran out of time.
inline constexpr std::string_view kNoAnswerInTime = "no answer in time";

// The app's socket: $OMBREL_DESKTOP_ENDPOINT when set, UTF-8 and not empty
// (used as it is, a relative path counting from the current directory), else
// .ombrel/ombrel.sock under the home directory (bytes of the home path that
// are not UTF-8 read as U+FFFD); none without a home directory. Worked out
// afresh on every call.
std::optional<std::string> endpoint();

// The session to act on: `session` (the --session value, which already falls
// back to OMBREL_SESSION_ID) as typed, when it holds a character that is not
// white space. Else CommandError "no session to act on: run this inside a
// Ombrel session, or pass --session (it reads OMBREL_SESSION_ID)".
CliResult<std::string> session_id(const std::optional<std::string>& session);

// One exchange with the socket at `path` under `timeout`: connect, write
// `line` whole, read until the first line feed (kept) or the end of the
// stream. The line as text, or the cause of the failure: the system's error
// ("Connection refused (os error 111)"), "failed to write whole buffer",
// "stream did not contain valid UTF-8", or kNoAnswerInTime. A peer that has
// gone away gives the broken-pipe error; it never raises SIGPIPE.
std::expected<std::string, std::string> exchange(const std::string& path, std::string_view line,
                                                 std::chrono::milliseconds timeout = kExchangeTimeout);

// The reply in `line`: the one JSON value it holds between white space.
// CommandError "the Ombrel app gave no answer" when it holds none (an empty
// line included); for an object whose "status" is exactly "error", its
// "message" when that is a string (empty or not), else "the Ombrel app
// refused the request". Any other value is the reply, whatever its kind.
CliResult<nlohmann::json> read_reply(std::string_view line);

// Sends `request` (an object) with "v" set to kProtocolVersion and gives the
// app's reply (read_reply). CommandError "could not find the Ombrel app's
// socket" when there is no endpoint; "could not reach the Ombrel app at
// {path} ({cause}); is it running?" when the exchange fails (cause as for
// exchange); then the errors of read_reply.
CliResult<nlohmann::json> send(nlohmann::json request);
// send() to an explicit socket path under an explicit time limit.
CliResult<nlohmann::json> send_to(const std::string& path, nlohmann::json request,
                                  std::chrono::milliseconds timeout = kExchangeTimeout);

}  // namespace ombrel_cli::ombrel::app
