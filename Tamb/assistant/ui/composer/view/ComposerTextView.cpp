#include "assistant/ui/composer/view/ComposerTextView.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QMimeDatabase>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtWidgets/QGraphicsEffect>
#include <QtGui/QClipboard>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtCore/QBuffer>
#include <QtGui/QStyleHints>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "WordloomTextView/layout/ShapedLine.h"
#include "WordloomTextView/layoutmanager/TextHeightMeasure.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextViewDelegate.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/ui/composer/view/ComposerMotion.h"
#include "foundation/ChangedField.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "assistant/ui/transcript/ProsePressRecords.h"
#include "assistant/ui/composer/ComposerLayout.h"
#include "editor/view/PaneDropZones.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"
#include "look/scroll/ThinScroller.h"
#include "foundation/view/AppFont.h"

namespace tamb {

namespace {

// The largest image file a paste reads; bigger ones are left out.
constexpr qint64 maxPastedImageBytes = 25LL * 1024 * 1024;

bool isImageFile(const QString &path)
{
    // Looked at before anything opens it: a pipe or a device named like a
    // picture would block the reader.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (info.st_size <= 0 || info.st_size > maxPastedImageBytes) return false;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    return type.name().startsWith(QLatin1String("image/"));
}

QList<QUrl> fileURLs(const QMimeData &data)
{
    QList<QUrl> urls;
    if (data.hasUrls()) urls = data.urls();
    // The file managers of GNOME and its kin put "copy" or "cut", then one
    // URL a line.
    const QByteArray copied = data.data(QStringLiteral("x-special/gnome-copied-files"));
    if (!copied.isEmpty()) {
        const QList<QByteArray> lines = copied.split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i)
            if (!lines[i].trimmed().isEmpty()) urls.push_back(QUrl::fromEncoded(lines[i].trimmed()));
    }
    return urls;
}

class PlaceholderLayer final : public QWidget {
public:
    explicit PlaceholderLayer(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    std::function<void(QPainter &)> paint;
    // The placeholder as last drawn, and the text, colour, size, scale and
    // font it was drawn for.
    QImage picture;
    QString pictureFor;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (paint) paint(painter);
    }
};

} // namespace

// Records every replacement of the field's text as a step of the chat's
// composer history; a run of typed characters is one step.
class ComposerTextView::Recorder final : public wordloom::TextViewDelegate {
public:
    explicit Recorder(ComposerTextView &view) : m_view(view) {}

    void textViewWillReplaceContents(wordloom::TextView &view, wordloom::TextRange range, const std::u16string &) override
    {
        m_removed = view.textStorage()->substring(range);
    }

    void textViewDidReplaceContents(wordloom::TextView &, wordloom::TextRange range, const std::u16string &string) override
    {
        m_view.mirrorReplacement(size_t(range.location), size_t(range.length), string);
        if (m_view.m_syncing) return;
        auto owner = m_view.m_owner.lock();
        if (!owner) return;
        ComposerUndo &history = owner->composerUndo;
        const bool typing = m_removed.empty() && string.size() == 1 && string != u"\n";
        // A typed character right after the run before it joins that step,
        // unless it starts a new word.
        if (typing && m_run && history.undoTarget() == &m_view && m_run->location + m_run->inserted.size() == size_t(range.location) &&
            !(isWhiteSpace(m_run->inserted.back(), WhiteSpace::Unicode) && !isWhiteSpace(string[0], WhiteSpace::Unicode))) {
            m_run->inserted += string;
            return;
        }
        auto step = std::make_shared<Step>(Step{size_t(range.location), m_removed, string});
        m_run = typing ? step : nullptr;
        QPointer<ComposerTextView> view(&m_view);
        history.registerUndo("Typing", [view, step](AssistantState &) {
            if (!view) return;
            view->m_recorder->m_run.reset();
            view->replaceCharacters(wordloom::TextRange(wordloom::TextOffset(step->location), wordloom::TextOffset(step->inserted.size())),
                                    step->removed);
        }, &m_view);
    }

    void breakRun() { m_run.reset(); }

private:
    struct Step {
        size_t location = 0;
        std::u16string removed;
        std::u16string inserted;
    };
    ComposerTextView &m_view;
    std::u16string m_removed;
    std::shared_ptr<Step> m_run;
};

QFont ComposerTextView::composerFont()
{
    return appFontInPixels(14);
}

namespace {

// The one off-screen text system that measures the field's text: the
// engine's own layout of the composer's font, so the field grows by the
// lines it draws.
wordloom::TextHeightMeasure &measuringText()
{
    static wordloom::TextHeightMeasure measure(wordloom::baseAttributesForFont(ComposerTextView::composerFont(), Qt::black));
    return measure;
}

} // namespace

double ComposerTextView::composerLineHeight()
{
    static const double height = measuringText().lineHeight();
    return height;
}

