/*
 * Turns a link's location into a drag payload and reads it back on drop. `make` checks and
 * normalises the location, `pasteboardItem` writes it as JSON beside the file's URL, and
 * `fromDraggingInfo` parses it again with `fromJSON`. The two ends share a set of live payload
 * addresses, and a drop whose payload is not in that set is ignored whatever data it carries.
 */
#include "assistant/ui/markdown/AssistantDrags.h"

#include "foundation/JSONValue.h"

#include <QMimeData>
#include <QUrl>

#include <set>

namespace tamb {

namespace {

// The link payloads this process made and that still live: a drop counts
// as ours only when it carries one of them.
std::set<const QMimeData *> &ownLinkPayloads()
{
    // Addresses are only compared, never followed. There is no lock, so everything here stays on
    // the main thread.
    static std::set<const QMimeData *> payloads;
    return payloads;
}

// A JSON string as the platform's encoder writes it: forward slashes
// escaped too ("\/" is no part of any other escape).
std::string jsonString(const std::string &text)
{
    // Already quoted and escaped, so only slashes remain to be handled: "/a/b" leaves as "\/a\/b",
    // which a JSON parser reads back as "/a/b".
    const std::string quoted = JSONValue(text).serialize();
    std::string out;
    out.reserve(quoted.size());
    for (const char c : quoted) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

} // namespace

std::optional<AssistantLinkDrag> AssistantLinkDrag::make(const std::string &path, const std::optional<Location> &location)
{
    if (!location || !path.starts_with('/')) return std::nullopt;
    if (location->line < 0 || (location->endLine && *location->endLine < 0) || (location->column && *location->column < 0)) return std::nullopt;
    AssistantLinkDrag record;
    record.path = path;
    record.line = location->line;
    if (location->endLine && *location->endLine > location->line) record.endLine = location->endLine;
    // Turns a column counted from 1 into one counted from 0: 7 gives 6, a missing column gives 0,
    // and 0 is held at 0 instead of becoming -1.
    record.column = std::max<int64_t>(location->column.value_or(1) - 1, 0);
    return record;
}

std::string AssistantLinkDrag::json() const
{
    std::string out = "{\"path\":" + jsonString(path) + ",\"line\":" + std::to_string(line);
    if (endLine) out += ",\"endLine\":" + std::to_string(*endLine);
    return out + ",\"column\":" + std::to_string(column) + "}";
}

std::optional<AssistantLinkDrag> AssistantLinkDrag::fromJSON(std::string_view text)
{
    const Result<JSONValue> parsed = JSONValue::parseStrict(text);
    if (!parsed || !parsed->isObject()) return std::nullopt;
    const std::optional<std::string> path = parsed->string("path");
    const std::optional<int64_t> line = parsed->integer("line");
    const std::optional<int64_t> column = parsed->integer("column");
    if (!path || !line || !column || !path->starts_with('/') || *line < 0 || *column < 0) return std::nullopt;
    AssistantLinkDrag record{*path, *line, std::nullopt, *column};
    // A null end line counts as absent, but one of another type or below zero rejects the whole
    // record. Unlike `make`, this keeps an end line that is not past the line.
    if (const JSONValue *end = parsed->find("endLine"); end && !end->isNull()) {
        const std::optional<int64_t> value = end->asInteger();
        if (!value || *value < 0) return std::nullopt;
        record.endLine = value;
    }
    return record;
}

std::unique_ptr<QMimeData> AssistantLinkDrag::pasteboardItem() const
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    data->setData(QString::fromLatin1(pasteboardType.data(), qsizetype(pasteboardType.size())), QByteArray::fromStdString(json()));
    const QMimeData *payload = data.get();
    ownLinkPayloads().insert(payload);
    // The entry goes when the payload dies, whoever owns it by then. Otherwise a later QMimeData
    // at the same address would pass for one of ours. The address is captured by value because
    // `data` is moved out on return.
    QObject::connect(data.get(), &QObject::destroyed, [payload] { ownLinkPayloads().erase(payload); });
    return data;
}

std::optional<AssistantLinkDrag> AssistantLinkDrag::fromDraggingInfo(const QMimeData *data)
{
    // The address is looked up before any data is read, so a payload holding the right format but
    // made elsewhere yields nothing.
    if (!data || !ownLinkPayloads().count(data)) return std::nullopt;
    const QString type = QString::fromLatin1(pasteboardType.data(), qsizetype(pasteboardType.size()));
    if (!data->hasFormat(type)) return std::nullopt;
    return fromJSON(data->data(type).toStdString());
}

} // namespace tamb
