/*
 * Drives OmbrelCliProvider against a local HTTP server for every protocol, checking paths, key
 * headers and exact bodies, a large prompt, fallback models and key sources, and the error texts
 * of failed answers. The fixture points every provider's origin variable at the server and clears
 * every key variable, so each test decides the key itself.
 */
#include "provider/provider.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/json_writer.h"
#include "base/scoped_env_for_test.h"
#include "common/ascii_case.h"
#include "support/http_server.h"
#include "telemetry.h"

namespace ombrel_cli {
namespace {

using testing::HttpResponse;
using testing::HttpServer;

// The key variables of every provider that has one; SetUp unsets them all so keys from the
// developer's environment never reach a request.
constexpr const char* kKeyVariables[] = {"OPENAI_API_KEY", "GROQ_API_KEY", "ANTHROPIC_API_KEY", "OPENCODE_API_KEY",
                                         "OPENROUTER_API_KEY", "DEEPSEEK_API_KEY", "GEMINI_API_KEY", "XAI_API_KEY",
                                         "ZAI_API_KEY", "VERCEL_API_KEY"};

// Every provider's endpoint points at the local server.
class ProviderClient : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const ProviderInfo& info : PROVIDERS) {
      std::string variable = "OMBREL_AI_" + std::string(info.id) + "_ORIGIN";
      // Builds the same name chat_endpoint reads, upper-casing the id and turning "-" into "_".
      for (char& c : variable) c = c == '-' ? '_' : common::ascii_upper(c);
      set_env(variable.c_str(), server_.base_url().c_str());
    }
    for (const char* name : kKeyVariables) set_env(name, nullptr);
  }
  // Each scoped variable stays in env_ until the fixture is destroyed, so a later set_env in a
  // test overrides SetUp's value for that test.
  void set_env(const char* name, const char* value) { env_.push_back(std::make_unique<ScopedEnv>(name, value)); }

 public:
  // A null model or key stands for one that was not configured.
  static OmbrelCliConfig settings(AskProviderType provider, std::optional<std::string> model = std::nullopt,
                                  std::optional<std::string> key = std::nullopt) {
    OmbrelCliConfig config;
    config.provider = provider;
    config.model = std::move(model);
    config.api_key = std::move(key);
    return config;
  }

 protected:
  HttpServer server_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

