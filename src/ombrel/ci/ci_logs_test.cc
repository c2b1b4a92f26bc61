#include "ombrel/ci/ci_logs.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ombrel/shared/json_for_test.h"

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

// "label=content" (">" marking standard error) per component.
std::vector<std::string> shown(const CiLogComponents& components) {
  std::vector<std::string> out;
  for (const CiLogComponent& c : components.list) {
    std::string line = c.to_stderr ? ">" : "";
    line += c.label + "=";
    line += c.content;
    out.push_back(line);
  }
  return out;
}

// The components of an answer's text as following reads them, which must be
// those of its value.
std::vector<std::string> shown_by_text(std::string text) {
  auto answer = CiLogsAnswer::read(text);
  EXPECT_TRUE(answer) << text;
  if (!answer) return {};
  CiLogComponents components = std::move(*answer).components();
  // A first poll decodes every text that is still escaped.
  PrintedCiLogs printed;
  ci_log_delta(components, printed);
  EXPECT_EQ(shown(components), shown(ci_log_components(json_of(text)))) << text;
  return shown(components);
}

std::vector<std::string> shown(const json& answer) {
  const std::vector<std::string> from_value = shown(ci_log_components(answer));
  EXPECT_EQ(shown_by_text(answer.dump()), from_value);
  return from_value;
}

using Shown = std::vector<std::string>;

TEST(CiLogComponents, OrdersActionLogsByFirstTimestampThenStreams) {
  EXPECT_EQ(shown(json_of(R"({
      "actionLogs": {"build": "2024-05-01T10:00:05Z build\n", "lint": "2024-05-01T10:00:01Z lint\n"},
      "stdout": "out", "stderr": "err"})")),
            (Shown{"action:lint=2024-05-01T10:00:01Z lint\n", "action:build=2024-05-01T10:00:05Z build\n",
                   "stdout=out", ">stderr=err"}));
  // Untimed logs come after timed ones, by name; offsets are applied; equal
  // instants go by name.
  EXPECT_EQ(shown(json_of(R"({"actionLogs": {
      "z": "no time here", "b": "also none",
      "late": "2024-05-01T09:00:00Z x", "early": "2024-05-01T10:00:00+02:00 x",
      "same2": "2024-05-01T12:00:00+01:00 s", "same1": "2024-05-01T11:00:00Z s",
      "skip": 5}})")),
            (Shown{"action:early=2024-05-01T10:00:00+02:00 x", "action:late=2024-05-01T09:00:00Z x",
                   "action:same1=2024-05-01T11:00:00Z s", "action:same2=2024-05-01T12:00:00+01:00 s",
                   "action:b=also none", "action:z=no time here"}));
}

TEST(CiLogComponents, FallsBackToTheFirstLogText) {
  EXPECT_EQ(shown(json_of(R"({"stdout": ""})")), (Shown{"stdout="}));
  EXPECT_EQ(shown(json_of(R"({"result": {"logs": "nested"}})")), (Shown{"logs=nested"}));
  EXPECT_EQ(shown(json_of(R"({"logs": "  ", "x": {"logs": " ", "text": "t"}})")), (Shown{"logs=t"}));
  EXPECT_EQ(shown(json_of(R"({"actionLogs": [], "stdout": 3})")), Shown{});
  EXPECT_EQ(shown(json_of(R"(["a", {"body": "b"}])")), (Shown{"logs=b"}));
  // The components survive a move of the list that holds the fallback.
  CiLogComponents moved = ci_log_components(json_of(R"({"text": "kept"})"));
  CiLogComponents other = std::move(moved);
  EXPECT_EQ(other.list.at(0).content, "kept");
}

