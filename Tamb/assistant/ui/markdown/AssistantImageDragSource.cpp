/*
 * Runs the application's drags and keeps the files that dragged images leave as. `beginDrag`
 * records the payload as active for as long as the drag's event loop runs, and `afterDrag` holds
 * actions back until that record is cleared. Image bytes become a file in a folder named after
 * their hash, so the same picture dragged twice finds its earlier file. Making such a file also
 * triggers, at most once an hour, a sweep of old folders. The active drag, the waiting list and
 * the sweep time are process-wide and unlocked.
 */
#include "assistant/ui/markdown/AssistantImageDragSource.h"

#include "foundation/AtomicFile.h"
#include "foundation/StorageDirectories.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDrag>
#include <QPointer>
#include <QTimer>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <utility>
#include <vector>
#include <sys/stat.h>

namespace tamb {

namespace {

// In seconds, to match the file times it is compared with: 24 hours.
constexpr double kSweepAge = 86400;
constexpr auto kSweepInterval = std::chrono::hours(1);

std::optional<std::string> dragFolderRoot()
{
    const Result<std::string> runtime = appRuntimeDirectory();
    if (!runtime) return std::nullopt;
    return *runtime + "/AssistantImageDrags";
}

void sweepNowAndThen()
{
    // Empty until the first call, so the first image drag of a process sweeps at once. The steady
    // clock keeps the interval right when the system time is changed.
    static std::optional<std::chrono::steady_clock::time_point> last;
    const auto now = std::chrono::steady_clock::now();
    if (last && now - *last < kSweepInterval) return;
    last = now;
    sweepAssistantImageDragFiles(kSweepAge);
}

// Borrowed: the QDrag owns the payload. `beginDrag` clears this by comparing addresses, without
// touching the object.
const QMimeData *activeDrag = nullptr;

struct Waiting {
    QPointer<QObject> context;
    std::function<void()> action;
};
std::vector<Waiting> &waiting()
{
    static std::vector<Waiting> list;
    return list;
}

void runSoon(const Waiting &entry)
{
    // The timer is tied to the context as well, so an action is also dropped when its context dies
    // between this call and the next turn of the event loop.
    if (entry.context) QTimer::singleShot(0, entry.context.data(), entry.action);
}

AssistantImageDragSource::StartObserver &startObserver()
{
    static AssistantImageDragSource::StartObserver observer;
    return observer;
}

} // namespace

Qt::DropAction AssistantImageDragSource::beginDrag(std::unique_ptr<QMimeData> data, const QPixmap &image, const QRectF &frame, QObject *view,
                                                   QPointF pointer, Qt::DropActions operation)
{
    if (!data || !view) return Qt::IgnoreAction;
    // On the heap under the view, as Qt frees a drag itself once it ends:
    // the view may even go while the drag runs its own event loop.
    auto *drag = new QDrag(view);
    // Taken before `release`, since the drag owns the payload from the next line on.
    const QMimeData *payload = data.get();
    drag->setMimeData(data.release());
    if (!image.isNull()) {
        drag->setPixmap(image);
        // Keeps the picture where it was under the pointer: pointer (50, 40) over a frame starting
        // at (30, 30) gives hot spot (20, 10).
        drag->setHotSpot((pointer - frame.topLeft()).toPoint());
    }
    // Set before `exec`, which runs a nested event loop: drop handlers called from there already
    // ask for `activeData` or call `afterDrag`.
    activeDrag = payload;
    if (const auto observer = startObserver()) observer(*payload, image, frame, operation);
    const Qt::DropAction done = drag->exec(operation);
    // A drag begun inside `exec` may have replaced this one. Its hold is then left alone, and the
    // waiting actions stay until it ends.
    if (activeDrag == payload) activeDrag = nullptr;
    if (!activeDrag) {
        // The list is emptied before anything is scheduled, so each action is scheduled once.
        const std::vector<Waiting> due = std::exchange(waiting(), {});
        for (const Waiting &entry : due) runSoon(entry);
    }
    return done;
}

const QMimeData *AssistantImageDragSource::activeData() { return activeDrag; }

void AssistantImageDragSource::setStartObserver(StartObserver observer) { startObserver() = std::move(observer); }

void AssistantImageDragSource::afterDrag(QObject *context, std::function<void()> action)
{
    if (!context || !action) return;
    Waiting entry{QPointer<QObject>(context), std::move(action)};
    if (activeDrag) waiting().push_back(std::move(entry));
    else runSoon(entry);
}

std::string assistantImageFileExtension(const QByteArray &bytes)
{
    const auto begins = [&](std::initializer_list<unsigned char> signature) {
        // Bytes shorter than a signature never match it, so the loop below cannot read past the
        // end.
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
    // Comes before the file is looked up, so this call cannot sweep away the file it is about to
    // return.
    sweepNowAndThen();
    // Eight bytes of the hash make the 16 hex digits of the folder name.
    const std::string digits = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).left(8).toHex().toStdString();
    const std::string folder = *root + "/" + digits;
    // A private folder: a link or another user's folder in its place is
    // refused, never written through.
    if (!storage::ensurePrivateFolder(folder)) return std::nullopt;
    const std::string file = folder + "/Assistant Image." + assistantImageFileExtension(bytes);
    struct stat status {};
    // `lstat` reports a link as itself, so a link fails the regular file test below even when its
    // target has the right size.
    if (::lstat(file.c_str(), &status) == 0) {
        // The folder name already stands for the content, so the size is the only further check; a
        // file of another length is replaced.
        if (S_ISREG(status.st_mode) && status.st_size == bytes.size()) return file;
        std::error_code ignored;
        // Removes a link itself, not its target. A failure is ignored here because the write below
        // decides the result.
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
    // Also the case when no image has been dragged yet and the folder does not exist.
    if (error) return 0;
    // With the time at 1000000 and an age of 86400 the cutoff is 913600: a folder changed at
    // 913599 goes, one changed at 913600 stays.
    const double cutoff = double(std::time(nullptr)) - olderThanSeconds;
    std::size_t removed = 0;
    for (const auto &entry : entries) {
        struct stat status {};
        // Plain files and links in the root are skipped; only real folders are candidates.
        if (::lstat(entry.path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
        if (double(status.st_mtim.tv_sec) >= cutoff) continue;
        // Errors are kept per entry, so a folder that cannot be removed does not stop the sweep
        // and is not counted.
        std::error_code ignored;
        if (std::filesystem::remove_all(entry.path(), ignored) > 0) ++removed;
    }
    return removed;
}

std::unique_ptr<QMimeData> assistantImageItemProvider(const QByteArray &bytes)
{
    const std::optional<std::string> file = assistantImageDragFile(bytes);
    // `beginDrag` takes a null payload as no drag and returns Qt::IgnoreAction, so the result can
    // be passed straight on.
    if (!file) return nullptr;
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(*file))});
    const std::string extension = assistantImageFileExtension(bytes);
    const QString type = extension == "jpg" ? QStringLiteral("image/jpeg") : extension == "gif" ? QStringLiteral("image/gif") : QStringLiteral("image/png");
    data->setData(type, bytes);
    return data;
}

} // namespace tamb