ComposerTextView::ComposerTextView(std::shared_ptr<AssistantState> owner, QWidget *parent)
    : wordloom::TextView(QString(), composerFont(), QApplication::palette().color(QPalette::Text), 1.0, true, true, true, 0, false,
                         nullptr, parent)
    , m_owner(owner)
    , m_clock(owner ? &owner->hub().clock() : nullptr)
    , m_recorder(std::make_unique<Recorder>(*this))
{
    setObjectName(QStringLiteral("composerTextView"));
    // The chat's composer history is the field's undo; a field with no chat
    // (the side chat's) keeps its own.
    allowsUndo = !owner;
    setDelegate(m_recorder.get());
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The field's own scroller lies over its trailing edge only while it
    // scrolls, and stops above the controls at the foot.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroller = new QScrollBar(Qt::Vertical, this);
    m_scroller->setObjectName(QStringLiteral("composerScroller"));
    m_scroller->setCursor(Qt::ArrowCursor);
    m_scroller->setStyleSheet(thinScrollerStyleSheet(Qt::Vertical, 8, 3, 1));
    m_scroller->hide();
    QScrollBar *inner = verticalScrollBar();
    connect(inner, &QScrollBar::rangeChanged, this, [this](int minimum, int maximum) {
        m_scroller->setRange(minimum, maximum);
        if (maximum <= minimum) m_scroller->hide();
    });
    connect(inner, &QScrollBar::valueChanged, this, [this](int value) {
        m_scroller->setValue(value);
        revealScroller();
    });
    connect(m_scroller, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    setTextInsets({ComposerLayout::leadingPad, 0});
    setOverscrollAmount(0);
    // The pill behind the field shows through it.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    setPalette(colours);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // A message field has no current line to show.
    selectionManager()->selectedLineBackgroundColor = Qt::transparent;
    followPalette();
    auto *layer = new PlaceholderLayer(viewport());
    layer->paint = [this](QPainter &painter) { Q_UNUSED(painter); paintPlaceholder(); };
    m_placeholderLayer = layer;
    m_textChanged = textDidChange.connect([this](wordloom::TextView &) {
        // Typing ends the passes of a reveal still to come.
        m_pendingCaretReveal = false;
        if (m_syncing) return;
        if (auto chat = m_owner.lock(); chat && m_lastDraft != chat->draft()) chat->setDraft(m_lastDraft);
        m_placeholderLayer->update();
        if (onCaretChange) onCaretChange(caret());
    });
    m_selectionChanged = selectionManager()->selectionChanged.connect([this](wordloom::TextSelectionManager &manager) {
        if (auto chat = m_owner.lock(); chat && window() && window()->focusWidget() == this) {
            const wordloom::TextRange range = selectedRange();
            chat->presentation().composerSelection() = ChatRange{(long long)range.location, (long long)range.length};
        }
        // A highlight that goes leaves no trace anywhere in the field.
        bool hasLength = false;
        for (const wordloom::TextRange &range : manager.selectedRanges()) hasLength = hasLength || range.length > 0;
        if (m_selectionHadLength) viewport()->update();
        m_selectionHadLength = hasLength;
        QPointer<ComposerTextView> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->onCaretChange) self->onCaretChange(self->caret());
        });
    });
    if (owner) syncText(owner->draft());
    // The field always has its caret, also before any focus request is
    // honoured: keys typed into it never land nowhere.
    if (selectionManager()->selectedRanges().empty())
        selectionManager()->setSelectedRange(wordloom::TextRange(wordloom::TextOffset(m_text16.size()), 0));
    // A field made with a draft shows its caret once it has its height.
    m_needsInitialCaretPlacement = !m_text16.empty();
    viewport()->setCursor(Qt::IBeamCursor);
}

ComposerTextView::~ComposerTextView()
{
    // The typing of a field that goes leaves the chat's history; its
    // attachment steps stay.
    if (auto chat = m_owner.lock()) chat->composerUndo.removeAllActions(this);
    setDelegate(nullptr);
}