// The texts following reads: escapes decoded in place, repeated keys
// resolved as the value resolves them, answers that are not objects.
TEST(CiLogsAnswer, GivesTheComponentsOfTheValue) {
  EXPECT_EQ(shown_by_text(R"({"stdout": "a\nb\u00e9\ud83d\ude00", "stderr": "plain",
      "actionLogs": {"x\u0041": "2024-05-01T10:00:05Z \"x\"", "y": "2024-05-01T10:00:01Z y\\"}})"),
            (Shown{"action:y=2024-05-01T10:00:01Z y\\", "action:xA=2024-05-01T10:00:05Z \"x\"",
                   "stdout=a\nb\xC3\xA9\xF0\x9F\x98\x80", ">stderr=plain"}));
  EXPECT_EQ(shown_by_text(R"({"stdout": "first", "actionLogs": {"a": "1", "a": 2, "b": 3, "b": "4"},
      "stdout": "second\n", "actionLogs": {"c": "5", "c": "6\t"}})"),
            (Shown{"action:c=6\t", "stdout=second\n"}));
  EXPECT_EQ(shown_by_text(R"({"stdout": "x", "stdout": null, "logs": "fallback\n"})"), (Shown{"logs=fallback\n"}));
  EXPECT_EQ(shown_by_text(R"([{"text": "in \"an\" array"}])"), (Shown{"logs=in \"an\" array"}));
  EXPECT_EQ(shown_by_text("null"), Shown{});
  EXPECT_EQ(shown_by_text(R"("just text")"), Shown{});
  const std::string long_log(100'000, 'z');
  EXPECT_EQ(shown_by_text("{\"stdout\": \"" + long_log + "\\n\"}"), (Shown{"stdout=" + long_log + "\n"}));
}

TEST(CiLogsAnswer, SaysDoneOnlyForTheBooleanTrue) {
  const struct {
    const char* text;
    bool done;
  } cases[] = {
      {R"({"done": true})", true},          {R"({"done": false, "done": true})", true},
      {R"({"done": true, "done": 1})", false}, {R"({"done": "true"})", false},
      {R"({"x": {"done": true}})", false},  {R"([{"done": true}])", false},
      {"null", false},
  };
  for (const auto& c : cases) {
    auto answer = CiLogsAnswer::read(c.text);
    ASSERT_TRUE(answer) << c.text;
    EXPECT_EQ(answer->done(), c.done) << c.text;
    EXPECT_EQ(answer->value(), json_of(c.text));
  }
}

TEST(CiLogsAnswer, RefusesWhatIsNotJsonAsTheReaderDoes) {
  for (const char* text : {"", "{\"stdout\": \"a\\x\"}", "{\"stdout\": \"a\"} x", "{\"done\": tru}"}) {
    const auto answer = CiLogsAnswer::read(text);
    ASSERT_FALSE(answer) << text;
    EXPECT_EQ(answer.error(), parse_json(text).error()) << text;
  }
}

TEST(CiLogsAnswer, HandsItsTextBackForTheNextAnswer) {
  std::string text = R"({"stdout": "abc\n", "pad": ")" + std::string(1000, 'p') + "\"}";
  const char* memory = text.data();
  auto answer = CiLogsAnswer::read(std::move(text));
  ASSERT_TRUE(answer);
  CiLogComponents components = std::move(*answer).components();
  ASSERT_EQ(components.list.size(), 1u);
  const std::string back = std::move(components).release_text();
  EXPECT_EQ(back.data(), memory);
  EXPECT_TRUE(components.list.empty());
  EXPECT_EQ(std::move(*CiLogsAnswer::read("{}")).release_text(), "{}");
}

TEST(FirstCiLogTimestamp, OnlyTheFirstLineWithContentDecides) {
  const struct {
    const char* text;
    std::optional<int64_t> seconds;
  } cases[] = {
      {"2024-01-02T03:04:05Z step", 1704164645},
      {"\r\n  \n\t2024-01-02T03:04:05Z step\r\n", 1704164645},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" "2024-01-02T03:04:05Z", 1704164645},
      {"2024-01-02t04:04:05.123456789123+01:00\tx", 1704164645},
      {"no time\n2024-01-02T03:04:05Z", std::nullopt},
      {"2024-01-02 03:04:05Z", std::nullopt},
      {"2024-01-02T03:04:05", std::nullopt},
      {"", std::nullopt},
      {" \n \n", std::nullopt},
      {"2024-01-02T03:04:05Z\xC2\xA0later", 1704164645},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto instant = first_ci_log_timestamp(c.text);
    ASSERT_EQ(instant.has_value(), c.seconds.has_value());
    if (instant) {
      EXPECT_EQ(instant->seconds, *c.seconds);
    }
  }
}

// What one poll prints, "!" marking standard error.
std::string printed_text(const std::vector<CiLogPiece>& pieces) {
  std::string out;
  for (const CiLogPiece& piece : pieces) {
    if (piece.to_stderr) out += '!';
    out += piece.text;
  }
  return out;
}

