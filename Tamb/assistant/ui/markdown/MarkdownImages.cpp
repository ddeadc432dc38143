/*
 * Turns an image reference from markdown into a decoded picture and wraps that picture as an
 * inline attachment that paints itself. A reference is sorted by its scheme: data URLs are decoded
 * from their own payload, file URLs and plain paths are resolved to one cleaned path and read from
 * disk, and other schemes give nothing. Both ways check the size cap, then look in a shared cache,
 * and store only what decoded, so a failure is tried again on the next call. Paths that do not
 * exist go into a mutex-guarded set, which is polled later to learn whether a new render is
 * worthwhile.
 */
#include "assistant/ui/markdown/MarkdownImages.h"

#include "assistant/ui/colors/TranscriptColors.h"
#include "foundation/AsciiCase.h"
#include "foundation/AtomicFile.h"
#include "foundation/Digest128.h"
#include "foundation/SharedCache.h"
#include "foundation/PercentEncoding.h"
#include "foundation/XdgFolders.h"
#include "richtext/TextDump.h"

#include <QDir>
#include <QFontMetricsF>
#include <QPainter>
#include <QPaintDevice>
#include <QPainterPath>
#include <QUrl>

#include <array>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tamb {

namespace {

// Pixels are decoded no larger than the inline caps at three device pixels
// a point: sharp on any screen, small in memory.
const QSize kDecodeBound(int(kInlineImageMaxWidth * 3), int(kInlineImageMaxHeight * 3));

constexpr std::size_t kCacheEntries = 1024;
constexpr std::size_t kCacheBytes = 512u << 20;

// Seconds between 1970-01-01 and 2001-01-01, the reference date of the keys.
constexpr double kReferenceDateOffset = 978307200;

// Compared with an extension that is already lower-cased, so an entry with a capital letter would
// never match.
constexpr std::array<std::string_view, 12> kExtensions = {"png", "jpg", "jpeg", "gif", "heic", "heif", "tiff", "tif", "bmp", "webp", "pdf", "svg"};

// Built on first use as a function-local static, whose initialisation C++ makes thread-safe.
SharedCache<std::shared_ptr<const RichImage>> &cache()
{
    static SharedCache<std::shared_ptr<const RichImage>> images(kCacheEntries, kCacheBytes);
    return images;
}

// A null result means a miss. That is unambiguous because the loaders return before store() when
// decoding gives no image.
std::shared_ptr<const RichImage> cached(const std::string &key) { return cache().find(key).value_or(nullptr); }

// Reads the image's cost, so the image must not be null. The key counts towards the byte bound as
// well.
void store(const std::string &key, const std::shared_ptr<const RichImage> &image) { cache().store(key, image, image->cost() + key.size()); }

struct MissingPaths {
    std::mutex mutex;
    std::set<std::string> paths;
};

// One record for the process; its mutex is taken around each insertion, erasure and clearing
// below.
MissingPaths &missing()
{
    static MissingPaths instance;
    return instance;
}

// The scheme of a URL, lower-cased: letters, digits, "+", "-" and "."
// before the first ":", starting with a letter.
std::optional<std::string> schemeOf(std::string_view url)
{
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // A character that cannot belong to a scheme makes the whole text a plain path:
        // "shots/a:b.png" stops at the slash and has no scheme, while "img:1.png" has the scheme
        // "img" and is refused by the callers.
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return std::nullopt;
    }
    return asciiLowercased(url.substr(0, colon));
}

// The standard alphabet without the "=" padding, so that padding and line breaks add nothing to
// the count in decodedLength().
bool isBase64Character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// How many bytes a payload decodes to, counted without decoding it.
std::size_t decodedLength(std::string_view payload, bool base64)
{
    if (base64) {
        std::size_t characters = 0;
        for (const char c : payload) characters += isBase64Character(c);
        // Each character carries 6 bits and the division drops the padding bits: "QQ==" has 2
        // counted characters, 12 bits, hence 1 byte.
        return characters * 6 / 8;
    }
    std::size_t length = payload.size();
    // Written as i + 2 < size because size - 2 would wrap round for a payload shorter than two
    // bytes. An escape of three characters stands for one byte, so "%41B" counts 4 - 2 = 2; a "%"
    // without two hex digits counts as itself.
    for (std::size_t i = 0; i + 2 < payload.size(); ++i)
        if (payload[i] == '%' && hexDigitValue(payload[i + 1]) >= 0 && hexDigitValue(payload[i + 2]) >= 0) {
            length -= 2;
            i += 2;
        }
    return length;
}

// The time as text for a cache key, with the nanoseconds as a fraction, so that two writes within
// one second can still give different keys.
std::string modificationTime(const struct stat &status)
{
    const double seconds = double(status.st_mtim.tv_sec) - kReferenceDateOffset + double(status.st_mtim.tv_nsec) / 1e9;
    return shortestNumber(seconds);
}

// Owns an open descriptor and closes it on every way out of a function. Copying is deleted because
// two owners would close the same number twice, and by then it might belong to another file.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    ~Descriptor()
    {
        if (m_descriptor >= 0) ::close(m_descriptor);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

} // namespace

