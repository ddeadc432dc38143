/*
 * Builds the body and headers of a streaming chat request and turns the reply back into events. On
 * the way in, LineSplitter cuts raw bytes into lines, and EventReader takes one line at a time,
 * passing deltas on at once while also collecting them into blocks. The collected blocks and the
 * stop reason go out together in the closing Complete event. Both classes carry state from call to
 * call, so one instance serves one response, fed in order.
 */
#include "assistant/claude/ClaudeMessagesAPI.h"

#include "foundation/WhiteSpace.h"

namespace tamb::messages_api {

std::string endpointFor(std::string_view baseURL)
{
    // Only a base made up entirely of white space, or an empty one, is replaced. The loop below
    // then removes every trailing slash, so a base ending in "//" doesn't leave a doubled slash
    // before the path.
    std::string base(baseURL.find_first_not_of(" \t\r\n") == std::string_view::npos ? defaultBaseURL : baseURL);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + std::string(path);
}

std::optional<JSONValue> contentBlockJSON(const ContentBlock &block)
{
    JSONValue json = JSONValue::object();
    if (const auto *text = block.as<ContentBlock::Text>()) {
        json["type"] = "text";
        json["text"] = text->text;
    } else if (const auto *thinking = block.as<ContentBlock::Thinking>()) {
        // The API refuses a thinking block it cannot verify.
        if (!thinking->signature) return std::nullopt;
        json["type"] = "thinking";
        json["thinking"] = thinking->text;
        json["signature"] = *thinking->signature;
    } else if (const auto *toolUse = block.as<ContentBlock::ToolUse>()) {
        json["type"] = "tool_use";
        json["id"] = toolUse->id;
        json["name"] = toolUse->name;
        json["input"] = toolUse->input;
    } else if (const auto *result = block.as<ContentBlock::ToolResult>()) {
        json["type"] = "tool_result";
        json["tool_use_id"] = result->toolUseID;
        json["content"] = result->content.str();
        // Sent only for a failed result; a successful one leaves the key out.
        if (result->isError) json["is_error"] = true;
    } else if (const auto *image = block.as<ContentBlock::Image>()) {
        if (image->data.empty()) return std::nullopt;
        json["type"] = "image";
        JSONValue source = JSONValue::object();
        source["type"] = "base64";
        source["media_type"] = image->mediaType;
        source["data"] = image->data;
        json["source"] = std::move(source);
    }
    return json;
}

// Blocks that contentBlockJSON() has no form for are dropped one by one, and the rest of their
// message is still sent: an unsigned thinking block followed by a text goes out as the text alone.
JSONValue requestBody(const AssistantRequest &request)
{
    JSONValue body = JSONValue::object();
    body["model"] = request.model;
    body["max_tokens"] = request.maxTokens;
    body["stream"] = true;
    body["thinking"] = JSONValue::Object{{"type", "adaptive"}, {"display", "summarized"}};
    body["output_config"] = JSONValue::Object{{"effort", "high"}};
    JSONValue messages = JSONValue::array();
    for (const APIMessage &message : request.messages) {
        JSONValue content = JSONValue::array();
        for (const ContentBlock &block : message.content)
            if (auto json = contentBlockJSON(block)) content.push(std::move(*json));
        messages.push(JSONValue::Object{{"role", message.role == Role::Assistant ? "assistant" : "user"}, {"content", std::move(content)}});
    }
    body["messages"] = std::move(messages);
    // An empty system prompt or tool list is left out of the body rather than sent as an empty
    // value.
    if (!request.system.empty()) body["system"] = request.system;
    if (!request.tools.empty()) {
        JSONValue tools = JSONValue::array();
        for (const AssistantTool &tool : request.tools)
            tools.push(JSONValue::Object{{"name", tool.name}, {"description", tool.description}, {"input_schema", tool.inputSchema}});
        body["tools"] = std::move(tools);
    }
    return body;
}

// The endpoint is used as given, so it must already include the path, as endpointFor() returns it.
HTTPRequest messagesRequest(const AssistantRequest &request, const std::string &apiKey, const std::string &endpoint)
{
    return HTTPRequest{endpoint,
                       {{"Content-Type", "application/json"}, {"x-api-key", apiKey}, {"anthropic-version", std::string(apiVersion)}},
                       requestBody(request).serialize()};
}

// A body that is not JSON, or has no message in the expected place, comes back whole, so the
// caller still has the text to show.
std::string errorBodyMessage(const std::vector<std::string> &lines)
{
    std::string body;
    for (const std::string &line : lines) body += line;
    Result<JSONValue> parsed = JSONValue::parseStrict(body);
    if (parsed && parsed->isObject())
        if (const JSONValue *error = parsed->find("error"); error && error->isObject())
            if (auto message = error->string("message")) return *message;
    return body;
}

bool isTruncatedDataLine(std::string_view line)
{
    return line.starts_with("data:") && !JSONValue::parseStrict(trimmed(line.substr(5), WhiteSpace::SpacesAndTabs));
}

EventReader::Step EventReader::line(std::string_view text)
{
    // Other lines of the event stream, such as "event:" and the blank separators, can be skipped
    // because the payload carries its own type.
    if (!text.starts_with("data:")) return Continue{};
    Result<JSONValue> parsed = JSONValue::parseStrict(trimmed(text.substr(5), WhiteSpace::SpacesAndTabs));
    // An unreadable payload is passed over without an error here; isTruncatedDataLine() is the
    // separate test for one that was cut off.
    if (!parsed || !parsed->isObject()) return Continue{};
    const std::optional<std::string> type = parsed->string("type");
    if (!type) return Continue{};

    if (*type == "content_block_start") {
        // A start without a usable block becomes an empty object, which startBlock() treats as an
        // unknown kind.
        const JSONValue *block = parsed->find("content_block");
        startBlock(block && block->isObject() ? *block : JSONValue::object());
    } else if (*type == "content_block_delta") {
        if (const JSONValue *delta = parsed->find("delta"); delta && delta->isObject()) applyDelta(*delta);
    } else if (*type == "content_block_stop") {
        stopBlock();
    } else if (*type == "message_delta") {
        if (const JSONValue *delta = parsed->find("delta"); delta && delta->isObject())
            if (auto reason = delta->string("stop_reason")) m_stopReason = StopReason::fromAPI(*reason);
    } else if (*type == "message_stop") {
        yieldComplete();
        return Stop{};
    } else if (*type == "error") {
        std::optional<std::string> message;
        if (const JSONValue *error = parsed->find("error"); error && error->isObject()) message = error->string("message");
        // The error came inside a response that had already begun successfully, hence status 200.
        return AssistantError::http(200, message.value_or("stream error"));
    }
    return Continue{};
}

void EventReader::finish()
{
    yieldComplete();
}

// Holds only blocks that stopBlock() has finished; text of a block still open went out as deltas
// but is not in this message.
void EventReader::yieldComplete()
{
    m_yield(assistant_event::Complete{APIMessage{Role::Assistant, m_blocks}, m_stopReason, std::nullopt});
}

// The buffers are shared by all block kinds, so each is emptied first, or a block would begin with
// the remains of the one before.
void EventReader::startBlock(const JSONValue &block)
{
    m_text.clear();
    m_signature.reset();
    m_inputJSON.clear();
    m_id.clear();
    m_name.clear();
    const std::string type = block.string("type").value_or("");
    if (type == "text") {
        m_current = Current::Text;
    } else if (type == "thinking") {
        m_current = Current::Thinking;
    } else if (type == "tool_use") {
        m_current = Current::ToolUse;
        m_id = block.string("id").value_or("");
        m_name = block.string("name").value_or("");
        // Announced before any input has arrived, so the listener knows the name early; the full
        // input comes with the Complete event.
        m_yield(assistant_event::ToolUseStarted{m_name});
    } else {
        m_current = Current::None;
    }
}

void EventReader::applyDelta(const JSONValue &delta)
{
    const std::string type = delta.string("type").value_or("");
    if (type == "text_delta") {
        if (auto text = delta.string("text")) {
            m_text += *text;
            m_yield(assistant_event::TextDelta{*text});
        }
    } else if (type == "thinking_delta") {
        if (auto thinking = delta.string("thinking")) {
            m_text += *thinking;
            m_yield(assistant_event::ThinkingDelta{*thinking});
        }
    } else if (type == "signature_delta") {
        // Stays unset until a piece arrives, so a thinking block that never got a signature can be
        // told apart and is left out of later requests.
        if (auto signature = delta.string("signature")) m_signature = m_signature.value_or("") + *signature;
    } else if (type == "input_json_delta") {
        // Fragments are not valid JSON by themselves, such as {"pa followed by th":"a"}, so they
        // are joined here and parsed in stopBlock().
        if (auto partial = delta.string("partial_json")) m_inputJSON += *partial;
    }
}

void EventReader::stopBlock()
{
    switch (m_current) {
    case Current::Text: m_blocks.push_back(ContentBlock::text(m_text)); break;
    case Current::Thinking: m_blocks.push_back(ContentBlock::thinking(m_text, m_signature)); break;
    case Current::ToolUse: m_blocks.push_back(ContentBlock::toolUse(m_id, m_name, JSONValue::parse(m_inputJSON))); break;
    case Current::None: break;
    }
    // A second stop without a new start then adds nothing.
    m_current = Current::None;
}

std::vector<std::string> LineSplitter::append(std::string_view bytes)
{
    std::vector<std::string> lines;
    for (char c : bytes) {
        // Remembered across calls, since a CR LF may be split between two chunks: "a\r" gives the
        // line "a" at once, and "\nb" then leaves only "b" pending instead of adding an empty
        // line.
        if (m_afterCarriageReturn) {
            m_afterCarriageReturn = false;
            if (c == '\n') continue; // the LF of a CR LF
        }
        if (c == '\n' || c == '\r') {
            lines.push_back(std::move(m_pending));
            // A moved-from string has no guaranteed content, so it is cleared before the next line
            // is collected.
            m_pending.clear();
            m_afterCarriageReturn = (c == '\r');
        } else {
            m_pending += c;
        }
    }
    return lines;
}

std::optional<std::string> LineSplitter::finish()
{
    if (m_pending.empty()) return std::nullopt;
    std::string last = std::move(m_pending);
    m_pending.clear();
    return last;
}

} // namespace tamb::messages_api
