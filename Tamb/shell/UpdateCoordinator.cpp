/*
 * Handles what the application knows about newer versions: the update waiting to be shown, the
 * feed's address, its signature and its contents. configuredFeedURL picks the address and
 * updateFeedProblem says why it cannot be used. signedFeed returns just the bytes a valid Ed25519
 * signature covers, and newerRelease picks the highest version out of an appcast. newerRelease
 * checks no signature itself, so verification has to come before it, on the very bytes it is
 * given.
 */
#include "shell/UpdateCoordinator.h"

#include <QtCore/QByteArray>
#include <QtCore/QUrl>
#include <QtCore/QXmlStreamReader>

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include "foundation/LoadedLibrary.h"
#include "foundation/Log.h"
#include "foundation/WhiteSpace.h"

#include <cctype>
#include <charconv>
#include <memory>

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

// The title follows m_pendingUpdate, so it changes as soon as willHandleShowingUpdate stores or
// clears an update.
std::string UpdateCoordinator::checkForUpdatesTitle() const
{
    if (std::optional<std::string> version = pendingVersion()) return "Update to " + *version + "…";
    return "Check for Updates…";
}

void UpdateCoordinator::willHandleShowingUpdate(bool showsItself, const UpdateItem &update)
{
    // An update that shows itself needs no reminder, so an older pending one is dropped as well.
    if (showsItself) m_pendingUpdate.reset();
    else m_pendingUpdate = update;
}

// Judges by the first non-empty piece between dots, which must be all digits and above zero: "1.4"
// passes, while "0.9", "1b.2" and an empty string do not.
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
    // stoll throws on a number too long for long long; that counts as no release.
    try {
        return std::stoll(first) > 0;
    } catch (...) {
        return false;
    }
}

// Compares piece by piece as numbers, so "1.10" is above "1.9". Missing pieces count as 0, which
// makes "1.2" equal to "1.2.0".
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
                // Reading stops at the first other character: "2b3" counts as 2, and a piece with
                // no leading digit as 0.
                if (!std::isdigit(static_cast<unsigned char>(c))) break;
                value = value * 10 + (c - '0');
                // Stopping past a billion keeps the next multiplication far from overflow, however
                // many digits the text has.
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
            // This is the local name without its namespace prefix, so a prefixed
            // shortVersionString element matches too.
            const QStringView name = reader.name();
            if (name == QLatin1String("item")) {
                inItem = true;
                item = UpdateItem{};
            } else if (inItem && name == QLatin1String("shortVersionString")) {
                item.displayVersion = reader.readElementText().trimmed().toStdString();
            } else if (inItem && name == QLatin1String("link")) {
                item.infoURL = reader.readElementText().trimmed().toStdString();
            } else if (inItem && name == QLatin1String("enclosure") && item.displayVersion.empty()) {
                // The enclosure's attribute stands in only while no version element has been read
                // for this item.
                for (const QXmlStreamAttribute &attribute : reader.attributes())
                    if (attribute.name() == QLatin1String("shortVersionString"))
                        item.displayVersion = attribute.value().trimmed().toString().toStdString();
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("item")) {
            inItem = false;
            // Items may come in any order. One without a version is skipped, and of equal versions
            // the first stays.
            if (!item.displayVersion.empty() && (!newest || compareVersions(item.displayVersion, newest->displayVersion) > 0))
                newest = item;
        }
    }
    // Malformed XML discards everything, even a newer item already read before the error.
    if (reader.hasError()) return std::nullopt;
    if (!newest || compareVersions(newest->displayVersion, currentVersion) <= 0) return std::nullopt;
    // A link that fails the check is removed but the release is still reported, so callers must
    // expect an empty infoURL.
    if (!newest->infoURL.empty() && !isTrustedUpdateURL(newest->infoURL)) newest->infoURL.clear();
    return newest;
}