TEST_F(ProviderClient, EachProtocol) {
  struct Case {
    AskProviderType provider;
    const char* path;
    const char* key_header;
    const char* key_value;
    const char* answer;
    const char* body;
  } cases[] = {
      {AskProviderType::Openai, "/v1/responses", "authorization", "Bearer k",
       R"({"output": [{"type": "reasoning", "summary": []},
                      {"type": "message", "content": [{"type": "refusal"}, {"type": "output_text", "text": "hi"}]}]})",
       R"({"input":[{"content":"S","role":"system"},{"content":"U","role":"user"}],"model":"m"})"},
      {AskProviderType::Groq, "/openai/v1/chat/completions", "authorization", "Bearer k",
       R"({"choices": [{"message": {"content": "hi"}}]})",
       R"({"messages":[{"content":"S","role":"system"},{"content":"U","role":"user"}],"model":"m"})"},
      {AskProviderType::Anthropic, "/v1/messages", "x-api-key", "k",
       R"({"content": [{"type": "thinking", "thinking": "x"}, {"type": "text", "text": "hi"}]})",
       R"({"max_tokens":8192,"messages":[{"content":"U","role":"user"}],"model":"m","system":"S"})"},
      {AskProviderType::Gemini, "/v1beta/models/m:generateContent", "x-goog-api-key", "k",
       R"({"candidates": [{"content": {"parts": [{"text": "plan", "thought": true}, {"text": "hi"}]}}]})",
       R"({"contents":[{"parts":[{"text":"U"}],"role":"user"}],"systemInstruction":{"parts":[{"text":"S"}]}})"},
      {AskProviderType::Zai, "/api/paas/v4/chat/completions", "authorization", "Bearer k",
       R"({"choices": [{"message": {"content": [{"type": "text", "text": "hi"}]}}]})",
       R"({"messages":[{"content":"S","role":"system"},{"content":"U","role":"user"}],"model":"m"})"},
      {AskProviderType::Ollama, "/v1/chat/completions", "authorization", nullptr,
       R"({"choices": [{"message": {"content": "hi"}}]})",
       R"({"messages":[{"content":"S","role":"system"},{"content":"U","role":"user"}],"model":"m"})"},
  };
  // The OpenAI, Anthropic and Gemini answers put a non-text item before "hi", so they prove the
  // first text part is picked rather than the first part.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    server_.enqueue("POST", c.path, HttpResponse::json(c.answer));
    const size_t before = server_.request_count();
    OmbrelCliProvider provider(settings(c.provider, "m", "k"));
    auto text = provider.complete(AIPrompt{"S", "U"});
    ASSERT_TRUE(text.has_value()) << text.error().message();
    EXPECT_EQ(*text, "hi");
    ASSERT_EQ(server_.request_count(), before + 1);
    const auto request = server_.requests().back();
    EXPECT_EQ(request.target, c.path);
    // Ollama has no key variable, and its case expects no authorization header at all even with
    // the key "k" configured.
    EXPECT_EQ(request.header(c.key_header), c.key_value ? std::optional<std::string>(c.key_value) : std::nullopt);
    EXPECT_EQ(request.header("content-type"), "application/json");
    // Compared byte for byte: member names in sorted order, no spaces, and the Gemini body without
    // a model, which travels in the path.
    EXPECT_EQ(request.body, c.body);
  }
  // Only the Anthropic case posts to /v1/messages, so index 0 is its request.
  EXPECT_EQ(server_.requests_to("POST", "/v1/messages")[0].header("anthropic-version"), "2023-06-01");
}

// A prompt far larger than one slice of the body arrives whole, escaped as
// a JSON string, with the length that was announced.
TEST_F(ProviderClient, LargePromptArrivesWhole) {
  std::string user;
  // Each line adds quotes, a tab, a newline, a control byte and non-ASCII bytes, so escaping is
  // exercised throughout a body far larger than one slice.
  for (int i = 0; user.size() < 300000; ++i) user += "+line \"" + std::to_string(i) + "\"\t\xc3\xa9\x01\xff\n";
  server_.enqueue("POST", "/v1/responses", HttpResponse::json(R"({"output": [{"content": [{"type": "output_text", "text": "ok"}]}]})"));
  OmbrelCliProvider provider(settings(AskProviderType::Openai, "m", "k"));
  ASSERT_EQ(provider.complete(AIPrompt{"S", user}), "ok");
  // The fixed JSON around the user text escaped by append_json_string, which must agree with how
  // the streamed request body escapes it.
  std::string want = R"({"input":[{"content":"S","role":"system"},{"content":)";
  append_json_string(want, user);
  want += R"(,"role":"user"}],"model":"m"})";
  const auto request = server_.requests().back();
  // The announced length must equal the bytes actually sent.
  EXPECT_EQ(request.header("content-length"), std::to_string(want.size()));
  // EXPECT_TRUE keeps a failure from printing two bodies of 300 KB.
  EXPECT_TRUE(request.body == want);
}