namespace {

// The UTF-8 length of UTF-16 text (an unpaired surrogate becomes U+FFFD,
// three bytes, as the conversion writes it).
size_t utf8Length(std::u16string_view text)
{
    size_t bytes = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

} // namespace

void ComposerTextView::mirrorReplacement(size_t location, size_t length, const std::u16string &inserted)
{
    // The draft follows each replacement in place: typing at the end of a
    // long draft costs no pass over it.
    location = std::min(location, m_text16.size());
    length = std::min(length, m_text16.size() - location);
    const bool atEnd = location == m_text16.size();
    const size_t byteStart = atEnd ? m_lastDraft.size() : utf8Length(std::u16string_view(m_text16).substr(0, location));
    const size_t byteLength = length ? utf8Length(std::u16string_view(m_text16).substr(location, length)) : 0;
    // Beside a high surrogate before the edit or a low one after it, the
    // edit may make or break a pair, which changes how its neighbours
    // encode: the draft is converted whole then (rare).
    const auto isHigh = [](char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; };
    const auto isLow = [](char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; };
    const bool touchesPair = (location > 0 && isHigh(m_text16[location - 1])) ||
                             (location + length < m_text16.size() && isLow(m_text16[location + length]));
    m_text16.replace(location, length, inserted);
    if (touchesPair) {
        m_lastDraft = utf8FromUtf16(m_text16);
        return;
    }
    m_lastDraft.replace(std::min(byteStart, m_lastDraft.size()), byteLength, utf8FromUtf16(inserted));
}

int ComposerTextView::caret() const { return int(selectedRange().location); }

void ComposerTextView::setPlaceholder(const std::optional<QString> &placeholder)
{
    if (storeIfChanged(m_placeholder, placeholder)) m_placeholderLayer->update();
}

void ComposerTextView::setTrailingReserve(double reserve)
{
    if (storeIfChanged(m_trailingReserve, reserve)) applyContainerWidth();
}

void ComposerTextView::setBands(double top, double bottom)
{
    if (m_bandsApplied && top == m_topBand && bottom == m_bottomBand) return;
    m_bandsApplied = true;
    m_topBand = top;
    m_bottomBand = bottom;
    // A field scrolled to its end keeps its last line in view as the bands
    // change; elsewhere its distance from the top holds.
    QScrollBar *bar = verticalScrollBar();
    const bool atEnd = bar->maximum() > 0 && bar->value() >= bar->maximum() - 0.5;
    // The bands and the padding inside them: 6 above the text, 8 below,
    // in whole pixels so that the text sits on the pixel grid. Rounded
    // down, so that bands of half points never leave the text a pixel
    // short of the lines the field was sized for.
    setContentInsets({std::floor(top + 6), std::floor(bottom + 8)});
    if (atEnd) bar->setValue(bar->maximum());
    m_placeholderLayer->setGeometry(placeholderGeometry());
    settle();
}

QRect ComposerTextView::placeholderGeometry() const
{
    // Over the text's first line and down to the foot band.
    const wordloom::VerticalContentInsets insets = contentInsets();
    return QRect(0, int(insets.top), viewport()->width(), std::max(0, viewport()->height() - int(insets.top) - int(insets.bottom)));
}

void ComposerTextView::setFade(double height, std::vector<FadeStop> stops, std::optional<FadingBlur> blur)
{
    m_fadeHeight = height > 0 && !stops.empty() ? height : 0;
    if (m_fadeHeight <= 0) {
        // No band to fade under: the field paints straight to the screen.
        if (m_fadeMask) viewport()->setGraphicsEffect(nullptr);
        m_fadeMask = nullptr;
        return;
    }
    // The text, and all the field shows, fades along the stops; with a
    // blur those rows are first blurred under the band.
    if (!m_fadeMask) {
        m_fadeMask = new FadingBandEffect;
        viewport()->setGraphicsEffect(m_fadeMask);
    }
    m_fadeMask->set(height, std::move(stops), blur);
}

const FadingBlur *ComposerTextView::fadeBlur() const
{
    return m_fadeMask && m_fadeMask->blur() ? &*m_fadeMask->blur() : nullptr;
}

void ComposerTextView::syncText(const std::string &draft)
{
    // The field's own typing comes back here as the chat's draft.
    if (draft == m_lastDraft) return;
    const QString text = QString::fromStdString(draft);
    m_syncing = true;
    setString(text);
    m_syncing = false;
    m_lastDraft = draft;
    m_text16 = text.toStdU16String();
    m_recorder->breakRun();
    selectionManager()->setSelectedRange(wordloom::TextRange(wordloom::TextOffset(text.size()), 0));
    // Laid out at once: what the field shows and hits is the new text.
    layoutIfNeeded();
    // The band resizes the field for the new text after this; the reveal
    // follows it on the turns after.
    revealCaret(true);
    m_placeholderLayer->update();
}

void ComposerTextView::applyEdit(const ComposerEdit &edit)
{
    if (edit.nonce == 0 || edit.nonce == m_servicedEditNonce) return;
    m_servicedEditNonce = edit.nonce;
    const size_t length = m_text16.size();
    const size_t location = std::min(edit.location, length);
    const size_t count = std::min(edit.length, length - location);
    insertText(edit.text, wordloom::TextRange(wordloom::TextOffset(location), wordloom::TextOffset(count)));
}

double ComposerTextView::measureTextHeight(const QString &text, double width)
{
    static QString lastText;
    static double lastWidth = -1;
    static double lastHeight = 0;
    width = std::max(width, 1.0);
    if (width == lastWidth && text == lastText) return lastHeight;
    const double height = measuringText().height(text.toStdU16String(), width);
    lastText = text;
    lastWidth = width;
    lastHeight = height;
    return height;
}

double ComposerTextView::cappedTextHeight(double height) const
{
    const double lineHeight = composerLineHeight();
    return std::ceil(std::max(lineHeight, std::min(ComposerLayout::lineCap(m_maxHeight, lineHeight), height)));
}

bool ComposerTextView::isFieldSettled() const
{
    // The field shows as much of its text as it ever will: all of it, or
    // its whole line cap.
    const wordloom::VerticalContentInsets insets = contentInsets();
    const double visible = std::max(0.0, viewport()->height() - insets.top - insets.bottom);
    return visible >= cappedTextHeight(layoutManager()->estimatedHeight()) - 0.5;
}

void ComposerTextView::constrainScroll()
{
    const QPointF origin = scrollOrigin();
    const QPointF constrained = constrainedOrigin(origin);
    if (std::abs(constrained.y() - origin.y()) > 0.5) scrollToPoint(constrained);
}

void ComposerTextView::revealPass()
{
    if (isFieldSettled()) {
        scrollSelectionToVisible();
        m_pendingCaretReveal = false;
    }
    constrainScroll();
}

void ComposerTextView::revealCaret(bool deferred)
{
    // The field's height follows the text a turn or more later (the band
    // lays itself out after the change): until it has it, the reveal
    // waits for the resize that gives it.
    if (deferred) m_pendingCaretReveal = true;
    revealPass();
}

void ComposerTextView::settle()
{
    placeInitialCaret();
    if (m_pendingCaretReveal) revealCaret(false);
    else constrainScroll();
}

void ComposerTextView::liveResizeEnded()
{
    // Layout the text view still owes (a reveal waiting for a size) must
    // not move the field the user was reading.
    const QPointF origin = scrollOrigin();
    layoutIfNeeded();
    if (std::abs(scrollOrigin().y() - origin.y()) > 0.5 || std::abs(scrollOrigin().x() - origin.x()) > 0.5) {
        placementAwaitingViewport.reset();
        scrollToPoint(origin);
    }
}

double ComposerTextView::fieldHeight(double width) const
{
    const double lineHeight = composerLineHeight();
    // Only the lines the field can show are measured: past the cap the
    // field scrolls and its height no longer changes.
    const int lines = int(std::ceil(ComposerLayout::lineCap(m_maxHeight, lineHeight) / lineHeight)) + 1;
    const QString prefix = QString::fromStdU16String(ComposerLayout::heightDecidingPrefix(m_text16, lines, std::max(1, int(width / 2))));
    const double measured = measureTextHeight(prefix, ComposerLayout::containerWidth(width, m_trailingReserve));
    return ComposerLayout::fieldHeight(measured, m_maxHeight, lineHeight, m_topBand, m_bottomBand);
}

void ComposerTextView::applyContainerWidth()
{
    const double container = ComposerLayout::containerWidth(width(), m_trailingReserve);
    const double right = std::max(0.0, width() - ComposerLayout::leadingPad - container);
    setTextInsets({ComposerLayout::leadingPad, right});
}

void ComposerTextView::resizeEvent(QResizeEvent *event)
{
    // A reader at the end stays at the end as the field grows; elsewhere
    // the distance from the top holds.
    QScrollBar *bar = verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum() - 0.5;
    const bool widthChanged = event->oldSize().width() > 50 && std::abs(event->size().width() - event->oldSize().width()) > 0.5;
    const bool caretShown = widthChanged && caretLineVisible();
    wordloom::TextView::resizeEvent(event);
    applyContainerWidth();
    placeScroller();
    m_placeholderLayer->setGeometry(placeholderGeometry());
    m_placeholderLayer->raise();
    if (atEnd) bar->setValue(bar->maximum());
    // A width change keeps the caret in view.
    if (caretShown) revealCaret(true);
    settle();
}

void ComposerTextView::placeScroller()
{
    // From the field's top to 24 points above its foot, at its trailing edge.
    const int side = 8;
    m_scroller->setGeometry(width() - side - 1, 0, side, std::max(0, height() - 24));
    m_scroller->setPageStep(verticalScrollBar()->pageStep());
    m_scroller->setSingleStep(verticalScrollBar()->singleStep());
}

void ComposerTextView::revealScroller()
{
    if (verticalScrollBar()->maximum() <= verticalScrollBar()->minimum()) return;
    placeScroller();
    m_scroller->show();
    m_scroller->raise();
    hideScrollerLater();
}

void ComposerTextView::hideScrollerLater()
{
    if (m_scrollerHide) m_scrollerHide->cancel();
    QPointer<ComposerTextView> self(this);
    m_scrollerHide = ComposerMotion::after(m_clock, scrollerLinger, [self] {
        if (!self) return;
        // Held or under the pointer, it stays a while longer.
        if (self->m_scroller->isSliderDown() || self->m_scroller->underMouse()) self->hideScrollerLater();
        else self->m_scroller->hide();
    });
}

std::vector<ComposerTextView::CursorRegion> ComposerTextView::cursorRegions() const
{
    // The text's own area: the document, less the reserve at its trailing
    // edge; the bands beside a short text keep the arrow.
    const QRectF document(viewportPoint(QPointF(0, 0)), QSizeF(std::max(0.0, viewport()->width() - m_trailingReserve), documentSize().height()));
    const QRectF text = document.intersected(QRectF(viewport()->rect()));
    if (text.isEmpty()) return {};
    return {CursorRegion{text, Qt::IBeamCursor}};
}

bool ComposerTextView::caretLineVisible()
{
    if (m_text16.empty()) return true;
    const size_t caret = std::min(size_t(selectedRange().location), m_text16.size());
    const std::optional<QRectF> line = layoutManager()->rectForOffset(wordloom::TextOffset(caret));
    if (!line) return false;
    const QRectF shown = visibleRect();
    // The caret's whole line: only its vertical extent counts.
    return line->top() < shown.bottom() && std::max(line->bottom(), line->top() + 1) > shown.top();
}

void ComposerTextView::placeInitialCaret()
{
    if (!m_needsInitialCaretPlacement || width() <= 50 || viewport()->height() <= 1) return;
    // Not before the field has grown to its height for the text.
    layoutIfNeeded();
    if (!isFieldSettled()) return;
    m_needsInitialCaretPlacement = false;
    const long long length = (long long)m_text16.size();
    wordloom::TextRange range(wordloom::TextOffset(length), 0);
    if (auto chat = m_owner.lock())
        if (const std::optional<ChatRange> carried = chat->takeCarriedSelection()) {
            const long long location = std::clamp(carried->location, 0LL, length);
            range = wordloom::TextRange(wordloom::TextOffset(location), wordloom::TextOffset(std::clamp(carried->length, 0LL, length - location)));
        }
    selectionManager()->setSelectedRange(range);
    scrollSelectionToVisible();
    constrainScroll();
}

std::optional<QPointF> ComposerTextView::clampedPoint(QPointF point) const
{
    const double height = documentSize().height();
    if (point.y() >= 0 && point.y() <= height) return std::nullopt;
    const double half = composerLineHeight() / 2;
    const double y = std::min(std::max(point.y(), half), std::max(half, height - half));
    if (std::abs(y - point.y()) <= 0.5) return std::nullopt;
    return QPointF(point.x(), y);
}

QRectF ComposerTextView::pressableRect() const
{
    const wordloom::VerticalContentInsets insets = contentInsets();
    const QRectF text(0, insets.top, viewport()->width(), std::max(0.0, viewport()->height() - insets.top - insets.bottom));
    return text.adjusted(0, -10.5, 0, 10.5);
}

bool ComposerTextView::event(QEvent *event)
{
    // The field moved to another window: its typing steps do not follow
    // it into that window's undo.
    if (event->type() == QEvent::ParentChange) {
        QWidget *now = window();
        if (m_window && now != m_window)
            if (auto chat = m_owner.lock()) chat->composerUndo.removeAllActions(this);
        m_window = now;
    }
    return wordloom::TextView::event(event);
}

bool ComposerTextView::pressInBand(QEvent *event)
{
    // Presses on the bands above and below the text: near the text (10.5
    // points) they land on its first or last line; farther off they pass
    // to what lies behind, the band itself. On text scrolled under a band
    // they land where they are.
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPointF point = mouse->position();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const QPointF document = documentPoint(point);
        const std::optional<QPointF> clamped = clampedPoint(document);
        if (!clamped && document.y() >= 0 && document.y() <= documentSize().height()) return false;
        if (!pressableRect().contains(point)) {
            event->ignore();
            return true;
        }
        const QPointF target = clamped ? viewportPoint(*clamped) : point;
        QMouseEvent moved(event->type(), target, viewport()->mapToGlobal(target), mouse->button(), mouse->buttons(), mouse->modifiers());
        moved.setTimestamp(mouse->timestamp());
        m_bandPress = true;
        m_bandPressOffset.reset();
        if (clamped && mouse->button() == Qt::LeftButton && event->type() == QEvent::MouseButtonPress)
            m_bandPressOffset = size_t(characterIndex(viewport()->mapToGlobal(target)));
        wordloom::TextView::viewportEvent(&moved);
        event->accept();
        return true;
    }
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        if (!m_bandPress) return false;
        const std::optional<QPointF> clamped = clampedPoint(documentPoint(point));
        const QPointF target = clamped ? viewportPoint(*clamped) : point;
        QMouseEvent moved(event->type(), target, viewport()->mapToGlobal(target), mouse->button(), mouse->buttons(), mouse->modifiers());
        moved.setTimestamp(mouse->timestamp());
        wordloom::TextView::viewportEvent(&moved);
        if (event->type() == QEvent::MouseButtonRelease) {
            m_bandPress = false;
            // A single click carried from one band to the other selects
            // between the two places the text took them to.
            if (m_bandPressOffset && clamped && !(mouse->modifiers() & Qt::ShiftModifier)) {
                const size_t end = size_t(characterIndex(viewport()->mapToGlobal(target)));
                const size_t from = std::min(*m_bandPressOffset, end);
                selectionManager()->setSelectedRange(
                    wordloom::TextRange(wordloom::TextOffset(from), wordloom::TextOffset(std::max(*m_bandPressOffset, end) - from)));
            }
            m_bandPressOffset.reset();
        }
        event->accept();
        return true;
    }
    default: return false;
    }
}