std::shared_ptr<const RichImage> loadMarkdownImage(std::string_view url, const std::optional<std::string> &imageBase)
{
    const std::optional<std::string> scheme = schemeOf(url);
    // An empty optional compares unequal to a string, so a reference without a scheme falls
    // through to the file branch.
    if (scheme == "data") return loadDataURLImage(url);
    if (!scheme || scheme == "file") return loadMarkdownImageFile(url, imageBase);
    return nullptr;
}

std::shared_ptr<const RichImage> loadDataURLImage(std::string_view url)
{
    if (!url.starts_with("data:")) return nullptr;
    const std::size_t comma = url.find(',');
    if (comma == std::string_view::npos) return nullptr;
    // Only the header is lower-cased; the payload must keep its case, since Base64 tells "A" from
    // "a".
    const std::string header = asciiLowercased(url.substr(0, comma));
    const std::string_view payload = url.substr(comma + 1);
    if (header.find("image/") == std::string::npos) return nullptr;
    const bool base64 = header.find(";base64") != std::string::npos;
    if (decodedLength(payload, base64) > kMarkdownImageByteCap) return nullptr;

    // Keyed by length and digest of the payload as written, so a hit skips the decoding and the
    // key stays short however large the image is.
    const std::string key = "data|" + std::to_string(payload.size()) + ":" + digest128(payload).hex();
    if (auto hit = cached(key)) return hit;
    // fromRawData() wraps the payload without copying it, so the text behind `url` must stay alive
    // until the decoding below is done.
    const QByteArray encoded = QByteArray::fromRawData(payload.data(), qsizetype(payload.size()));
    QByteArray bytes = base64 ? QByteArray::fromBase64(encoded) : QByteArray::fromPercentEncoding(encoded);
    if (bytes.isEmpty() || std::size_t(bytes.size()) > kMarkdownImageByteCap) return nullptr;
    std::shared_ptr<const RichImage> image = RichImage::fromBytes(std::move(bytes), kDecodeBound);
    if (!image) return nullptr;
    store(key, image);
    return image;
}

std::optional<std::string> resolveMarkdownImageFile(std::string_view url, const std::optional<std::string> &imageBase)
{
    const std::optional<std::string> scheme = schemeOf(url);
    if (scheme && scheme != "file") return std::nullopt;
    const QString text = QString::fromUtf8(url.data(), qsizetype(url.size()));
    const QUrl parsed(text, QUrl::TolerantMode);
    const QString urlPath = parsed.path(QUrl::FullyDecoded);
    const qsizetype dot = urlPath.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = urlPath.lastIndexOf(QLatin1Char('/'));
    // The dot must come after the last slash: in "a.b/c" the dot is at 1 and the slash at 3, so it
    // belongs to the folder and there is no extension.
    if (dot < 0 || dot < slash) return std::nullopt;
    const std::string extension = asciiLowercased(urlPath.mid(dot + 1).toStdString());
    if (std::find(kExtensions.begin(), kExtensions.end(), extension) == kExtensions.end()) return std::nullopt;

    // A file URL contributes only its path. A plain reference is percent-decoded from its own
    // text, so "my%20pic.png" names "my pic.png".
    std::string path = scheme ? urlPath.toStdString() : QUrl::fromPercentEncoding(text.toUtf8()).toStdString();
    // Expanded before the test for a leading slash, so that a path in the home folder is not
    // joined to `imageBase`.
    if (path.starts_with('~')) path = xdg::homeFolder() + path.substr(1);
    if (!path.starts_with('/')) {
        if (!imageBase || imageBase->empty()) return std::nullopt;
        path = *imageBase + "/" + path;
    }
    // Cleaning works on the text alone and does not follow symbolic links: "/a/b/../c.png" becomes
    // "/a/c.png". Different spellings of a path thereby share one cache key and one missing-path
    // record.
    return QDir::cleanPath(QString::fromStdString(path)).toStdString();
}

std::shared_ptr<const RichImage> loadImageFile(const std::string &path)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer; the descriptor
    // is then refused for not being a regular file.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) return nullptr;
    struct stat status {};
    // Asks the descriptor rather than the path, so the type and size belong to the very file that
    // is read below, even if the path is replaced meanwhile.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
    if (status.st_size < 0 || std::size_t(status.st_size) > kMarkdownImageByteCap) return nullptr;
    const std::string key = "file|" + path + "|" + std::to_string(status.st_size) + "|" + modificationTime(status);
    if (auto hit = cached(key)) return hit;
    // One byte past the size it claims, so a file that grew since is seen.
    const std::optional<std::string> bytes = readUpTo(file.get(), std::size_t(status.st_size) + 1);
    // The extra byte matters at the cap: a file that measured exactly 26214400 bytes and has grown
    // reads as 26214401 and is refused.
    if (!bytes || bytes->size() > kMarkdownImageByteCap) return nullptr;
    std::shared_ptr<const RichImage> image = RichImage::fromBytes(QByteArray(bytes->data(), qsizetype(bytes->size())), kDecodeBound);
    if (!image) return nullptr;
    store(key, image);
    return image;
}