// The text each poll of `answers` prints, one string per poll, as following
// reads the answers; the components of their values must print the same,
// and what is remembered stays within twice the largest answer's labels and
// texts after every poll.
std::vector<std::string> follow(const std::vector<std::string>& answers) {
  PrintedCiLogs printed;
  PrintedCiLogs printed_from_values;
  std::vector<std::string> polls;
  size_t largest_answer = 0;
  for (const std::string& text : answers) {
    auto answer = CiLogsAnswer::read(text);
    EXPECT_TRUE(answer) << text;
    if (!answer) return polls;
    CiLogComponents components = std::move(*answer).components();
    polls.push_back(printed_text(ci_log_delta(components, printed)));
    const json value = json_of(text);
    CiLogComponents from_value = ci_log_components(value);
    size_t answer_bytes = 0;
    for (const CiLogComponent& component : from_value.list) answer_bytes += component.label.size() + component.content.size();
    largest_answer = std::max(largest_answer, answer_bytes);
    EXPECT_LE(printed.retained_bytes(), 2 * largest_answer) << "poll " << polls.size();
    // Compared whole, reported short: the texts may be long.
    EXPECT_TRUE(polls.back() == printed_text(ci_log_delta(from_value, printed_from_values)))
        << "poll " << polls.size() << " of " << text.substr(0, 200);
  }
  return polls;
}

TEST(CiLogDelta, PrintsOnlyWhatIsNew) {
  using Polls = std::vector<std::string>;
  EXPECT_EQ(follow({R"({"stdout": "AB"})", R"({"stdout": "ABC"})", R"({"stdout": "AB"})", R"({"stdout": "ABCD"})"}),
            (Polls{"AB", "C", "", "D"}));
  // A changed beginning prints the whole text again.
  EXPECT_EQ(follow({R"({"stdout": "one\n"})", R"({"stdout": "One\ntwo\n"})"}), (Polls{"one\n", "One\ntwo\n"}));
  // Components keep their own entries; one missing from an answer keeps it.
  EXPECT_EQ(follow({R"({"actionLogs": {"a": "x"}, "stderr": "e"})", R"({"stderr": "e2"})",
                    R"({"actionLogs": {"a": "xy"}, "stderr": "e2"})"}),
            (Polls{"x!e", "!2", "y"}));
  EXPECT_EQ(follow({R"({"done": true})", R"({"stdout": ""})"}), (Polls{"", ""}));
}

// One poll of following over an answer's text: what it prints.
std::string poll_once(const std::string& text, PrintedCiLogs& printed) {
  auto answer = CiLogsAnswer::read(text);
  EXPECT_TRUE(answer) << text.substr(0, 200);
  if (!answer) return {};
  CiLogComponents components = std::move(*answer).components();
  return printed_text(ci_log_delta(components, printed));
}

std::string action_answer(const std::string& name, const std::string& text) {
  return json({{"actionLogs", {{name, text}}}}).dump();
}