bool ComposerTextView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // The trailing reserve is the controls' column, never the text's.
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->position().x() >= std::max(0.0, viewport()->width() - m_trailingReserve)) {
            event->ignore();
            return false;
        }
        if (pressInBand(event)) return event->isAccepted();
        break;
    }
    case QEvent::MouseButtonRelease:
        if (pressInBand(event)) return true;
        break;
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The same move delivered twice is handled once.
        if (!m_hoverMoves.admit(mouse->timestamp(), mouse->scenePosition())) return true;
        const bool result = pressInBand(event) || wordloom::TextView::viewportEvent(event);
        const QPointF point = mouse->position();
        Qt::CursorShape shape = Qt::ArrowCursor;
        for (const CursorRegion &region : cursorRegions())
            if (region.rect.contains(point)) shape = region.shape;
        if (viewport()->cursor().shape() != shape) viewport()->setCursor(shape);
        return result;
    }
    default: break;
    }
    return wordloom::TextView::viewportEvent(event);
}

void ComposerTextView::wheelEvent(QWheelEvent *event)
{
    // A field with nothing to scroll leaves the wheel to what holds it.
    if (verticalScrollBar()->maximum() <= 0) {
        event->ignore();
        return;
    }
    // The reader scrolls: a reveal still waiting for the field's height
    // would take them back.
    m_pendingCaretReveal = false;
    wordloom::TextView::wheelEvent(event);
}