std::shared_ptr<const RichImage> loadMarkdownImageFile(std::string_view url, const std::optional<std::string> &imageBase)
{
    const std::optional<std::string> path = resolveMarkdownImageFile(url, imageBase);
    if (!path) return nullptr;
    if (auto image = loadImageFile(*path)) return image;
    struct stat status {};
    // errno has a meaning only once stat() has failed, hence the order of the tests. Only ENOENT
    // is recorded; a file that exists but is too large, unreadable or not an image would not be
    // helped by waiting for it to appear.
    if (::stat(path->c_str(), &status) == 0 || errno != ENOENT) return nullptr;
    MissingPaths &record = missing();
    std::lock_guard lock(record.mutex);
    // A path already present is not stored twice. Once the record is full further paths are
    // dropped, which forgetFoundMarkdownImagePaths() makes up for by reporting true.
    if (record.paths.size() < kMissingMarkdownImagePathLimit) record.paths.insert(*path);
    return nullptr;
}

// The shorter side decides: 200 x 20 gets square corners, 24 x 24 gets radius 6.
double inlineImageCornerRadius(QSizeF shown) { return std::min(shown.width(), shown.height()) < 24 ? 0 : 6; }

std::shared_ptr<const TextAttachment> inlineImageAttachment(const std::shared_ptr<const RichImage> &image, const QFont &font,
                                                            double maxWidth, double maxHeight)
{
    const double width = image->size().width();
    const double height = image->size().height();
    // The tightest limit wins, and the 1.0 prevents enlarging. With ample `maxWidth` and
    // `maxHeight`, 1680 x 680 gives min(0.25, 0.5, 1) = 0.25 and is shown at 420 x 170.
    const double scale = std::min({std::min(maxWidth, kInlineImageMaxWidth) / width, std::min(maxHeight, kInlineImageMaxHeight) / height, 1.0});
    const QSizeF shown(std::round(width * scale), std::round(height * scale));
    const double radius = inlineImageCornerRadius(shown);
    const QFontMetricsF metrics(font);
    auto attachment = std::make_shared<TextAttachment>();
    // The y value is the bottom edge measured upwards from the baseline. With an x-height of 8 and
    // a descent of 4, a height of 10 gives 4 - 5 = -1 and is centred; a height of 20 would give -6
    // and is held at -4.
    attachment->bounds = QRectF(0, std::max(-metrics.descent(), metrics.xHeight() * 0.5 - shown.height() * 0.5), shown.width(), shown.height());
    attachment->description = "image " + shortestNumber(shown.width()) + "x" + shortestNumber(shown.height()) + " r" + shortestNumber(radius);
    // Captures the shared pointer by value, so the image lives as long as the attachment, even
    // after the cache has dropped it.
    attachment->draw = [image, radius](QPainter &painter, const QRectF &rect, bool dark) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath outline;
        outline.addRoundedRect(rect, radius, radius);
        painter.setClipPath(outline, Qt::IntersectClip);
        // Until its pixels are decoded the frame stands alone, and until
        // they are scaled to the screen they are drawn roughly; the view
        // paints again when each comes.
        const double scale = painter.device() ? painter.device()->devicePixelRatioF() : 1;
        // Asks for device pixels, not points: 420 x 170 at a ratio of 2 needs 840 x 340.
        const QImage fitted = image->scaledPixels((rect.size() * scale).toSize(), scale);
        if (!fitted.isNull()) {
            painter.drawImage(rect.topLeft(), fitted);
        } else if (const QImage pixels = image->pixels(); !pixels.isNull()) {
            painter.drawImage(rect, pixels);
        }
        // Drops the rounded clip before the frame is drawn, so that the clip does not eat into the
        // hairline's edge.
        painter.restore();
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPen pen(transcriptHairlineColor()->resolve(dark));
        pen.setWidthF(1);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A stroke one unit wide reaches half a unit to each side of its path, so the inset of 0.5
        // keeps it wholly inside `rect`.
        painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        painter.restore();
    };
    return attachment;
}

const std::set<std::string> &missingMarkdownImagePaths()
{
    return missing().paths;
}

bool forgetFoundMarkdownImagePaths()
{
    MissingPaths &record = missing();
    std::lock_guard lock(record.mutex);
    // Taken before the erasing below, which could bring the record under the limit and hide that
    // paths may have been dropped.
    const bool full = record.paths.size() >= kMissingMarkdownImagePathLimit;
    const std::size_t before = record.paths.size();
    std::erase_if(record.paths, [](const std::string &path) {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0;
    });
    return full || record.paths.size() != before;
}

void clearMissingMarkdownImagePaths()
{
    std::lock_guard lock(missing().mutex);
    missing().paths.clear();
}

namespace MarkdownImageCache {
std::size_t size() { return cache().size(); }
std::size_t cost() { return cache().cost(); }
// Releases the cache's own references only; images held by attachments stay valid.
void clear() { cache().clear(); }
} // namespace MarkdownImageCache

} // namespace tamb
