/*
 * Reads an image's size up front and decodes its pixels later, at most once per image. An atomic
 * state picks the one caller that decodes, on the compute queue or on its own thread, and finish()
 * publishes the result under the mutex. Scaled copies are made on the same queue from the decoded
 * pixels. Queued work ends by emitting richImageDecoded() on the main thread, so drawers ask
 * again.
 */
#include "richtext/RichImage.h"

#include "foundation/Dispatch.h"

#include <QBuffer>
#include <QImageReader>

namespace tamb {

namespace {

std::atomic<std::size_t> decodes{0};

int allocationLimitMegabytes() { return int(RichImage::kMaxDecodedBytes >> 20); }

bool fitsTheCap(QSize size)
{
    // Widened before multiplying, so large sides cannot overflow an int. At four bytes a pixel,
    // 8192 by 8192 is exactly the cap and passes; 8193 by 8192 does not.
    return size.width() > 0 && size.height() > 0
        && std::size_t(size.width()) * std::size_t(size.height()) * 4 <= RichImage::kMaxDecodedBytes;
}

QImage decode(const QByteArray &bytes, QSize size, QSize bound)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(allocationLimitMegabytes());
    // Only shrinks: 4000 by 3000 in a bound of 1000 by 1000 is read at 1000 by 750. A very thin
    // image, 5000 by 1 in 100 by 100, would round to no height, hence the least side of 1.
    if (bound.isValid() && (size.width() > bound.width() || size.height() > bound.height()))
        reader.setScaledSize(size.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    ++decodes;
    return reader.read();
}

} // namespace

RichImage::RichImage(QByteArray bytes, QSize size, QSize decodeBound)
    : m_bytes(std::move(bytes)), m_size(size), m_decodeBound(decodeBound)
{
}

std::shared_ptr<RichImage> RichImage::fromBytes(QByteArray bytes, QSize decodeBound)
{
    if (bytes.isEmpty()) return nullptr;
    QSize size;
    {
        // The buffer points at the local bytes, so this scope must close before they are moved
        // into the image.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAllocationLimit(allocationLimitMegabytes());
        if (!reader.canRead()) return nullptr;
        size = reader.size();
    }
    if (!size.isValid()) {
        // A reader that cannot tell the size from the header: decode now to
        // learn it (still under the allocation cap).
        const QImage whole = decode(bytes, {}, {});
        if (whole.isNull()) return nullptr;
        size = whole.size();
        if (!fitsTheCap(size)) return nullptr;
        std::shared_ptr<RichImage> image(new RichImage(std::move(bytes), size, decodeBound));
        // Finished before anyone else holds the image, so pixels() finds it Done and starts no
        // second decode.
        image->finish(decodeBound.isValid() && (size.width() > decodeBound.width() || size.height() > decodeBound.height())
                          ? whole.scaled(size.scaled(decodeBound, Qt::KeepAspectRatio), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                          : whole);
        return image;
    }
    if (!fitsTheCap(size)) return nullptr;
    return std::shared_ptr<RichImage>(new RichImage(std::move(bytes), size, decodeBound));
}

std::size_t RichImage::cost() const
{
    // Counts the pixels at their bounded size whether or not they are decoded yet, so the cost
    // does not change while a cache holds the image.
    QSize decoded = m_size;
    if (m_decodeBound.isValid() && (decoded.width() > m_decodeBound.width() || decoded.height() > m_decodeBound.height()))
        decoded = decoded.scaled(m_decodeBound, Qt::KeepAspectRatio);
    return std::size_t(m_bytes.size()) + std::size_t(decoded.width()) * std::size_t(decoded.height()) * 4 + 256;
}

void RichImage::finish(QImage pixels) const
{
    {
        std::lock_guard lock(m_mutex);
        m_pixels = std::move(pixels);
        // Stored under the mutex, so a waiter in decodeBlocking() cannot check the state, miss the
        // notification and sleep on.
        m_state.store(m_pixels.isNull() ? State::Failed : State::Done);
    }
    m_finished.notify_all();
}

QImage RichImage::pixels() const
{
    State expected = State::Waiting;
    // Only the caller that moves Waiting to Decoding queues the work; the others get whatever is
    // there, null until finish().
    if (m_state.compare_exchange_strong(expected, State::Decoding)) {
        // Keeps the image alive until the queued decode has run, even if every other owner lets
        // go.
        std::shared_ptr<const RichImage> self = shared_from_this();
        computeQueue().async([self] {
            self->finish(decode(self->m_bytes, self->m_size, self->m_decodeBound));
            runOnMain([] { richImageDecoded().emit(); });
        });
        return {};
    }
    std::lock_guard lock(m_mutex);
    return m_pixels;
}

QImage RichImage::decodeBlocking() const
{
    State expected = State::Waiting;
    if (m_state.compare_exchange_strong(expected, State::Decoding)) {
        finish(decode(m_bytes, m_size, m_decodeBound));
    }
    std::unique_lock lock(m_mutex);
    // If another thread is decoding, this waits for that result instead of decoding again. A
    // failure ends the wait too, with a null image.
    m_finished.wait(lock, [&] { const State state = m_state.load(); return state == State::Done || state == State::Failed; });
    return m_pixels;
}

QImage RichImage::scaledPixels(QSize deviceSize, double devicePixelRatio) const
{
    if (deviceSize.isEmpty()) return {};
    // Called before the lock is taken, as pixels() locks the same non-recursive mutex.
    const QImage source = pixels();
    if (source.isNull()) return {};
    constexpr std::size_t kSizesKept = 4;
    std::lock_guard lock(m_mutex);
    // An entry still being made matches as well and returns its null image, so repeated redraws
    // queue no second job.
    for (const Scaled &entry : m_scaled)
        if (entry.deviceSize == deviceSize && entry.devicePixelRatio == devicePixelRatio) return entry.pixels;
    if (m_scaled.size() >= kSizesKept) m_scaled.erase(m_scaled.begin());
    m_scaled.push_back({deviceSize, devicePixelRatio, {}});
    std::shared_ptr<const RichImage> self = shared_from_this();
    computeQueue().async([self, source, deviceSize, devicePixelRatio] {
        QImage scaled = source.size() == deviceSize ? source.copy() : source.scaled(deviceSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(devicePixelRatio);
        {
            std::lock_guard done(self->m_mutex);
            // Looked up again by size, since entries may have shifted meanwhile; if this one was
            // dropped, the result is not kept.
            for (Scaled &entry : self->m_scaled)
                if (entry.deviceSize == deviceSize && entry.devicePixelRatio == devicePixelRatio) entry.pixels = scaled;
        }
        runOnMain([] { richImageDecoded().emit(); });
    });
    return {};
}

std::size_t RichImage::decodeCount() { return decodes.load(); }

Signal<> &richImageDecoded()
{
    static Signal<> signal;
    return signal;
}

} // namespace tamb