void ComposerTextView::paintEvent(QPaintEvent *event) { wordloom::TextView::paintEvent(event); }

void ComposerTextView::paintPlaceholder()
{
    if (!m_text16.empty() || !m_placeholder || m_placeholder->isEmpty()) return;
    QPainter painter(m_placeholderLayer);
    const double x = ComposerLayout::leadingPad;
    const QRectF area(x, 0, std::max(0.0, m_placeholderLayer->width() - m_trailingReserve) - x, m_placeholderLayer->height());
    if (area.width() <= 1) return;
    QColor color = palette().color(QPalette::Text);
    color.setAlphaF(0.3f);
    const QFont font = composerFont();
    auto &layer = *static_cast<PlaceholderLayer *>(m_placeholderLayer);
    const QSize size = area.size().toSize() * devicePixelRatioF();
    const QString drawnFor = *m_placeholder + QChar(0) + color.name(QColor::HexArgb) + QChar(0) + QString::number(area.width(), 'g', 17) + 'x' +
                             QString::number(area.height(), 'g', 17) + QChar(0) + QString::number(devicePixelRatioF()) + QChar(0) + font.key();
    // The caret's blink repaints the field under the placeholder several
    // times a second: the picture is drawn again only when it changes.
    if (layer.picture.isNull() || layer.pictureFor != drawnFor) {
        layer.picture = placeholderPicture(area.size(), size, color, font);
        layer.pictureFor = drawnFor;
        ++m_placeholderPictures;
    }
    painter.drawImage(area.topLeft(), layer.picture);
}

