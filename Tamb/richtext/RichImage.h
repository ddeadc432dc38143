#pragma once

#include "foundation/Observable.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace tamb {

// A picture that text shows, known by its size before its pixels: the
// header of the encoded bytes is read when the image is made, so text can
// be laid out at once, and the pixels are decoded once, off the main
// thread, the first time someone asks for them (a drawer then draws nothing
// until richImageDecoded() tells it to paint again). Any thread.
class RichImage : public std::enable_shared_from_this<RichImage> {
public:
    // The most memory one decoded image may take: an image whose header
    // declares more pixels than fit is refused before any decoding.
    static constexpr std::size_t kMaxDecodedBytes = 256u << 20;

    // An image from encoded bytes in a format the image readers know (PNG,
    // JPEG, GIF, SVG, a PDF's first page where the readers have them).
    // Nothing when no reader knows the bytes, the declared size is not
    // positive, or it is over kMaxDecodedBytes. `decodeBound` (when valid)
    // is the largest pixel size the pixels are decoded at, keeping the
    // aspect ratio; the size reported stays the image's own.
    static std::shared_ptr<RichImage> fromBytes(QByteArray bytes, QSize decodeBound = {});

    RichImage(const RichImage &) = delete;
    RichImage &operator=(const RichImage &) = delete;

    // The image's size in points (one pixel of the source a point).
    QSize size() const { return m_size; }
    const QByteArray &bytes() const { return m_bytes; }
    // Encoded bytes and decoded pixels together, for byte-bounded caches.
    std::size_t cost() const;

    // The pixels once decoded; a null image before that, and for good when
    // decoding failed. The first call starts the decoding.
    QImage pixels() const;
    bool decodeFailed() const { return m_state.load() == State::Failed; }
    // Decodes on the calling thread unless done already; the pixels after.
    QImage decodeBlocking() const;
    // The pixels smoothly scaled to `deviceSize` for a screen of
    // `devicePixelRatio`, so a redraw copies instead of resampling. Scaled
    // off the main thread: a null image until ready (the drawer shows
    // pixels() meanwhile), and richImageDecoded() fires when it is. A few
    // sizes are kept.
    QImage scaledPixels(QSize deviceSize, double devicePixelRatio) const;

    // How many images were decoded in this process, for tests.
    static std::size_t decodeCount();

private:
    enum class State { Waiting, Decoding, Done, Failed };
    RichImage(QByteArray bytes, QSize size, QSize decodeBound);
    void finish(QImage pixels) const;

    QByteArray m_bytes;
    QSize m_size;
    QSize m_decodeBound;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_finished;
    mutable QImage m_pixels;
    mutable std::atomic<State> m_state{State::Waiting};
    struct Scaled {
        QSize deviceSize;
        double devicePixelRatio = 1;
        QImage pixels; // null while being made
    };
    mutable std::vector<Scaled> m_scaled;
};

// Emitted on the main thread each time an image finished decoding: views
// that draw images repaint. Main thread only.
Signal<> &richImageDecoded();

} // namespace tamb
