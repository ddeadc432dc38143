/*
 * Measures, hit-tests and paints one row of the file outline from a FileRowCellState and the row's
 * size. The layout helpers compute where the name, its folder segments and the trailing marks lie;
 * the hit tests and the painting call the same helpers, so a geometry change has to be made there
 * to keep clicks and pixels together. Trailing marks are laid out from the right edge inwards, and
 * the name gets what remains between them and its depth's text start. Coordinates are relative to
 * the row's top left corner. Glyph choices and glyph images sit in static caches without a lock,
 * so painting has to stay on one thread.
 */
#include "sidebar/view/FileRowCell.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPalette>

#include <cmath>
#include <unordered_map>

#include "sidebar/FileOutlineRules.h"
#include "look/lists/SidebarStyle.h"
#include "look/glyphs/FileIcon.h"
#include "look/glyphs/FileGlyphs.h"
#include "foundation/view/ColourAlpha.h"

namespace tamb::FileRowCell {

namespace {

// Measuring, painting and the rename prefix all join segments with this text; a different
// separator in one of them would shift the segment frames off the drawn names.
const QString separator = QStringLiteral(" / ");

// The glyph a kind of file gets, chosen once per kind.
struct RowGlyph {
    std::optional<FileIcon::Glyph> glyph; // a custom glyph, else the symbol
    // Stays empty when a custom glyph is set.
    std::string symbol;
    // A template is painted in the tint; the others go out without one while the row is at rest.
    // Symbols keep the default.
    bool isTemplate = true;
    FileIcon::Tint tint;
    // Added to the glyph column's centre when the image is placed, not baked into the cached
    // image.
    double xOffset = 0;
    // The kind's key, reused as the first part of the image cache key.
    std::string key;
};

// Looks the kind up by its key and fills the entry on first use. The returned reference stays
// valid as the cache grows, because an unordered_map doesn't move its elements on a rehash, and
// nothing is erased here.
const RowGlyph &fileGlyph(const std::string &path, const std::optional<std::string> &language)
{
    static std::unordered_map<std::string, RowGlyph> cache;
    const std::string key = FileIcon::kindKey(path, language);
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    RowGlyph made;
    made.key = key;
    if (auto glyph = FileIcon::glyph(path, language)) {
        made.glyph = glyph;
        using G = FileIcon::Glyph;
        made.isTemplate = *glyph == G::Python || *glyph == G::Rust || *glyph == G::Ignore;
        made.tint = FileIcon::glyphTint(*glyph);
        made.xOffset = FileGlyphs::glyphHorizontalOffset(*glyph);
    } else {
        const FileIcon::SymbolAndTint symbol = FileIcon::symbolAndTint(path, language);
        made.symbol = symbol.symbol;
        made.tint = symbol.tint;
        made.xOffset = FileGlyphs::symbolHorizontalOffset(symbol.symbol);
    }
    return cache.emplace(key, std::move(made)).first->second;
}

// Tinted glyph images, one per glyph, state and appearance.
QPixmap glyphImage(const std::string &cacheKey, qreal ratio, const std::function<void(QPainter &, QPointF)> &draw)
{
    static std::unordered_map<std::string, QPixmap> cache;
    // The scale is part of the key, as hundredths: 1.5 gives 150, so screens of different density
    // don't share an image.
    const std::string key = cacheKey + "|" + std::to_string(int(ratio * 100));
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    // Rounded up so that a fractional scale doesn't cut the edge: 18 points at 1.25 are 22.5
    // pixels, which makes 23.
    QPixmap image(QSize(int(std::ceil(18 * ratio)), int(std::ceil(18 * ratio))));
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is copied into the cache.
        QPainter painter(&image);
        draw(painter, QPointF(9, 9));
    }
    return cache.emplace(key, image).first->second;
}

// A colour at half its alpha laid over the list's background, opaque.
QColor dimmed(const QColor &color, const QColor &background)
{
    const double e = color.alphaF() * 0.5;
    return QColor::fromRgbF(float(color.redF() * e + background.redF() * (1 - e)), float(color.greenF() * e + background.greenF() * (1 - e)),
                            float(color.blueF() * e + background.blueF() * (1 - e)));
}

QFont smallFont()
{
    QFont font = rowFont();
    font.setPixelSize(11);
    return font;
}

QFont letterFont()
{
    QFont font = rowFont();
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

QFont rowFont()
{
    // Built from the application's font on the first call and then kept, so the application object
    // must exist by then. Measuring and painting thereby share one font.
    static const QFont font = [] {
        QFont made = QGuiApplication::font();
        made.setPixelSize(13);
        return made;
    }();
    return font;
}

// The name's left edge at a depth, shared by painting and the segment frames.
double textX(int depth) { return FileOutlineRules::levelX(depth, FileOutlineRules::textStart); }

// The width kept free at the right edge. Each mark further in replaces the reserve with its own,
// larger one, counted from the badge if there is one: a git letter alone needs trail + 21, with a
// badge trail + 34. The stage box counts the git letter's place even when there is no letter,
// matching stageBoxRect.
double trailingReserve(bool badge, bool gitStatus, bool stageBox)
{
    double reserve = 2;
    if (badge) reserve = std::max(trail + 13, 2.0);
    if (gitStatus) reserve = std::max(reserve, (badge ? trail + 13 : trail) + 21);
    if (stageBox) reserve = std::max(reserve, (badge ? trail + 13 : trail) + gitBox + stageGap + FileRowCell::stageBox + 6);
    return reserve;
}

// The width of the joined names less one point per separator, the same step segmentFrames takes
// from one segment to the next: three names lose 2 points. The empty case is handled apart because
// size() - 1 would wrap around.
double segmentsTextWidth(const std::vector<std::string> &names)
{
    QStringList parts;
    for (const std::string &name : names) parts << QString::fromStdString(name);
    const QFontMetricsF metrics(rowFont());
    return metrics.horizontalAdvance(parts.join(separator)) - double(names.empty() ? 0 : names.size() - 1);
}

// A row counts as a chain from two segments on; below that the plain name is measured.
double nameWidth(const FileRowCellState &state)
{
    if (state.segments.size() >= 2) return segmentsTextWidth(state.segments);
    return QFontMetricsF(rowFont()).horizontalAdvance(QString::fromStdString(state.name));
}

// The left and right edge of each segment's visible part, with the segment's index kept: a hidden
// one is an empty entry, not a missing one. The list is empty for a row that is not a chain.
std::vector<std::optional<std::pair<double, double>>> segmentFrames(const FileRowCellState &state, double width)
{
    std::vector<std::optional<std::pair<double, double>>> frames;
    if (state.segments.size() < 2) return frames;
    const QFontMetricsF metrics(rowFont());
    const double start = textX(state.depth);
    const double available = width - trailingReserve(state.isSymlink, state.gitStatus.has_value()) - start;
    const double total = segmentsTextWidth(state.segments);
    // Truncated at the head: what lies left of the ellipsis is hidden.
    const double ellipsis = metrics.horizontalAdvance(QChar(0x2026));
    // How far the text slides left when it is too wide. With 200 points of text in 150, the shift
    // is 50: a first segment from 0 to 40 ends at -10 and is hidden, and one from 51 to 111 shows
    // from the ellipsis's right edge to 61.
    const double shift = total > available ? total - available : 0;
    // A segment has to reach more than a point past the ellipsis to count as visible.
    const double cut = shift > 0 ? ellipsis + 1 : 1;
    double x = 0;
    for (size_t index = 0; index < state.segments.size(); ++index) {
        const double w = metrics.horizontalAdvance(QString::fromStdString(state.segments[index]));
        const double minX = std::max(x - shift, shift > 0 ? ellipsis : 0.0), maxX = x + w - shift;
        // Segments narrower than 6 points get no frame either, so they can be neither hit nor
        // marked.
        if (w < 6 || maxX <= cut) frames.push_back(std::nullopt);
        else frames.push_back(std::pair(start + minX, start + maxX));
        // Advances for hidden segments too, since later positions build on it.
        x += w + metrics.horizontalAdvance(separator) - 1;
    }
    return frames;
}

// Widens each frame by 2.5 points on both sides, the same margin the painted marks have. Where
// widened frames meet, the left segment wins; elsewhere between segments there is no hit.
std::optional<int> segmentIndex(const FileRowCellState &state, double width, double x)
{
    const auto frames = segmentFrames(state, width);
    for (size_t index = 0; index < frames.size(); ++index)
        if (frames[index] && x >= frames[index]->first - 2.5 && x <= frames[index]->second + 2.5) return int(index);
    return std::nullopt;
}

// One Latin letter per kind; untracked and added files share "A". The views point at string
// literals, so they don't expire.
std::string_view gitLetter(GitStatusKind kind)
{
    switch (kind) {
    case GitStatusKind::Modified: return "M";
    case GitStatusKind::Untracked:
    case GitStatusKind::Added: return "A";
    case GitStatusKind::Deleted: return "D";
    case GitStatusKind::Unmerged: return "C";
    }
    // Reached only by a value outside the enumerators. Without a default case the compiler can
    // warn when a kind is added.
    return "M";
}

QColor gitLetterColor(GitStatusKind kind, bool dark)
{
    using Kind = FileIcon::Tint::Kind;
    switch (kind) {
    case GitStatusKind::Modified: return FileGlyphs::tintColor(FileIcon::Tint::named(Kind::Blue), dark);
    case GitStatusKind::Untracked:
    case GitStatusKind::Added: return dark ? QColor(48, 209, 88) : QColor(52, 199, 89);
    case GitStatusKind::Deleted: return FileGlyphs::tintColor(FileIcon::Tint::named(Kind::Red), dark);
    case GitStatusKind::Unmerged: return FileGlyphs::tintColor(FileIcon::Tint::named(Kind::Orange), dark);
    }
    return Qt::gray;
}

namespace {

// The letter's box, centred in height and moved 13 points inwards to clear a symlink badge. It is
// computed whether or not the row has a git status, because the stage box is placed from it.
QRectF gitBoxRect(const FileRowCellState &state, double width, double height)
{
    const double inset = trail + (state.isSymlink ? 13 : 0);
    return QRectF(width + 1 - inset - gitBox, (height - gitBox) / 2, gitBox, gitBox);
}

} // namespace

// Placed left of the git letter's box even when no letter is drawn, so the stage boxes line up
// across rows with and without one. None when the row has no staged state.
std::optional<QRectF> stageBoxRect(const FileRowCellState &state, double width, double height)
{
    if (!state.stagedState) return std::nullopt;
    const QRectF letter = gitBoxRect(state, width, height);
    return QRectF(letter.left() - stageGap - stageBox + state.contentNudge, (height - stageBox) / 2, stageBox, stageBox);
}

bool stageBoxHit(const FileRowCellState &state, double width, double height, QPointF point)
{
    const std::optional<QRectF> box = stageBoxRect(state, width, height);
    // Three points of slack on every side make the small box easier to hit.
    return box && box->adjusted(-3, -3, 3, 3).contains(point);
}

// Returns the row's status when the point is on its letter, with the same slack as the stage box.
std::optional<GitStatusKind> gitLetterHit(const FileRowCellState &state, double width, double x, double y, double height)
{
    if (!state.gitStatus) return std::nullopt;
    if (gitBoxRect(state, width, height).adjusted(-3, -3, 3, 3).contains(QPointF(x, y))) return state.gitStatus;
    return std::nullopt;
}

// The part of a chain before the segment being renamed: for src, app, main with segment 2 it is
// "src / app / ". Segment 0 has nothing before it and gives an empty string.
QString editingPrefix(const FileRowCellState &state)
{
    // The test for less than 1 comes before the cast, where a negative number would turn into a
    // huge one.
    if (!state.editingSegment || *state.editingSegment < 1 || size_t(*state.editingSegment) > state.segments.size()) return {};
    QStringList parts;
    for (int index = 0; index < *state.editingSegment; ++index) parts << QString::fromStdString(state.segments[size_t(index)]);
    return parts.join(separator) + separator;
}

namespace {

// qGray weighs the channels and ignores alpha, so alpha is put back: pure red becomes level 87.
QColor grey(const QColor &color)
{
    const int level = qGray(color.rgb());
    QColor out(level, level, level);
    out.setAlphaF(color.alphaF());
    return out;
}

} // namespace

// Paints back to front: outline, glyph, trailing marks, segment marks, name, licence, install
// mark. The selection band isn't drawn here; `bandEmphasized` only turns the row's colours to
// white.
void paint(QPainter &painter, const QRectF &rect, const FileRowCellState &state, const QPalette &palette)
{
    painter.save();
    painter.translate(rect.topLeft());
    if (state.inactive) painter.setOpacity(0.9);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const double width = rect.width(), height = rect.height();
    const bool dark = SidebarStyle::isDark(palette);
    const QColor labelColor = SidebarStyle::label(palette);
    const QColor secondary = SidebarStyle::secondaryLabel(palette);
    const QColor background = palette.color(QPalette::Base);
    const QFont font = rowFont();
    const QFontMetricsF metrics(font);
    const double lineHeight = std::ceil(metrics.height());
    const double x0 = textX(state.depth);

    // The row standing for entries left out carries a line of italic text and nothing else. It
    // returns early, so it restores the painter itself.
    if (state.truncation) {
        QFont italic = font;
        italic.setItalic(true);
        painter.setFont(italic);
        painter.setPen(SidebarStyle::tertiaryLabel(palette));
        painter.drawText(QRectF(x0, 0, std::max(0.0, width - x0 - 3), height), Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetricsF(italic).elidedText(QString::fromStdString(FileOutlineRules::truncationText(state.truncatedCount)),
                                                          Qt::ElideRight, std::max(0.0, width - x0 - 3)));
        painter.restore();
        return;
    }

    // A row being renamed drops the white colours and shows the accent outline instead.
    const bool highlighted = state.bandEmphasized && !state.isEditing;
    const QColor accent = SidebarStyle::accent(palette);

    // The accent outline of a context menu or a rename in progress.
    if ((state.showsContextOutline && !highlighted) || state.isEditing) {
        const QRectF band(9, 0, std::max(0.0, width - 18), height);
        painter.setPen(QPen(accent, 1.5));
        painter.setBrush(withAlpha(accent, 0.1));
        // Inset by half the 1.5 point pen, so the stroke stays inside the band.
        painter.drawRoundedRect(band.adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
    }

    // Everything but the outline moves with the nudge.
    painter.translate(state.contentNudge, 0);
    // The glyph.
    const bool chevron = state.isDirectory;
    // An ignored folder keeps its chevron at full strength; its name still fades further down.
    const bool dim = state.isGitIgnored && !chevron;
    const char *appearance = dark ? "d" : "l";
    QPixmap glyph;
    double xOffset = 0;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 2;
    if (chevron) {
        const std::string base = state.expanded ? "chevDown" : "chevRight";
        const QColor tint = highlighted ? QColor(Qt::white) : labelColor;
        // The code stands for the tint in the cache key: "w" white, "r" resting, "i" dimmed, with
        // "g" added for an inactive window. A new tint needs a code of its own.
        const std::string code = std::string(highlighted ? "w" : "r") + (state.inactive ? "g" : "");
        glyph = glyphImage(base + "|" + code + "|" + appearance, ratio, [&](QPainter &p, QPointF c) {
            FileGlyphs::paintSymbol(p, state.expanded ? "chevron.down" : "chevron.right", c, 10, FileIcon::Weight::Semibold, tint);
        });
    } else {
        const RowGlyph &kind = fileGlyph(state.path, state.language);
        xOffset = kind.xOffset;
        QColor resting = FileGlyphs::tintColor(kind.tint, dark);
        if (state.inactive) resting = grey(resting);
        std::optional<QColor> tint;
        std::string code;
        if (dim && kind.isTemplate) {
            tint = dimmed(resting, background);
            code = "i";
        } else if (dim) {
            // Dimming comes before highlighting, so an ignored file's glyph stays dimmed on a
            // highlighted row too.
            tint = dimmed(resting, background);
            code = "i";
        } else if (highlighted) {
            tint = QColor(Qt::white);
            code = "w";
        } else if (kind.isTemplate) {
            tint = resting;
            code = "r";
        }
        // A glyph with its own colours has no tint at rest; in an inactive window it gets the
        // greyed one, so no colour is left.
        if (state.inactive && !tint) tint = resting;
        if (state.inactive) code += "g";
        glyph = glyphImage(kind.key + "|" + code + "|" + appearance, ratio, [&](QPainter &p, QPointF c) {
            if (kind.glyph) FileGlyphs::paintGlyph(p, *kind.glyph, c, tint, dark);
            else FileGlyphs::paintSymbol(p, kind.symbol, c, FileIcon::symbolPointSize(kind.symbol), FileIcon::symbolWeight(kind.symbol),
                                         tint.value_or(resting));
        });
    }
    if (!glyph.isNull()) {
        const QSizeF size = glyph.deviceIndependentSize();
        const double centre = FileOutlineRules::levelX(state.depth, FileOutlineRules::glyphCentre);
        // Rounded to half points, so 23.3 becomes 23.5; a chevron sits one point further left than
        // a file's glyph.
        const double gx = std::round(2 * (centre + xOffset + (chevron ? -1 : 0) - size.width() / 2)) / 2;
        const double gy = std::round((height - size.height()) / 2);
        painter.drawPixmap(QPointF(gx, gy), glyph);
    }

    // The git letter.
    if (state.gitStatus) {
        const QRectF box = gitBoxRect(state, width, height);
        painter.setPen(Qt::NoPen);
        painter.setBrush(state.inactive ? grey(gitLetterColor(*state.gitStatus, dark)) : gitLetterColor(*state.gitStatus, dark));
        painter.drawRoundedRect(box, 4, 4);
        painter.setFont(letterFont());
        painter.setPen(Qt::white);
        // The length is given because a string_view promises no terminating null.
        painter.drawText(box, Qt::AlignCenter, QString::fromLatin1(gitLetter(*state.gitStatus).data(), 1));
    }
    // The staged-state box: filled and checked when staged, a dash when in
    // part, an empty outline when not.
    if (const std::optional<QRectF> box = stageBoxRect(state, width, height)) {
        // Saved apart so that the box's pen and brush don't carry over to the marks after it.
        painter.save();
        const QColor fill = state.inactive ? grey(accent) : accent;
        if (*state.stagedState == StagedState::Unstaged) {
            painter.setPen(QPen(highlighted ? QColor(Qt::white) : secondary, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box->adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
        } else {
            painter.setPen(highlighted ? QPen(QColor(Qt::white), 1) : QPen(Qt::NoPen));
            painter.setBrush(fill);
            painter.drawRoundedRect(box->adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
            painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            if (*state.stagedState == StagedState::Staged) {
                // The tick's short stroke ends at 42 percent of the width: 4.2 points into a box
                // 10 wide.
                const QPointF points[] = {{box->left() + 3.5, box->center().y() + 0.5},
                                          {box->left() + box->width() * 0.42, box->bottom() - 3.5},
                                          {box->right() - 3.5, box->top() + 3.5}};
                painter.drawPolyline(points, 3);
            } else {
                painter.drawLine(QPointF(box->left() + 4, box->center().y()), QPointF(box->right() - 4, box->center().y()));
            }
        }
        painter.restore();
    }
    // The symlink badge.
    if (state.isSymlink) {
        const QPointF centre(width - badgeSize - trail + badgeSize / 2, std::round((height - badgeSize) / 2) + badgeSize / 2);
        FileGlyphs::paintSymbol(painter, "arrow.turn.down.right", centre, 9, FileIcon::Weight::Semibold,
                                highlighted ? QColor(Qt::white) : secondary);
    }

    // The name.
    const double reserve = trailingReserve(state.isSymlink, state.gitStatus.has_value(), state.stagedState.has_value()) + (state.installState ? 16 : 0);
    // Never negative, even when a deep row in a narrow sidebar has no room for a name.
    const QRectF text(x0, std::round((height - lineHeight) / 2), std::max(0.0, width - reserve - x0), lineHeight);
    QColor nameColor = labelColor;
    if (highlighted) nameColor = Qt::white;
    else if (state.isGitIgnored) nameColor = withAlpha(dark ? QColor(Qt::white) : QColor(Qt::black), 0.5);
    painter.setFont(font);
    // While renaming, only the segments before the edited one are painted; the name itself is left
    // to the rename field.
    if (state.isEditing) {
        if (state.editingSegment) {
            painter.setPen(highlighted ? QColor(Qt::white) : labelColor);
            painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, editingPrefix(state));
        }
    } else if (state.segments.size() >= 2) {
        const auto frames = segmentFrames(state, width);
        // The rounded area behind a segment, cut to the name's own edges; none for an index out of
        // range, a hidden segment or one with no width left.
        auto markRect = [&](int index) -> std::optional<QRectF> {
            if (index < 0 || size_t(index) >= frames.size() || !frames[size_t(index)]) return std::nullopt;
            const double left = std::round(std::max(x0 - 2.5, frames[size_t(index)]->first - 2.5));
            const double right = std::round(std::min(frames[size_t(index)]->second + 2.5, width - reserve + 2.5));
            if (left >= right) return std::nullopt;
            return QRectF(left, 3, right - left, height - 6);
        };
        // The hover fill gives way when the same segment already carries the menu's or the drop's
        // mark.
        if (state.hoveredSegment && state.hoveredSegment != state.contextSegment && state.hoveredSegment != state.dropSegment)
            if (auto mark = markRect(*state.hoveredSegment)) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(highlighted ? withAlpha(Qt::white, 0.28) : withAlpha(labelColor, 0.08));
                painter.drawRoundedRect(*mark, 5, 5);
            }
        // The drop mark comes second and is filled twice as strongly, so it stays visible over the
        // menu's.
        for (auto [segment, fill] : {std::pair(state.contextSegment, 0.1), std::pair(state.dropSegment, 0.2)})
            if (segment)
                if (auto mark = markRect(*segment)) {
                    painter.setPen(QPen(accent, 1.5));
                    painter.setBrush(withAlpha(accent, fill));
                    painter.drawRoundedRect(mark->adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
                }
        QStringList parts;
        for (const std::string &name : state.segments) parts << QString::fromStdString(name);
        const QString joined = parts.join(separator);
        painter.setPen(nameColor);
        // Cut at the head, as segmentFrames assumes; eliding at another end would put the marks on
        // the wrong names.
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, metrics.elidedText(joined, Qt::ElideLeft, text.width()));
    } else {
        painter.setPen(nameColor);
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                         metrics.elidedText(QString::fromStdString(state.name), Qt::ElideRight, text.width()));
    }
    // The licence type after the name, in small type.
    if (!state.isEditing && state.licenseType) {
        // Starts 6 points after the full, uncut name: a name 100 wide at 40 puts it at 146. A name
        // that fills its space pushes this past the limit below, and the licence is dropped.
        const double sx = std::round(x0 + nameWidth(state) + 6);
        if (sx < width - reserve) {
            const QFont small = smallFont();
            painter.setFont(small);
            painter.setPen(highlighted ? withAlpha(Qt::white, 0.7) : withAlpha(dark ? QColor(Qt::white) : QColor(Qt::black), 0.32));
            const double available = width - reserve - sx;
            painter.drawText(QRectF(sx, text.top(), available, text.height()), Qt::AlignVCenter | Qt::AlignLeft,
                             QFontMetricsF(small).elidedText(QString::fromStdString(*state.licenseType), Qt::ElideRight, available));
        }
    }
    // A manifest's install: a quarter arc turning while it runs, a red mark
    // when it failed.
    if (state.installState) {
        const QRectF mark = installMarkRect(state, width, height);
        painter.setBrush(Qt::NoBrush);
        if (*state.installState == DependencyInstall::RunState::Running) {
            painter.setPen(QPen(withAlpha(highlighted ? QColor(Qt::white) : labelColor, 0.25), 1.6));
            painter.drawEllipse(mark.adjusted(1, 1, -1, -1));
            painter.setPen(QPen(highlighted ? QColor(Qt::white) : labelColor, 1.6, Qt::SolidLine, Qt::RoundCap));
            // Qt counts sixteenths of a degree counterclockwise from three o'clock. Phase 0 starts
            // at 90 degrees, the top, and phase 0.25 at 0, the right, so a growing phase turns
            // clockwise. The negative span of 100 degrees runs clockwise too.
            const int start = int(std::lround((90 - state.spinnerPhase * 360) * 16));
            painter.drawArc(mark.adjusted(1, 1, -1, -1), start, -100 * 16);
        } else {
            const QColor red = dark ? QColor(255, 105, 97) : QColor(215, 0, 21);
            painter.setPen(Qt::NoPen);
            // Colours swap on a highlighted row: a white disc with a red mark.
            painter.setBrush(highlighted ? QColor(Qt::white) : red);
            painter.drawEllipse(mark);
            painter.setPen(QPen(highlighted ? red : QColor(Qt::white), 1.6, Qt::SolidLine, Qt::RoundCap));
            const double cx = mark.center().x();
            painter.drawLine(QPointF(cx, mark.top() + 3), QPointF(cx, mark.center().y() + 1));
            // With the round cap, the point becomes the dot of the exclamation mark.
            painter.drawPoint(QPointF(cx, mark.bottom() - 3));
        }
    }
    painter.restore();
}

// The mark's square, just right of where the name ends. With no other marks in a row 240 wide, the
// reserve is 2: the square spans 222 to 234, and paint ends the name at 240 - 18 = 222. Changing
// the side or the gap means changing the 16 in paint as well.
QRectF installMarkRect(const FileRowCellState &state, double width, double height)
{
    const double reserve = trailingReserve(state.isSymlink, state.gitStatus.has_value(), state.stagedState.has_value());
    constexpr double side = 12;
    return QRectF(width - reserve - 4 - side, (height - side) / 2, side, side);
}

} // namespace tamb::FileRowCell
