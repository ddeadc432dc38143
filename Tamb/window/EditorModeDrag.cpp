/*
 * Packs a mode drag into MIME data and unpacks it on drop. The data carries a plain file URL for
 * targets that take files, and JSON under a private type that read() looks for; fromJSON() accepts
 * what toJSON() writes and refuses anything with missing or wrongly typed fields.
 */
#include "window/EditorModeDrag.h"

#include <QMimeData>
#include <QUrl>

#include "foundation/JSONValue.h"

namespace tamb {

const char *EditorModeDrag::mimeType() { return "application/x-org.tamb.editor-mode"; }

std::string EditorModeDrag::toJSON() const
{
    JSONValue json = JSONValue::object();
    json["path"] = path;
    json["mode"] = mode;
    if (base) json["base"] = *base;
    return json.serialize();
}

std::optional<EditorModeDrag> EditorModeDrag::fromJSON(const std::string &text)
{
    auto json = JSONValue::parseStrict(text);
    if (!json || !json->asObject()) return std::nullopt;
    auto path = json->string("path");
    auto mode = json->string("mode");
    if (!path || !mode) return std::nullopt;
    EditorModeDrag drag{*path, *mode, std::nullopt};
    // A missing or null base leaves the field empty, but a base of another type rejects the whole
    // payload.
    if (const JSONValue *base = json->find("base"); base && !base->isNull()) {
        if (!base->isString()) return std::nullopt;
        drag.base = base->asString();
    }
    return drag;
}

std::unique_ptr<QMimeData> EditorModeDrag::mimeData() const
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    const std::string json = toJSON();
    // QByteArray copies the bytes here, so the payload does not depend on the local string.
    data->setData(mimeType(), QByteArray(json.data(), qsizetype(json.size())));
    return data;
}

std::optional<EditorModeDrag> EditorModeDrag::read(const QMimeData &data)
{
    if (!data.hasFormat(mimeType())) return std::nullopt;
    return fromJSON(data.data(mimeType()).toStdString());
}

} // namespace tamb