QImage ComposerTextView::placeholderPicture(QSizeF area, QSize size, const QColor &color, const QFont &font) const
{
    const QFontMetricsF metrics(font);
    // Drawn into a layer so that a placeholder wider than the field fades
    // out towards its trailing end.
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(devicePixelRatioF());
    layer.fill(Qt::transparent);
    {
        QPainter text(&layer);
        text.setFont(font);
        text.setPen(color);
        text.drawText(QPointF(0, metrics.ascent()), *m_placeholder);
        if (metrics.horizontalAdvance(*m_placeholder) > area.width()) {
            const double fade = std::min(area.width() * 0.5, 24.0);
            QLinearGradient gradient(area.width() - fade, 0, area.width(), 0);
            gradient.setColorAt(0, QColor(0, 0, 0, 255));
            gradient.setColorAt(1, QColor(0, 0, 0, 0));
            text.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            text.fillRect(QRectF(area.width() - fade, 0, fade, area.height()), gradient);
        }
    }
    return layer;
}

bool ComposerTextView::caretOnEdgeLine(bool first)
{
    const std::vector<wordloom::TextRange> ranges = selectionManager()->selectedRanges();
    if (ranges.size() != 1 || !ranges[0].isEmpty()) return false;
    const wordloom::TextOffset target = first ? 0 : wordloom::TextOffset(m_text16.size());
    const QRectF caretRect = firstRect(wordloom::TextRange(ranges[0].location, 0), nullptr);
    const QRectF targetRect = firstRect(wordloom::TextRange(target, 0), nullptr);
    return std::abs(caretRect.top() - targetRect.top()) < 1;
}