// Takes https with any host, and plain http just for the three loopback names, which lets a local
// server act as the feed.
bool isTrustedUpdateURL(const std::string &text)
{
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    return url.scheme() == QLatin1String("http") &&
           (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost") || url.host() == QLatin1String("::1"));
}

namespace {

// Strict decoding: a stray character gives nothing instead of being skipped. The result is raw
// bytes and may contain zeros.
std::optional<std::string> fromBase64(std::string_view text)
{
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(QByteArray(text.data(), qsizetype(text.size())), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return decoded.decoded.toStdString();
}

// libcrypto is loaded when a feed is first checked, not with the program:
// every launch would load and relocate it before main (some 2 ms) for a
// check made once a day at most.
struct CryptoLibrary {
    // The pointers below may be called only while this is empty.
    std::string failure;
    decltype(&EVP_PKEY_new_raw_public_key) newRawPublicKey = nullptr;
    decltype(&EVP_PKEY_free) freeKey = nullptr;
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_DigestVerifyInit) verifyInit = nullptr;
    decltype(&EVP_DigestVerify) verify = nullptr;
};

const CryptoLibrary &cryptoLibrary()
{
    // Loaded once per process, so a failure is logged once and stays for later checks too.
    static const CryptoLibrary library = [] {
        // Static because the function pointers lead into the library and outlive this lambda. The
        // major version comes from the headers that declare their types; major 3 gives
        // "libcrypto.so.3".
        static LoadedLibrary loaded("libcrypto.so." + std::to_string(OPENSSL_VERSION_MAJOR));
        CryptoLibrary functions;
        loaded.take(functions.newRawPublicKey, "EVP_PKEY_new_raw_public_key");
        loaded.take(functions.freeKey, "EVP_PKEY_free");
        loaded.take(functions.newContext, "EVP_MD_CTX_new");
        loaded.take(functions.freeContext, "EVP_MD_CTX_free");
        loaded.take(functions.verifyInit, "EVP_DigestVerifyInit");
        loaded.take(functions.verify, "EVP_DigestVerify");
        functions.failure = loaded.failure();
        if (!functions.failure.empty()) Log::app().error("update feeds cannot be checked: " + functions.failure);
        return functions;
    }();
    return library;
}

bool ed25519Verifies(std::string_view message, std::string_view signature, std::string_view publicKey)
{
    // The fixed sizes of a raw Ed25519 signature and key. Testing them first also spares loading
    // the library for malformed input.
    if (signature.size() != 64 || publicKey.size() != 32) return false;
    // Without the library no signature is taken as good.
    const CryptoLibrary &crypto = cryptoLibrary();
    if (!crypto.failure.empty()) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        crypto.newRawPublicKey(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(publicKey.data()), publicKey.size()),
        crypto.freeKey);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(crypto.newContext(), crypto.freeContext);
    // No digest is named because Ed25519 does its own hashing; for the same reason the message is
    // verified in one call, not in chunks.
    if (!context || crypto.verifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Only 1 means a match; a mismatch and an error both give other values.
    return crypto.verify(context.get(), reinterpret_cast<const unsigned char *>(signature.data()), signature.size(),
                         reinterpret_cast<const unsigned char *>(message.data()), message.size()) == 1;
}

std::string_view trimmedField(std::string_view text)
{
    return trimmed(text, WhiteSpace::Ascii);
}

} // namespace

// Expects the signature in a comment at the feed's end, with nothing but white space after it, and
// returns the signed bytes alone, without that comment.
std::optional<std::string> signedFeed(std::string_view feed, std::string_view publicKey)
{
    constexpr std::string_view opening = "<!-- sparkle-signatures:";
    // The last occurrence is taken, so the same opening text earlier in the feed is ordinary
    // content.
    const size_t comment = feed.rfind(opening);
    if (comment == std::string_view::npos) return std::nullopt;
    const size_t closing = feed.find("-->", comment);
    if (closing == std::string_view::npos || !trimmedField(feed.substr(closing + 3)).empty()) return std::nullopt;
    std::optional<std::string> signature;
    std::optional<size_t> length;
    std::string_view fields = feed.substr(comment + opening.size(), closing - comment - opening.size());
    while (!fields.empty()) {
        const size_t end = fields.find('\n');
        const std::string_view line = trimmedField(fields.substr(0, end));
        fields = end == std::string_view::npos ? std::string_view() : fields.substr(end + 1);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trimmedField(line.substr(0, colon));
        const std::string_view value = trimmedField(line.substr(colon + 1));
        // A repeated field replaces the earlier one; a signature that does not decode leaves none.
        if (name == "edSignature") signature = fromBase64(value);
        if (name == "length") {
            size_t parsed = 0;
            // The number must fill the whole value, so "120x" is not taken as 120.
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
            if (error == std::errc() && end == value.data() + value.size()) length = parsed;
        }
    }
    // The signed bytes are all there is before the signature: nothing can
    // be slipped in between.
    if (!signature || !length || *length > comment || !trimmedField(feed.substr(*length, comment - *length)).empty()) return std::nullopt;
    // With the comment at byte 1001 and a length of 1000, the single byte between must be white
    // space, and it is neither verified nor returned.
    const std::string_view signedPart = feed.substr(0, *length);
    if (!ed25519Verifies(signedPart, *signature, publicKey)) return std::nullopt;
    return std::string(signedPart);
}

std::string_view builtInFeedKey()
{
    // Decoded once and kept, so the returned view stays valid. A key that does not decode becomes
    // empty, which the 32-byte test in ed25519Verifies refuses.
    static const std::string key = fromBase64(TAMB_UPDATE_KEY).value_or(std::string());
    return key;
}

std::string_view builtInFeedURL() { return TAMB_UPDATE_FEED_URL; }

std::string configuredFeedURL(const std::optional<std::string> &setting)
{
    // An empty setting counts as unset and falls back to the built-in address.
    if (setting && !setting->empty()) return *setting;
    return std::string(builtInFeedURL());
}

// The result is a sentence for the user, or nothing when the feed may be checked.
std::optional<std::string> updateFeedProblem(const std::string &feed)
{
    if (feed.empty()) return "This build of Tamb has no update feed, so it cannot check for updates.";
    if (!isTrustedUpdateURL(feed)) return "The update feed is not an https address, so Tamb does not check it.";
    return std::nullopt;
}

} // namespace tamb::shell
