#include "assistant/ui/markdown/AssistantDrags.h"

#include "foundation/AtomicFile.h"
#include "foundation/JSONValue.h"
#include "foundation/StorageDirectories.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace tamb {

namespace {

constexpr double kSweepAge = 86400;
constexpr auto kSweepInterval = std::chrono::hours(1);

// The link payloads this process made and that still live: a drop counts
// as ours only when it carries one of them.
std::set<const QMimeData *> &ownLinkPayloads()
{
    static std::set<const QMimeData *> payloads;
    return payloads;
}

std::optional<std::string> dragFolderRoot()
{
    const Result<std::string> runtime = appRuntimeDirectory();
    if (!runtime) return std::nullopt;
    return *runtime + "/AssistantImageDrags";
}

void sweepNowAndThen()
{
    static std::optional<std::chrono::steady_clock::time_point> last;
    const auto now = std::chrono::steady_clock::now();
    if (last && now - *last < kSweepInterval) return;
    last = now;
    sweepAssistantImageDragFiles(kSweepAge);
}

// A JSON string as the platform's encoder writes it: forward slashes
// escaped too ("\/" is no part of any other escape).
std::string jsonString(const std::string &text)
{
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

std::string assistantImageFileExtension(const QByteArray &bytes)
{
    const auto begins = [&](std::initializer_list<unsigned char> signature) {
        if (bytes.size() < qsizetype(signature.size())) return false;
        qsizetype k = 0;
        for (const unsigned char byte : signature)
            if (static_cast<unsigned char>(bytes[k++]) != byte) return false;
        return true;
    };
    if (begins({0x89, 0x50, 0x4E, 0x47})) return "png";
    if (begins({0xFF, 0xD8, 0xFF})) return "jpg";
    if (begins({0x47, 0x49, 0x46})) return "gif";
    return "png";
}

std::optional<QByteArray> assistantImagePNGData(const QImage &image)
{
    if (image.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || bytes.isEmpty()) return std::nullopt;
    return bytes;
}

std::optional<std::string> assistantImageDragFile(const QByteArray &bytes)
{
    if (bytes.isEmpty()) return std::nullopt;
    const std::optional<std::string> root = dragFolderRoot();
    if (!root || !storage::ensurePrivateFolder(*root)) return std::nullopt;
    sweepNowAndThen();
    const std::string digits = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).left(8).toHex().toStdString();
    const std::string folder = *root + "/" + digits;
    // A private folder: a link or another user's folder in its place is
    // refused, never written through.
    if (!storage::ensurePrivateFolder(folder)) return std::nullopt;
    const std::string file = folder + "/Assistant Image." + assistantImageFileExtension(bytes);
    struct stat status {};
    if (::lstat(file.c_str(), &status) == 0) {
        if (S_ISREG(status.st_mode) && status.st_size == bytes.size()) return file;
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
    AtomicWriteOptions options;
    options.newFileMode = 0600;
    options.syncDirectory = false;
    options.alwaysUseNewFileMode = true;
    if (!writeFileAtomically(file, std::string_view(bytes.constData(), std::size_t(bytes.size())), options)) return std::nullopt;
    return file;
}

std::size_t sweepAssistantImageDragFiles(double olderThanSeconds)
{
    const std::optional<std::string> root = dragFolderRoot();
    if (!root) return 0;
    std::error_code error;
    std::filesystem::directory_iterator entries(*root, error);
    if (error) return 0;
    const double cutoff = double(std::time(nullptr)) - olderThanSeconds;
    std::size_t removed = 0;
    for (const auto &entry : entries) {
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
        if (double(status.st_mtim.tv_sec) >= cutoff) continue;
        std::error_code ignored;
        if (std::filesystem::remove_all(entry.path(), ignored) > 0) ++removed;
    }
    return removed;
}

std::unique_ptr<QMimeData> assistantImageItemProvider(const QByteArray &bytes)
{
    const std::optional<std::string> file = assistantImageDragFile(bytes);
    if (!file) return nullptr;
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(*file))});
    const std::string extension = assistantImageFileExtension(bytes);
    const QString type = extension == "jpg" ? QStringLiteral("image/jpeg") : extension == "gif" ? QStringLiteral("image/gif") : QStringLiteral("image/png");
    data->setData(type, bytes);
    return data;
}

std::optional<AssistantLinkDrag> AssistantLinkDrag::make(const std::string &path, const std::optional<Location> &location)
{
    if (!location || !path.starts_with('/')) return std::nullopt;
    if (location->line < 0 || (location->endLine && *location->endLine < 0) || (location->column && *location->column < 0)) return std::nullopt;
    AssistantLinkDrag record;
    record.path = path;
    record.line = location->line;
    if (location->endLine && *location->endLine > location->line) record.endLine = location->endLine;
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
    QObject::connect(data.get(), &QObject::destroyed, [payload] { ownLinkPayloads().erase(payload); });
    return data;
}

std::optional<AssistantLinkDrag> AssistantLinkDrag::fromDraggingInfo(const QMimeData *data)
{
    if (!data || !ownLinkPayloads().count(data)) return std::nullopt;
    const QString type = QString::fromLatin1(pasteboardType.data(), qsizetype(pasteboardType.size()));
    if (!data->hasFormat(type)) return std::nullopt;
    return fromJSON(data->data(type).toStdString());
}

} // namespace tamb