void ComposerTextView::keyPressEvent(QKeyEvent *event)
{
    const auto menuKey = [this](ComposerMenuKey key) { return onMenuKey && onMenuKey(key); };
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = modifiers == Qt::NoModifier;
    // While an input method composes, these keys are its own: one that
    // reaches the field anyway changes nothing (no send, no line break).
    if (hasMarkedText()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Escape: event->accept(); return;
        default: break;
        }
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        if (menuKey(ComposerMenuKey::Accept)) return;
        if (modifiers & Qt::ShiftModifier) {
            insertNewline();
            return;
        }
        if (onSubmit) onSubmit();
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        // Ctrl+Tab and the like are the window's (the next tab, even when
        // the pane has no other to show): no suggestion, no move.
        if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
            event->ignore();
            return;
        }
        event->accept();
        if (menuKey(ComposerMenuKey::Accept)) return;
        // Tab takes the suggestion into an empty draft (the keyboard stays
        // here, on the text it brought). Otherwise never a tab character:
        // the keyboard moves to the window's next view, Shift+Tab to the
        // one before, past the text view's own refusal.
        const bool forward = event->key() == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier);
        if (forward && onAcceptSuggestion && onAcceptSuggestion()) return;
        QWidget::focusNextPrevChild(forward);
        return;
    }
    case Qt::Key_Right: {
        if (!plain || hasMarkedText()) break;
        const wordloom::TextRange selected = selectedRange();
        if (selected.isEmpty() && size_t(selected.location) == m_text16.size() && onAcceptSuggestion && onAcceptSuggestion()) {
            event->accept();
            return;
        }
        break;
    }
    case Qt::Key_Escape:
        if (menuKey(ComposerMenuKey::Escape) || (onEscape && onEscape())) {
            event->accept();
            return;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (hasMarkedText()) break;
        const bool up = event->key() == Qt::Key_Up;
        if (menuKey(up ? ComposerMenuKey::Up : ComposerMenuKey::Down)) {
            event->accept();
            return;
        }
        if (plain && caretOnEdgeLine(up) && onHistoryKey && onHistoryKey(up)) {
            event->accept();
            return;
        }
        break;
    }
    case Qt::Key_Backspace:
        if (plain && m_text16.empty() && selectedRange().isEmpty() && !hasMarkedText() && onBackspaceEmpty && onBackspaceEmpty()) {
            event->accept();
            return;
        }
        break;
    case Qt::Key_B:
        if ((modifiers & Qt::MetaModifier) && !(modifiers & (Qt::AltModifier | Qt::ControlModifier)) && onBackgroundTasks &&
            onBackgroundTasks()) {
            event->accept();
            return;
        }
        break;
    default: break;
    }
    wordloom::TextView::keyPressEvent(event);
}

void ComposerTextView::followPalette()
{
    // The system's text colour and its accent for the caret, in whichever
    // appearance the window shows.
    const QColor text = palette().color(QPalette::Text);
    if (textColor() != text) setTextColor(text);
    selectionManager()->setInsertionPointColor(palette().color(QPalette::Highlight));
}

void ComposerTextView::changeEvent(QEvent *event)
{
    wordloom::TextView::changeEvent(event);
    // (The constructor sets a palette of its own before it has its layers.)
    if (event->type() == QEvent::PaletteChange && m_placeholderLayer) {
        followPalette();
        m_placeholderLayer->update();
    }
}

void ComposerTextView::inputMethodEvent(QInputMethodEvent *event)
{
    wordloom::TextView::inputMethodEvent(event);
    m_placeholderLayer->update();
}

void ComposerTextView::focusInEvent(QFocusEvent *event)
{
    wordloom::TextView::focusInEvent(event);
    std::function<void(bool)> report = onFocusChange;
    // Told a turn later, and only if the field still holds the keyboard
    // then: the focus chain hands it the keyboard in passing (the view of a
    // tab moved to another pane hidden with it) before the view the user
    // looks at takes it, and the chat would make its pane the active one
    // after the keyboard has gone on.
    QTimer::singleShot(0, this, [this, report] {
        if (report && window() && window()->focusWidget() == this) report(true);
    });
}

void ComposerTextView::focusOutEvent(QFocusEvent *event)
{
    wordloom::TextView::focusOutEvent(event);
    std::function<void(bool)> report = onFocusChange;
    QTimer::singleShot(0, this, [report] {
        if (report) report(false);
    });
}

