#include "shell/UpdateCoordinator.h"

#include <QtCore/QUrl>
#include <QtCore/QXmlStreamReader>

#include <cctype>

namespace tamb::shell {

UpdateCoordinator &UpdateCoordinator::shared()
{
    static UpdateCoordinator coordinator;
    return coordinator;
}

std::optional<std::string> UpdateCoordinator::pendingVersion() const
{
    if (!m_pendingUpdate) return std::nullopt;
    return m_pendingUpdate->displayVersion;
}

std::string UpdateCoordinator::checkForUpdatesTitle() const
{
    if (std::optional<std::string> version = pendingVersion()) return "Update to " + *version + "…";
    return "Check for Updates…";
}

bool UpdateCoordinator::updaterWillInstallOnQuit()
{
    m_isRestartingForUpdate = true;
    return false;
}

void UpdateCoordinator::willHandleShowingUpdate(bool showsItself, const UpdateItem &update)
{
    if (showsItself) m_pendingUpdate.reset();
    else m_pendingUpdate = update;
}

bool UpdateCoordinator::isReleaseVersion(const std::string &shortVersion)
{
    size_t start = 0;
    std::string first;
    while (start <= shortVersion.size()) {
        const size_t dot = shortVersion.find('.', start);
        const std::string piece = shortVersion.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!piece.empty()) {
            first = piece;
            break;
        }
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (first.empty()) return false;
    for (char c : first)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    try {
        return std::stoll(first) > 0;
    } catch (...) {
        return false;
    }
}

int compareVersions(const std::string &a, const std::string &b)
{
    const auto pieces = [](const std::string &text) {
        std::vector<long long> numbers;
        size_t start = 0;
        while (start <= text.size()) {
            const size_t dot = text.find('.', start);
            const std::string piece = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            long long value = 0;
            for (char c : piece) {
                if (!std::isdigit(static_cast<unsigned char>(c))) break;
                value = value * 10 + (c - '0');
                if (value > 1'000'000'000) break;
            }
            numbers.push_back(value);
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        return numbers;
    };
    std::vector<long long> left = pieces(a), right = pieces(b);
    const size_t count = std::max(left.size(), right.size());
    left.resize(count, 0);
    right.resize(count, 0);
    for (size_t i = 0; i < count; ++i)
        if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    return 0;
}

std::optional<UpdateItem> newerRelease(const std::string &appcast, const std::string &currentVersion)
{
    QXmlStreamReader reader(QByteArray::fromStdString(appcast));
    std::optional<UpdateItem> newest;
    UpdateItem item;
    bool inItem = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QStringView name = reader.name();
            if (name == QLatin1String("item")) {
                inItem = true;
                item = UpdateItem{};
            } else if (inItem && name == QLatin1String("shortVersionString")) {
                item.displayVersion = reader.readElementText().trimmed().toStdString();
            } else if (inItem && name == QLatin1String("link")) {
                item.infoURL = reader.readElementText().trimmed().toStdString();
            } else if (inItem && name == QLatin1String("enclosure") && item.displayVersion.empty()) {
                for (const QXmlStreamAttribute &attribute : reader.attributes())
                    if (attribute.name() == QLatin1String("shortVersionString"))
                        item.displayVersion = attribute.value().trimmed().toString().toStdString();
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("item")) {
            inItem = false;
            if (!item.displayVersion.empty() && (!newest || compareVersions(item.displayVersion, newest->displayVersion) > 0))
                newest = item;
        }
    }
    if (reader.hasError()) return std::nullopt;
    if (!newest || compareVersions(newest->displayVersion, currentVersion) <= 0) return std::nullopt;
    if (!newest->infoURL.empty() && !isTrustedUpdateURL(newest->infoURL)) newest->infoURL.clear();
    return newest;
}

bool isTrustedUpdateURL(const std::string &text)
{
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    return url.scheme() == QLatin1String("http") &&
           (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost") || url.host() == QLatin1String("::1"));
}

} // namespace tamb::shell