// A server that names its log anew at every poll: each is printed whole,
// and what is remembered stays that of about two answers, however many
// polls there are.
TEST(CiLogDelta, ALogRenamedAtEveryPollIsNotRememberedForEver) {
  const std::string text(10'000, 'l');
  const size_t one_answer = std::string("action:step00").size() + text.size();
  PrintedCiLogs printed;
  for (int i = 10; i < 60; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(poll_once(action_answer("step" + std::to_string(i), text), printed), text);
    EXPECT_LE(printed.retained_bytes(), 2 * one_answer);
  }
  EXPECT_TRUE(printed.remembers("action:step59"));
  EXPECT_TRUE(printed.remembers("action:step58"));
  EXPECT_FALSE(printed.remembers("action:step57"));
  EXPECT_FALSE(printed.remembers("action:step10"));
}

// Labels missing from an answer keep their entries while those together
// hold no more than one answer's labels ever held; those missing longest go
// first, and come back printed whole.
TEST(CiLogDelta, MissingLabelsAreForgottenOnlyBeyondOneAnswer) {
  const std::string a(1000, 'a');
  const std::string b(1000, 'b');
  const std::string c(1000, 'c');
  PrintedCiLogs printed;
  EXPECT_EQ(poll_once(action_answer("a", a), printed), a);
  // Left out by answers without logs, or with others: still remembered.
  EXPECT_EQ(poll_once(R"({"done": false})", printed), "");
  EXPECT_EQ(poll_once(action_answer("b", b), printed), b);
  EXPECT_EQ(poll_once(action_answer("a", a + "1"), printed), "1");
  // Now "b" is missing beside "a"; then both are, and only the one
  // missing for less time fits beside what one answer held.
  EXPECT_EQ(poll_once(action_answer("c", c), printed), c);
  EXPECT_TRUE(printed.remembers("action:a"));
  EXPECT_FALSE(printed.remembers("action:b"));
  EXPECT_EQ(poll_once(action_answer("a", a + "12"), printed), "2");
  EXPECT_EQ(poll_once(action_answer("b", b + "!"), printed), b + "!");
  // An answer holding more makes room for more.
  EXPECT_EQ(poll_once(json({{"actionLogs", {{"a", a + "12"}, {"b", b + "!"}, {"c", c}}}}).dump(), printed), c);
  EXPECT_EQ(poll_once(R"({"stdout": "o"})", printed), "o");
  for (const char* label : {"action:a", "action:b", "action:c", "stdout"}) EXPECT_TRUE(printed.remembers(label)) << label;
}

// A log cut short prints nothing and keeps what was printed, so that it
// prints only what it gains past that; what entries keep past the texts of
// an answer stays within the largest answer, and beyond it the entries whose
// whole text was answered longest ago are cut to their texts first (or
// dropped, when missing).
TEST(CiLogDelta, LogsCutShortKeepWhatWasPrintedWithinOneAnswer) {
  const std::string a(1000, 'a');
  const std::string b(1000, 'b');
  const std::string c(1000, 'c');
  const auto logs = [](std::initializer_list<std::pair<const char*, std::string>> members) {
    json actions = json::object();
    for (const auto& [name, text] : members) actions[name] = text;
    return json({{"actionLogs", actions}}).dump();
  };
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    std::vector<std::string> polls;
  };
  const Case cases[] = {
      {"cut short for a moment, then grown past what was printed",
       {logs({{"a", a}}), logs({{"a", "a"}}), logs({{"a", a + "1"}})},
       {a, "", "1"}},
      {"cut short beside a new log of an answer's size: both kept",
       {logs({{"a", a}}), logs({{"a", "a"}, {"b", b}}), logs({{"a", a + "1"}, {"b", b + "2"}})},
       {a, b, "12"}},
      {"cut short and then missing: kept as one missing",
       {logs({{"a", a}}), logs({{"a", "a"}, {"b", b}}), logs({{"b", b}}), logs({{"a", a + "1"}, {"b", b}})},
       {a, b, "", "1"}},
      {"two cut short beside a third: the one whole longest ago is cut to its text",
       {logs({{"a", a}}), logs({{"a", "a"}, {"b", b}}), logs({{"a", "a"}, {"b", "b"}, {"c", c}}),
        logs({{"a", a + "1"}, {"b", b + "2"}, {"c", c}})},
       {a, b, c, a.substr(1) + "1" + "2"}},
      {"a missing log gives way before a log cut short since",
       {logs({{"a", a}}), logs({{"b", b}}), logs({{"b", "b"}, {"c", c}}), logs({{"a", a}, {"b", b + "2"}, {"c", c}})},
       {a, b, c, a + "2"}},
      {"an answer holding more lets more be kept",
       {logs({{"a", a}, {"b", b}}), logs({{"a", "a"}, {"b", "b"}, {"c", c}}),
        logs({{"a", a + "1"}, {"b", b + "2"}, {"c", c}})},
       {a + b, c, "12"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(follow(c.answers), c.polls);
  }
}

// A server that keeps every earlier log present cut to its first byte and
// adds a new one at each poll: each new log is printed whole, those cut
// short print nothing, and what is remembered stays that of two answers.
TEST(CiLogDelta, LogsCutShortBesideANewOneAtEveryPollAreNotRememberedForEver) {
  const std::string text(10'000, 'l');
  std::vector<std::string> answers;
  json actions = json::object();
  for (int i = 10; i < 60; ++i) {
    const std::string name = "step" + std::to_string(i);
    actions[name] = text;
    answers.push_back(json({{"actionLogs", actions}}).dump());
    actions[name] = text.substr(0, 1);
  }
  const std::vector<std::string> polls = follow(answers);
  EXPECT_EQ(polls, std::vector<std::string>(answers.size(), text));
}

// Escaped texts are compared with what was printed as they are decoded; the
// result must not depend on where the escapes fall against what was printed,
// nor on the pieces the comparison goes by.
TEST(CiLogDelta, FollowsEscapedTextsWhereverTheirEscapesFall) {
  using Polls = std::vector<std::string>;
  const auto answer = [](std::string_view out, std::string_view err) {
    return "{\"stdout\": \"" + std::string(out) + "\", \"stderr\": \"" + std::string(err) + "\"}";
  };
  EXPECT_EQ(follow({answer("a\\n", "e"), answer("a\\nb\\u00e9", "e\\t"), answer("a\\nb\\u00e9", "e\\t"),
                    answer("a\\n", "e\\t!"), answer("a\\nb\\u00e9\\ud83d\\ude00", "E")}),
            (Polls{"a\n!e", "b\xC3\xA9!\t", "", "!!", "\xF0\x9F\x98\x80!E"}));
  // The same text written with other escapes is the same text.
  EXPECT_EQ(follow({answer("x\\u000ay", ""), answer("x\\ny\\/z", ""), answer("\\u0078\\ny/z!", "")}),
            (Polls{"x\ny", "/z", "!"}));
  // A multi-byte character the last text ended inside of, in a way no
  // decoded text can: the whole text again.
  EXPECT_EQ(follow({R"({"stdout": "ab\u00e9"})", R"({"stdout": "ab\u00e8\n"})"}),
            (Polls{"ab\xC3\xA9", "ab\xC3\xA8\n"}));

  // Long texts, compared in pieces of many kilobytes, that change at places
  // before, at and after a piece's end.
  std::string line;
  for (int i = 0; i < 50; ++i) line += "step \\\"" + std::to_string(i) + "\\\" \\u00e9\\n";
  std::string log;
  while (log.size() < 100'000) log += line;
  for (size_t at : {size_t{10}, size_t{16383}, size_t{16384}, size_t{16385}, size_t{50'000}, log.size() - 100}) {
    // The next "step" from there gets a capital: never inside an escape.
    std::string changed = log;
    changed[changed.find("step", at)] = 'S';
    const std::vector<std::string> polls = follow({answer(log, ""), answer(log + "tail", ""), answer(changed, "")});
    ASSERT_EQ(polls.size(), 3u);
    EXPECT_EQ(polls[1], "tail");
    EXPECT_EQ(polls[2].size(), polls[0].size());
  }
}

TEST(CiLogTextForTerminal, KeepsColourAndShowsOtherControls) {
  EXPECT_EQ(ci_log_text_for_terminal("\x1b[1;31mred\x1b[0m\n"), "\x1b[1;31mred\x1b[0m\n");
  EXPECT_EQ(ci_log_text_for_terminal("\x1b[38:5:2mok\x1b[m"), "\x1b[38:5:2mok\x1b[m");
  EXPECT_EQ(ci_log_text_for_terminal("a\x1b]0;title\x07" "b"), "a\xE2\x90\x9B]0;title\xE2\x90\x87" "b");
  EXPECT_EQ(ci_log_text_for_terminal("\x1b[2J\x1b[H"), "\xE2\x90\x9B[2J\xE2\x90\x9B[H");
  EXPECT_EQ(ci_log_text_for_terminal("tail \x1b[3"), "tail \xE2\x90\x9B[3");
  EXPECT_EQ(ci_log_text_for_terminal("line\r\nx\ty"), "line\r\nx\ty");
  EXPECT_EQ(ci_log_text_for_terminal("\x1b[31m\x1b[Kx"), "\x1b[31m\xE2\x90\x9B[Kx");
}

TEST(CiLogFollowInterval, ReadsMillisecondsOrFallsBackToOneSecond) {
  const struct {
    std::optional<std::string> raw;
    milliseconds wait;
  } cases[] = {
      {std::nullopt, milliseconds(1000)},
      {"250", milliseconds(250)},
      {" +300\t", milliseconds(300)},
      {"0", milliseconds(1000)},
      {"", milliseconds(1000)},
      {"-5", milliseconds(1000)},
      {"1.5", milliseconds(1000)},
      {"++5", milliseconds(1000)},
      {"18446744073709551616", milliseconds(1000)},
      {"\xFF" "5", milliseconds(1000)},
      // Beyond what the duration holds: saturated, never wrapped around.
      {"18446744073709551615", milliseconds::max()},
      {"9223372036854775807", milliseconds::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw.value_or("(unset)"));
    EXPECT_EQ(ci_log_follow_interval_from(c.raw), c.wait);
  }
}

}  // namespace
}  // namespace ombrel_cli::ombrel