void ComposerTextView::takeFocus(bool caretToEnd)
{
    // A click that just selected text in a transcript keeps the focus.
    if (const std::optional<double> stamp = std::exchange(ProsePressRecords::selectionClaimedAt(), std::nullopt)) {
        const double interval = QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
        if (ProsePressRecords::uptime() - *stamp < interval) return;
    }
    // A field not on screen yet (its chat's tab still being built) takes
    // the keyboard as it shows.
    if (!isVisible()) {
        m_focusWhenShown = m_focusWhenShown.value_or(false) || caretToEnd;
        return;
    }
    focusNow(caretToEnd);
}

void ComposerTextView::focusNow(bool caretToEnd)
{
    m_focusWhenShown.reset();
    setFocus(Qt::OtherFocusReason);
    // A window that refuses (the field disabled, the keyboard kept by a
    // view the field cannot take it from) leaves everything as it was.
    if (!window() || window()->focusWidget() != this) return;
    if (auto chat = m_owner.lock(); chat && chat->carriedSelection()) {
        const ChatRange carried = *chat->takeCarriedSelection();
        const long long length = (long long)m_text16.size();
        const long long location = std::clamp(carried.location, 0LL, length);
        const long long count = std::clamp(carried.length, 0LL, length - location);
        selectionManager()->setSelectedRange(wordloom::TextRange(wordloom::TextOffset(location), wordloom::TextOffset(count)));
    }
    if (caretToEnd) {
        selectionManager()->setSelectedRange(wordloom::TextRange(wordloom::TextOffset(m_text16.size()), 0));
        revealCaret(true);
    }
}

void ComposerTextView::showEvent(QShowEvent *event)
{
    wordloom::TextView::showEvent(event);
    if (m_focusWhenShown) {
        const bool caretToEnd = *m_focusWhenShown;
        // After the show, once the window has placed its widgets.
        QPointer<ComposerTextView> self(this);
        QTimer::singleShot(0, this, [self, caretToEnd] {
            if (self && self->m_focusWhenShown && self->isVisible()) self->focusNow(caretToEnd);
        });
    }
}

std::vector<std::string> ComposerTextView::pastedImages(const QMimeData &data)
{
    std::vector<std::string> images;
    // Text with a picture beside it (rich text) pastes as text.
    if (!data.hasText() && data.hasImage()) {
        const QStringList formats = data.formats();
        QByteArray encoded;
        for (const QString &format : formats)
            if (format == QLatin1String("image/png") || format == QLatin1String("image/jpeg")) {
                encoded = data.data(format);
                break;
            }
        if (encoded.isEmpty()) {
            const QImage image = qvariant_cast<QImage>(data.imageData());
            if (!image.isNull()) {
                QBuffer buffer(&encoded);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "PNG");
            }
        }
        if (!encoded.isEmpty()) {
            images.push_back(encoded.toStdString());
            return images;
        }
    }
    return images;
}

std::vector<std::string> ComposerTextView::pastedImageFiles(const QMimeData &data)
{
    std::vector<std::string> paths;
    // In-memory pictures go first; a clipboard with one names no files.
    if (!data.hasText() && data.hasImage()) return paths;
    std::set<QString> seen;
    for (const QUrl &url : fileURLs(data)) {
        if (!url.isLocalFile()) continue;
        const QString path = QFileInfo(url.toLocalFile()).absoluteFilePath();
        if (!seen.insert(path).second || !isImageFile(path)) continue;
        paths.push_back(path.toStdString());
    }
    return paths;
}

void ComposerTextView::paste()
{
    const QClipboard *board = QGuiApplication::clipboard();
    const QMimeData *data = board ? board->mimeData() : nullptr;
    if (data && onPasteImage) {
        std::vector<std::string> images = pastedImages(*data);
        if (!images.empty()) {
            onPasteImage(std::move(images));
            return;
        }
    }
    if (data && onPasteImageFiles) {
        // The files are read away from the main thread.
        std::vector<std::string> files = pastedImageFiles(*data);
        if (!files.empty()) {
            onPasteImageFiles(std::move(files));
            return;
        }
    }
    wordloom::TextView::paste();
}

void ComposerTextView::undo()
{
    m_recorder->breakRun();
    if (auto chat = m_owner.lock()) chat->composerUndo.undo(*chat);
    else if (allowsUndo) wordloom::TextView::undo();
}

void ComposerTextView::redo()
{
    m_recorder->breakRun();
    if (auto chat = m_owner.lock()) chat->composerUndo.redo(*chat);
    else if (allowsUndo) wordloom::TextView::redo();
}

void ComposerTextView::dragEnterEvent(QDragEnterEvent *event)
{
    // Files, tabs and sidebar items are the pane's to take, never text; it
    // gets the drag when the field ignores it.
    if (!event->mimeData() || hasPaneDropPayloadFormats(*event->mimeData())) {
        event->ignore();
        return;
    }
    wordloom::TextView::dragEnterEvent(event);
}

void ComposerTextView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!event->mimeData() || hasPaneDropPayloadFormats(*event->mimeData())) {
        event->ignore();
        return;
    }
    wordloom::TextView::dragMoveEvent(event);
}

} // namespace tamb
