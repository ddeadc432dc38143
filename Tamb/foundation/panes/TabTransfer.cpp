/*
 * Carries a dragged tab as JSON inside Qt mime data and reads it back, and helps a drop target
 * choose between copy and move. `mimeData` wraps the output of `toJSON`, and `fromMimeData` hands
 * the bytes to `fromJSON`, which accepts only a payload with the current process token. File drops
 * are read separately from the URL list.
 */
#include "foundation/panes/TabTransfer.h"

#include <QMimeData>
#include <QUrl>

#include <cmath>
#include <ostream>

#include "foundation/DragToken.h"
#include "foundation/JSONValue.h"

namespace tamb {

bool TabTransfer::crossPaneDragActive = false;
bool TabDragImage::dropCanCopy = false;

const char *TabTransfer::mimeType() { return "application/x-org.tamb.editor-tab"; }

const std::string &TabTransfer::processToken() { return dragProcessToken(); }

std::string TabTransfer::toJSON() const
{
    JSONValue json = JSONValue::object();
    json["tabID"] = tabID.toString();
    json["paneID"] = paneID.toString();
    // JSON has no form for NaN or infinity, so such a width is sent as 0.
    json["width"] = std::isfinite(width) ? width : 0.0;
    json["processToken"] = processToken();
    return json.serialize();
}

std::optional<TabTransfer> TabTransfer::fromJSON(std::string_view text)
{
    auto json = JSONValue::parseStrict(text);
    // The lookups below need an object; valid JSON of another kind ends here.
    if (!json || !json->asObject()) return std::nullopt;
    const JSONValue *tab = json->find("tabID");
    const JSONValue *pane = json->find("paneID");
    const JSONValue *width = json->find("width");
    const JSONValue *token = json->find("processToken");
    // Presence and type are checked together, before the values are dereferenced below.
    if (!tab || !pane || !width || !token || !tab->isString() || !pane->isString() || !width->isNumber() ||
        !token->isString())
        return std::nullopt;
    // Ids mean something only to the process that wrote them, so a payload with a different token
    // is dropped before its ids are parsed.
    if (*token->asString() != processToken()) return std::nullopt;
    auto tabID = Uuid::parse(*tab->asString());
    auto paneID = Uuid::parse(*pane->asString());
    if (!tabID || !paneID) return std::nullopt;
    return TabTransfer{*tabID, *paneID, *width->asNumber()};
}

std::unique_ptr<QMimeData> TabTransfer::mimeData() const
{
    auto data = std::make_unique<QMimeData>();
    const std::string json = toJSON();
    data->setData(mimeType(), QByteArray(json.data(), qsizetype(json.size())));
    return data;
}

std::optional<TabTransfer> TabTransfer::fromMimeData(const QMimeData &data)
{
    if (!data.hasFormat(mimeType())) return std::nullopt;
    // This array has to outlive the parse, because the view passed on doesn't own its bytes.
    const QByteArray bytes = data.data(mimeType());
    return fromJSON(std::string_view(bytes.constData(), size_t(bytes.size())));
}

std::ostream &operator<<(std::ostream &os, const TabTransfer &transfer)
{
    return os << "TabTransfer(tab " << transfer.tabID << ", pane " << transfer.paneID << ", width " << transfer.width
              << ")";
}

std::vector<std::string> fileURLsFromMimeData(const QMimeData &data)
{
    std::vector<std::string> paths;
    if (!data.hasUrls()) return paths;
    for (const QUrl &url : data.urls()) {
        // One URL that isn't a local file rejects the whole drop, including paths already
        // gathered.
        if (!url.isLocalFile()) return {};
        paths.push_back(url.toLocalFile().toStdString());
    }
    return paths;
}

DragOperation tabDragOperation(bool copyAllowed, unsigned sourceOperations, bool copyModifierHeld)
{
    // Recorded on each call, before the choice, so the shared flag reflects the latest target
    // asked about.
    TabDragImage::dropCanCopy = copyAllowed;
    // Copy takes precedence over Move only when the target allows it, the modifier is held and the
    // source offers it.
    if (copyAllowed && copyModifierHeld && (sourceOperations & DragOperation::Copy)) return DragOperation::Copy;
    if (sourceOperations & DragOperation::Move) return DragOperation::Move;
    return DragOperation::Copy;
}

} // namespace tamb
