#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "assistant/model/AssistantEvent.h"
#include "assistant/model/AssistantRequest.h"
#include "assistant/model/ContentBlock.h"
#include "assistant/model/TurnStatus.h"
#include "foundation/JSONValue.h"

namespace tamb::messages_api {

// The Messages HTTP API as the direct provider speaks it: the request it
// sends and the server-sent events it reads back. Plain C++; any thread.

inline constexpr std::string_view defaultBaseURL = "https://api.anthropic.com";
inline constexpr std::string_view path = "/v1/messages";
inline constexpr std::string_view apiVersion = "2023-06-01";
inline constexpr int timeoutMilliseconds = 60000;

// base + "/v1/messages"; a trailing "/" of the base is dropped, a blank
// base is the default host.
std::string endpointFor(std::string_view baseURL);

// A block as the API takes it; nothing for a block with no request form
// (a thinking block without a signature, an image without data).
std::optional<JSONValue> contentBlockJSON(const ContentBlock &block);
// The whole body of one turn's request.
JSONValue requestBody(const AssistantRequest &request);

struct HTTPRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers; // in sending order
    std::string body;
};
HTTPRequest messagesRequest(const AssistantRequest &request, const std::string &apiKey, const std::string &endpoint);

// The message of a failed response's body: the lines joined without
// separators, read as {"error":{"message":...}}, else the body itself.
std::string errorBodyMessage(const std::vector<std::string> &lines);

// A "data:" line whose payload is not a whole JSON value: the body was cut
// off in the middle of an event.
bool isTruncatedDataLine(std::string_view line);

// Reads the lines of a successful response one at a time and turns them
// into events. Holds the block being streamed and the finished ones.
class EventReader {
public:
    using Yield = std::function<void(AssistantEvent)>;
    struct Continue {};
    struct Stop {}; // "message_stop": the complete event was yielded; read no further
    using Step = std::variant<Continue, Stop, AssistantError>;

    explicit EventReader(Yield yield) : m_yield(std::move(yield)) {}

    // One line without its line break.
    Step line(std::string_view text);
    // The end of the body without "message_stop": yields the same complete.
    void finish();

private:
    enum class Current { None, Text, Thinking, ToolUse };
    void yieldComplete();
    void startBlock(const JSONValue &block);
    void applyDelta(const JSONValue &delta);
    void stopBlock();

    Yield m_yield;
    Current m_current = Current::None;
    std::string m_id;
    std::string m_name;
    std::string m_text;
    std::optional<std::string> m_signature;
    std::string m_inputJSON;
    std::vector<ContentBlock> m_blocks;
    StopReason m_stopReason = StopReason::endTurn();
};

// Splits a byte stream into lines at LF, CR LF or a lone CR; the tail
// without a line break stays until more arrives or the stream ends.
class LineSplitter {
public:
    // The lines completed by `bytes`.
    std::vector<std::string> append(std::string_view bytes);
    // What is left, as a last line (nothing when empty).
    std::optional<std::string> finish();

private:
    std::string m_pending;
    bool m_afterCarriageReturn = false;
};

} // namespace tamb::messages_api
