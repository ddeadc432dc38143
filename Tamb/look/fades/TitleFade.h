#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>

#include <functional>
#include <optional>

class QPainter;

namespace tamb {

// Changing a one-line title from one text to another without a jump. When
// the new title extends the old one, only the added tail fades in (a cut);
// otherwise the old title fades out while the new one fades in (a cross).
// The titles are drawn once per change into images at the screen's scale.
namespace TitleFade {

inline constexpr double crossDuration = 0.55;
inline constexpr double cutDuration = 0.8 * crossDuration;
// The label shows again this long after a change.
inline constexpr double holdDuration = crossDuration + 0.05;

struct Ink {
    QFont font;
    QColor color;
    friend bool operator==(const Ink &, const Ink &) = default;
};

struct Rendered {
    QImage image; // device pixels; its device pixel ratio is the scale
    double width = 0;
    double height = 0;
    double inkRight = 0; // where the last inked column ends, in points
};

// The title drawn into an image no wider than `maxWidth` (truncated at the
// tail with an ellipsis when it is wider); none for an empty text or a size
// of half a point or less.
std::optional<Rendered> renderTitleImage(const QString &text, const Ink &ink, double maxWidth, double scale);
// The first column, from the left or the right, holding a pixel whose
// alpha is 13 or more; none when there is none or the image is not 32-bit.
std::optional<int> inkedColumn(const QImage &image, bool fromRight);
// When one text begins with the other and they differ: the longer one's
// tail beyond the shorter's characters (grapheme clusters), and whether `a`
// is the longer.
std::optional<std::pair<QString, bool>> sharedPrefixTail(const QString &a, const QString &b);
// An image cut at `offset` points, snapped to whole pixels (halves away
// from zero); none when the cut leaves either side empty.
struct Split {
    QImage head;
    QImage tail;
    double offset = 0;
};
std::optional<Split> splitTitleImage(const QImage &image, double offset, double scale);

// Ease-in-ease-out over [0, 1].
double ease(double t);

} // namespace TitleFade

// One change of a title to play.
struct TitleFadeRun {
    QString oldText;
    QString newText;
    friend bool operator==(const TitleFadeRun &, const TitleFadeRun &) = default;
};

// A title that fades its changes: the owner sets the value on every change
// and paints it; while a run plays the owner repaints every frame
// (`playing`). A title that only loses its tail, or changes from or to an
// empty text, changes at once. Main thread only.
class FadingTitle {
public:
    explicit FadingTitle(std::function<double()> mediaTime);

    // `animates`: whether changes fade (untitled buffers' titles do).
    // `snapshot`: a picture is being taken; no fade ever shows.
    void setValue(const QString &value, bool animates);
    const QString &value() const { return m_value; }
    void setSnapshot(bool snapshot) { m_snapshot = snapshot; }

    // The run playing now, if any.
    std::optional<TitleFadeRun> activeRun() const;
    bool playing() const { return activeRun().has_value(); }

    // The title in `rect`, vertically centred and left-aligned: the plain
    // text, or the run's images at their opacities now.
    void paint(QPainter &painter, const QRectF &rect, const TitleFade::Ink &ink, double scale);

private:
    void prepare(const TitleFadeRun &run, const TitleFade::Ink &ink, double width, double scale);

    std::function<double()> m_mediaTime;
    QString m_value;
    std::optional<QString> m_shown;
    std::optional<TitleFadeRun> m_held;
    double m_startedAt = 0;
    bool m_snapshot = false;
    // The pictures of the run being played, made at its first paint.
    struct Prepared {
        TitleFadeRun run;
        TitleFade::Ink ink;
        double width = 0;
        double scale = 1;
        enum class Kind { Cut, Cross, Whole, None } kind = Kind::None;
        QImage lower, upper;
        double upperX = 0;
    };
    std::optional<Prepared> m_prepared;
};

} // namespace tamb