TEST_F(ProviderClient, GatewayDefaultsAndKeys) {
  set_env("OPENROUTER_API_KEY", "from-env");
  // One standing answer serves both completions below; its empty content still counts as a text
  // part.
  server_.answer("POST", "/api/v1/chat/completions", HttpResponse::json(R"({"choices": [{"message": {"content": ""}}]})"));
  // No model and no key configured: the fallback model and the OPENROUTER_API_KEY value are used.
  OmbrelCliProvider by_env(settings(AskProviderType::Openrouter));
  EXPECT_EQ(by_env.to_string(), "OpenRouter (anthropic/claude-sonnet-5)");
  EXPECT_EQ(telemetry::RUNTIME_LLM.get()->provider, "openrouter");
  // An empty text part is an answer.
  EXPECT_EQ(by_env.complete(AIPrompt{"S", "U"}), "");
  EXPECT_EQ(server_.requests().back().header("authorization"), "Bearer from-env");
  EXPECT_NE(server_.requests().back().body.find(R"("model":"anthropic/claude-sonnet-5")"), std::string::npos);

  // A configured key beats the variable, which stays as it was.
  OmbrelCliProvider configured(settings(AskProviderType::Openrouter, "", "stored"));
  // An empty configured model stays empty instead of taking the fallback, in the display text, the
  // body and telemetry alike.
  EXPECT_EQ(configured.to_string(), "OpenRouter ()");
  ASSERT_TRUE(configured.complete(AIPrompt{"S", "U"}).has_value());
  EXPECT_EQ(server_.requests().back().header("authorization"), "Bearer stored");
  EXPECT_NE(server_.requests().back().body.find(R"("model":"")"), std::string::npos);
  // The configured key goes to the client only; the variable keeps its earlier value.
  EXPECT_STREQ(std::getenv("OPENROUTER_API_KEY"), "from-env");
  EXPECT_EQ(telemetry::RUNTIME_LLM.get()->model, "");
}

TEST_F(ProviderClient, Failures) {
  struct Case {
    HttpResponse answer;
    const char* error;
  } cases[] = {
      {HttpResponse::json(R"({"error": {"message": "bad key", "type": "auth"}})", 401),
       "AI request failed: HTTP 401: bad key"},
      {HttpResponse::text("  upstream down \n", 500), "AI request failed: HTTP 500: upstream down"},
      {HttpResponse::json(R"({"error": "no model"})", 404), "AI request failed: HTTP 404: no model"},
      {HttpResponse::json(R"({"choices": [{"message": {"content": null, "reasoning": "hm"}}]})"),
       "No completion content in response"},
      {HttpResponse::json(R"({"choices": []})"), "No completion content in response"},
      {HttpResponse::text("<html>"), "AI request failed: failed to read the answer: expected value at line 1 column 1"},
  };
  // Null content beside a reasoning member and an empty choices array both yield no text part; the
  // HTML body fails to parse and its reader text is wrapped as a client error.
  for (auto& c : cases) {
    SCOPED_TRACE(c.error);
    server_.enqueue("POST", "/v1/chat/completions", c.answer);
    // DeepSeek's ChatCompletions path is /v1/chat/completions; each case builds a fresh provider
    // that takes the next queued answer.
    auto text = OmbrelCliProvider(settings(AskProviderType::Deepseek)).complete(AIPrompt{"S", "U"});
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message(), c.error);
  }
  // Repoints xai at a local port the test expects to refuse the connection; only the prefix is
  // checked because the transport's own text may vary.
  set_env("OMBREL_AI_XAI_ORIGIN", "http://127.0.0.1:9");
  auto refused = OmbrelCliProvider(settings(AskProviderType::Xai)).complete(AIPrompt{"S", "U"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ProviderError::Kind::AiClientError);
  EXPECT_TRUE(refused.error().message().starts_with("AI request failed: ")) << refused.error().message();
}

TEST_F(ProviderClient, RowsFollowTheProviderOrder) {
  for (size_t i = 0; i < PROVIDERS.size(); ++i) {
    // Row i must describe the enumerator whose value is i, since provider_info and the route table
    // index by that value.
    EXPECT_EQ(static_cast<size_t>(PROVIDERS[i].kind), i);
    EXPECT_EQ(PROVIDERS[i].id, canonical_name(PROVIDERS[i].kind));
  }
  EXPECT_EQ(OmbrelCliProvider(ProviderClient::settings(AskProviderType::Anthropic)).to_string(),
            "Anthropic (claude-sonnet-5)");
}

}  // namespace
}  // namespace ombrel_cli
