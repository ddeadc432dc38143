/*
 * Reads messages from other chats out of plain text with substring searches, and builds the
 * wording shown for them. parse cuts the opening tag's attribute area out of the text, hands it to
 * parseAttributes and fills a PeerMessage from the result; title then words the heading, asking
 * senderLabel when no usable name came along. handbackReport and the two highlight functions work
 * on bare strings and need no PeerMessage. Nothing is kept between calls, but the highlight stamp
 * depends on the process's time zone.
 */
#include "assistant/ui/side/PeerMessage.h"

#include "foundation/PathComponents.h"
#include "foundation/WhiteSpace.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <vector>

namespace tamb {

namespace {

// Looks for =" and takes what stands between the previous closing quote and that point as the
// name, so the blanks between attributes are trimmed off. Values are taken as they stand, with no
// entity or escape decoding. An unterminated value ends the scan and keeps the pairs already read.
std::map<std::string, std::string, std::less<>> parseAttributes(std::string_view area)
{
    std::map<std::string, std::string, std::less<>> attributes;
    size_t position = 0;
    while (position < area.size()) {
        const size_t equals = area.find("=\"", position);
        if (equals == std::string_view::npos) break;
        const std::string_view name = trimmed(area.substr(position, equals - position), WhiteSpace::Unicode);
        const size_t valueStart = equals + 2;
        const size_t closing = area.find('"', valueStart);
        if (closing == std::string_view::npos) break;
        // A repeated name overwrites the earlier value: from="a" from="b" gives b.
        if (!name.empty()) attributes[std::string(name)] = std::string(area.substr(valueStart, closing - valueStart));
        position = closing + 1;
    }
    return attributes;
}

} // namespace

std::optional<PeerMessage> PeerMessage::parse(std::string_view text, const std::optional<std::string> &fallbackSender,
                                              const std::optional<std::string> &msgID, Date receivedAt)
{
    const size_t open = text.find(openTag);
    if (open == std::string_view::npos) {
        const std::string_view body = trimmed(text, WhiteSpace::Unicode);
        if (!fallbackSender || fallbackSender->empty() || body.empty()) return std::nullopt;
        // A plain message carries no name or mode, since those come from the wrapper's attributes.
        return PeerMessage{*fallbackSender, std::nullopt, std::nullopt, std::string(body), msgID, receivedAt, std::nullopt};
    }
    const size_t areaStart = open + openTag.size();
    const size_t greater = text.find('>', areaStart);
    // An opening tag that never ends gives nothing, even when a fallback sender is known.
    if (greater == std::string_view::npos) return std::nullopt;
    const auto attributes = parseAttributes(text.substr(areaStart, greater - areaStart));
    const size_t bodyStart = greater + 1;
    const size_t close = text.find(closeTag, bodyStart);
    // Without a closing tag the body runs to the end of the text.
    const std::string_view body = text.substr(bodyStart, close == std::string_view::npos ? std::string_view::npos : close - bodyStart);

    // handbackTaskID stays unset here, so title words a parsed message as one from a chat unless a
    // caller sets the field.
    PeerMessage message;
    // The fallback stands in only for a missing attribute; from="" stays an empty sender.
    if (auto from = attributes.find("from"); from != attributes.end()) message.from = from->second;
    else message.from = fallbackSender.value_or("");
    if (auto name = attributes.find("from-name"); name != attributes.end()) message.fromName = name->second;
    if (auto mode = attributes.find("from-mode"); mode != attributes.end()) message.mode = mode->second;
    message.text = std::string(trimmed(body, WhiteSpace::Unicode));
    message.msgID = msgID;
    message.receivedAt = receivedAt;
    return message;
}

std::string PeerMessage::senderLabel(std::string_view address)
{
    if (address.substr(0, 4) != "uds:") return std::string(address);
    const std::string rest(address.substr(4));
    const std::string name = rest.empty() ? std::string() : deletingPathExtension(lastPathComponent(rest));
    // "uds:/tmp/review.sock" gives "session review"; a bare "uds:" has no name to show and comes
    // back whole.
    return name.empty() ? std::string(address) : "session " + name;
}

std::string PeerMessage::title() const
{
    const bool named = fromName && !fromName->empty();
    if (handbackTaskID) return named ? "Background agent \u201c" + *fromName + "\u201d reported back" : "Background agent reported back";
    return (named ? *fromName : senderLabel(from)) + " messaged this chat";
}

std::string highlightContextBlock(std::string_view text, Date now)
{
    const std::time_t seconds = std::time_t(now.unixTime());
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M", &local);
    return "[Highlighted in this chat at " + std::string(stamp) + " \u2014 context for the message immediately below]\n" + std::string(text);
}

std::optional<std::string> joinWithHighlightContext(const std::optional<std::string> &contextNote,
                                                    const std::optional<std::string> &highlighted, Date now)
{
    if (!contextNote && !highlighted) return std::nullopt;
    // An empty note still counts as given, so it comes back as an empty string, not as none.
    if (!highlighted) return contextNote;
    const std::string block = highlightContextBlock(*highlighted, now);
    return contextNote ? *contextNote + "\n\n" + block : block;
}

std::string PeerMessage::handbackReport(std::string_view text)
{
    const size_t start = text.find(handbackReportStart);
    if (text.find(handbackMarker) == std::string_view::npos || start == std::string_view::npos)
        return std::string(trimmed(text, WhiteSpace::Unicode));
    const std::string_view report = text.substr(start + handbackReportStart.size());
    std::vector<std::string_view> lines;
    size_t position = 0;
    while (true) {
        const size_t newline = report.find('\n', position);
        lines.push_back(report.substr(position, newline == std::string_view::npos ? std::string_view::npos : newline - position));
        if (newline == std::string_view::npos) break;
        position = newline + 1;
    }
    // npos marks that no line with text was seen yet; as the largest size_t it loses to a real
    // count in std::min.
    size_t indent = std::string_view::npos;
    for (std::string_view line : lines) {
        // Blank lines don't count, or a short one between paragraphs would shrink the common
        // indent.
        if (trimmed(line, WhiteSpace::Unicode).empty()) continue;
        size_t spaces = 0;
        while (spaces < line.size() && line[spaces] == ' ') ++spaces;
        indent = std::min(indent, spaces);
    }
    if (indent == std::string_view::npos) indent = 0;
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // A blank line may hold fewer spaces than the indent, so the drop stops at the line's end:
        // two spaces under an indent of four become an empty line.
        size_t drop = 0;
        while (drop < indent && drop < line.size() && line[drop] == ' ') ++drop;
        if (i) joined += '\n';
        joined += line.substr(drop);
    }
    // Trimming also takes off the line break after the marker, and any indent the first line has
    // beyond the common one.
    return std::string(trimmed(joined, WhiteSpace::Unicode));
}

} // namespace tamb
