/*
 * Builds one fixed-size window holding the icon, name, version and credit, with a pill that opens
 * the notices, and animates arcs falling behind them. Every show() reuses the window kept in
 * theWindow and calls spawnEmitter(), which clears the field and starts a single-shot wait. When
 * the wait ends, m_tick starts calling step(), which moves, drops and adds arcs and asks for a
 * repaint; paintEvent() only reads that state. A counter, m_armToken, makes a wait from an earlier
 * show or a closed window do nothing. The free functions compute texts and width without touching
 * the window.
 */
#include "shell/AboutPanel.h"

#include "foundation/view/AppFont.h"
#include "foundation/view/FocusRing.h"
#include "foundation/view/KeyboardReturn.h"
#include "look/palette/EditorPalette.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <QtCore/QElapsedTimer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtGui/QPainterPath>

#include "foundation/InfoDictionary.h"
#include "foundation/WhiteSpace.h"
#include "shell/AcknowledgementsPanel.h"
#include "shell/AppIcon.h"
#include "shell/CentredPanel.h"

#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>


namespace tamb::shell {

namespace {

constexpr const char *creditPrefix = "by tamb-dev ";
constexpr int iconSize = 96;

bool startsWithLetter(const std::string &piece)
{
    return QString::fromStdString(piece).front().isLetter();
}

// Goes by the lightness of the widget's own Window colour, so a palette set on the widget decides.
// It is asked anew at each paint, and nothing has to be told of a change.
bool isDark(const QWidget &widget)
{
    return widget.palette().color(QPalette::Window).lightnessF() < 0.5;
}

// Read when spawnEmitter() runs, so a new value counts from the next show and leaves a wait
// already running as it is.
int armDelay = AboutPanel::armDelayMs;

// One falling arc.
struct Arc {
    QPointF position;
    QPointF velocity; // points per second, y downward
    // Angle is in radians, spin in radians per second and age in seconds.
    double angle = 0, spin = 0, scale = 1, age = 0;
    double bend = 0;
    QColor colour;
};

// Moves each channel by its own amount, from -0.12 up to 0.12, and clamps it to 0..1, which
// fromRgbF needs. A green of 0.886 may come out anywhere from 0.766 to 1, the sum 1.006 being cut
// back. The result is opaque.
QColor varied(QColor colour, QRandomGenerator &random)
{
    const auto shift = [&](float value) { return std::clamp(value + float(random.bounded(0.24) - 0.12), 0.f, 1.f); };
    return QColor::fromRgbF(shift(colour.redF()), shift(colour.greenF()), shift(colour.blueF()));
}

// The window: a soft wash from the top-right corner to the bottom-left,
// and the arcs over it, under the texts.
class AboutWindow final : public QWidget {
public:
    // At ten births a second and eight seconds of life, about 80 arcs exist at once. By that age
    // even the arc with the strongest upward start, about 8.8 points per second, has fallen to
    // around y = 463, far below the 225-point window, so none vanishes in sight.
    static constexpr double lifetime = 8, birthRate = 10, gravity = 17;
    static constexpr double bends[] = {0.0, 0.9, 1.8, 2.7};

    AboutWindow()
    {
        setWindowTitle(QStringLiteral("About Tamb"));
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        m_tick.setInterval(33);
        QObject::connect(&m_tick, &QTimer::timeout, this, [this] { step(); });
    }

    // m_present is tested first: without a field the answer is none, whatever m_armed holds.
    AboutPanel::EmitterState state() const
    {
        if (!m_present) return AboutPanel::EmitterState::none;
        return m_armed ? AboutPanel::EmitterState::emitting : AboutPanel::EmitterState::waiting;
    }

    // A fresh field replaces the old one and waits before it emits.
    void spawnEmitter()
    {
        m_arcs.clear();
        m_present = true;
        m_armed = false;
        m_tick.stop();
        // The wait remembers the token it was started with. Shown at 0 s and again at 1 s, the
        // tokens are 1 and 2: the wait ending at 3 s finds 2 and returns, and the one ending at 4
        // s arms the field. Having the window as context also drops the call if the window is
        // destroyed.
        const int token = ++m_armToken;
        QTimer::singleShot(armDelay, this, [this, token] {
            if (token != m_armToken || !isVisible()) return;
            m_armed = true;
            // The clock starts here, not at the show, so the first step doesn't count the wait as
            // elapsed time.
            m_clock.start();
            m_owed = 0;
            m_tick.start();
        });
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // A pending arming of this field does nothing now.
        ++m_armToken;
        m_tick.stop();
        m_arcs.clear();
        m_present = false;
        m_armed = false;
        QWidget::closeEvent(event);
    }

    // The wash fills the whole window and so must come before the arcs. Qt paints child widgets
    // after their parent, which puts the texts and the pill on top.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintWash(painter);
        paintArcs(painter);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // Escape reaches the window from the focused pill too, as a button that isn't held down
        // ignores the key and Qt passes it to the parent. close() leads to closeEvent(), so the
        // field ends the same way as with the close button.
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    void step()
    {
        // Real elapsed time keeps the speed independent of the timer's rate. The cap of 0.25 s
        // means that after a stall the arcs move on a little instead of jumping, and at most three
        // are born at once.
        const double seconds = std::min(m_clock.restart() / 1000.0, 0.25);
        QRandomGenerator &random = *QRandomGenerator::global();
        for (Arc &arc : m_arcs) {
            arc.age += seconds;
            arc.velocity.ry() += gravity * seconds;
            arc.position += arc.velocity * seconds;
            arc.angle += arc.spin * seconds;
        }
        std::erase_if(m_arcs, [](const Arc &arc) { return arc.age >= lifetime; });
        // The fraction of an arc still due is carried over. A 33 ms tick adds 0.33, so from zero
        // the fourth tick reaches 1.32, makes one arc and keeps 0.32.
        m_owed += birthRate * seconds;
        const QColor gold = isDark(*this) ? QColor::fromRgbF(0.859f, 0.659f, 0.294f) : QColor::fromRgbF(0.894f, 0.812f, 0.667f);
        const QColor teal = QColor::fromRgbF(0.475f, 0.886f, 0.859f);
        for (; m_owed >= 1; m_owed -= 1) {
            Arc arc;
            // Starting at -10 keeps the birth out of sight above the top edge.
            arc.position = QPointF(random.bounded(double(width())), -10);
            // Speed is 6 to 34 and the heading within 15 degrees of rightward, so every arc drifts
            // right while gravity pulls it down. The sine is negated because y grows downward.
            const double speed = 20 + random.bounded(28.0) - 14;
            const double heading = random.bounded(M_PI / 6) - M_PI / 12;
            arc.velocity = QPointF(speed * std::cos(heading), -speed * std::sin(heading));
            arc.spin = 1.6 + random.bounded(6.4) - 3.2;
            arc.scale = 0.75 + random.bounded(0.5) - 0.25;
            // Eight equally likely cells pair four bends with two colours: cell 5 gives bends[2],
            // 1.8, in teal. More bends need a larger bound here.
            const int cell = int(random.bounded(8));
            arc.bend = bends[cell / 2];
            // The colour is fixed at birth, so arcs already falling keep their gold when the
            // appearance changes.
            arc.colour = varied(cell % 2 == 0 ? gold : teal, random);
            m_arcs.push_back(arc);
        }
        update();
    }

    void paintWash(QPainter &painter)
    {
        QLinearGradient wash(QPointF(width(), 0), QPointF(0, height()));
        if (isDark(*this)) {
            wash.setColorAt(0, QColor::fromRgbF(0.184f, 0.231f, 0.24f));
            wash.setColorAt(1, QColor::fromRgbF(0.076f, 0.106f, 0.112f));
        } else {
            wash.setColorAt(0, QColor::fromRgbF(0.976f, 1.f, 1.f));
            wash.setColorAt(1, QColor::fromRgbF(0.926f, 0.981f, 0.985f));
        }
        painter.fillRect(rect(), wash);
    }

    // Each arc: a short stroke bowed upward by its bend, with rounded ends;
    // dimmed to a third across the middle band of the window.
    void paintArcs(QPainter &painter)
    {
        painter.setRenderHint(QPainter::Antialiasing);
        for (const Arc &arc : m_arcs) {
            const double band = arc.position.y() / std::max(1, height());
            // Opacity runs from 1 down to 0.33 between 20% and 40% of the height, and back up
            // between 60% and 80%. At y = 67.5 of 225 the band is 0.3 and the opacity 0.665. The
            // ramps meet the flat middle at 0.33, so nothing flickers at the borders.
            const double opacity = band > 0.4 && band < 0.6 ? 0.33 : (band > 0.2 && band <= 0.4) ? 1 - (band - 0.2) / 0.2 * 0.67
                                 : (band >= 0.6 && band < 0.8)                    ? 0.33 + (band - 0.6) / 0.2 * 0.67
                                                                                  : 1;
            painter.save();
            painter.setOpacity(opacity);
            // Moving first, then turning and scaling, makes each arc spin about its own centre.
            // The save and restore around it keep one arc's transform and opacity from adding to
            // the next.
            painter.translate(arc.position);
            painter.rotate(arc.angle * 180 / M_PI);
            painter.scale(arc.scale, arc.scale);
            QPainterPath path(QPointF(-5, 0));
            // The curve rises to three quarters of the control points' height, so a bend of 2.7
            // bows about 2 points and a bend of 0 is a straight stroke.
            path.cubicTo(QPointF(-2, -arc.bend), QPointF(2, -arc.bend), QPointF(5, 0));
            QPen pen(arc.colour, 2.6, Qt::SolidLine, Qt::RoundCap);
            painter.setPen(pen);
            painter.drawPath(path);
            painter.restore();
        }
    }

    QTimer m_tick;
    QElapsedTimer m_clock;
    std::vector<Arc> m_arcs;
    double m_owed = 0;
    int m_armToken = 0;
    bool m_present = false;
    bool m_armed = false;
};

// Null until the first show. Closing only hides the window, so the pointer stays valid afterwards.
AboutWindow *theWindow = nullptr;

// The pill under the texts: a rounded fill of radius 7 behind the title,
// 22 points wider and 9 taller than the title alone. The window's one Tab
// stop: it holds the keyboard while About does, with the ring every stop
// draws, and Space or Return opens the notices.
class PillButton final : public QPushButton {
public:
    PillButton(const QString &title, QWidget *parent) : QPushButton(title, parent)
    {
        setObjectName(QStringLiteral("acknowledgementsPill"));
        setFocusPolicy(Qt::StrongFocus);
        setFlat(true);
        setFont(appFontInPixels(11, QFont::Normal));
        setCursor(Qt::PointingHandCursor);
    }
    static QColor fill(bool dark) { return dark ? QColor::fromRgbF(0.173f, 0.2f, 0.204f) : QColor::fromRgbF(0.882f, 0.933f, 0.937f); }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(text()) + 22, metrics.height() + 9);
    }

protected:
    // Draws the whole button without the style, so no hover or pressed look appears. The ring goes
    // last to lie over the fill.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath pill;
        pill.addRoundedRect(QRectF(rect()), 7, 7);
        painter.fillPath(pill, fill(isDark(*this)));
        QColor ink = palette().color(QPalette::WindowText);
        ink.setAlphaF(0.55f);
        painter.setPen(ink);
        painter.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus()) paintFocusRing(painter, QRectF(rect()), 7, EditorPalette::accentColor(isDark(*this)));
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Outside a dialog a push button takes only Space.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
            // click() emits the same signal as the pointer does, so the one connection in build()
            // serves both.
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

// The window's sizes are the application's pixels, as its icon's 96 and
// its 225-pixel height are: in points a 29 title would stand a third taller
// beside the same icon.
QLabel *label(const QString &text, int pixels, QFont::Weight weight, QWidget *parent)
{
    auto *made = new QLabel(text, parent);
    made->setFont(appFontInPixels(pixels, weight));
    return made;
}

AboutWindow *build()
{
    const AboutTexts texts = aboutTexts(infoDictionaryString("CFBundleShortVersionString"), infoDictionaryString("GitCommitSHA"),
                                        infoDictionaryString("NSHumanReadableCopyright").value_or(""));
    auto *window = new AboutWindow;
    window->setWindowTitle(QString::fromStdString("About " + texts.name));
    auto *row = new QHBoxLayout;
    row->setSpacing(32);
    auto *image = new QLabel(window);
    image->setObjectName(QStringLiteral("icon"));
    // The icon is rendered at device pixels and then tagged with the ratio: at 1.5 it is 144
    // pixels drawn in 96 points, sharp and unscaled.
    const double scale = window->devicePixelRatioF() > 0 ? window->devicePixelRatioF() : 1;
    QPixmap picture = QPixmap::fromImage(appIconImage(int(std::lround(iconSize * scale))));
    picture.setDevicePixelRatio(scale);
    image->setPixmap(picture);
    image->setFixedSize(iconSize, iconSize);
    row->addWidget(image, 0, Qt::AlignVCenter);
    auto *stack = new QVBoxLayout;
    stack->setSpacing(2);
    QLabel *name = label(QString::fromStdString(texts.name), 29, QFont::Light, window);
    name->setObjectName(QStringLiteral("name"));
    stack->addWidget(name);
    QLabel *version = label(QString::fromStdString(texts.versionLine), 14, QFont::Light, window);
    // The commit in the monospaced face one pixel smaller.
    if (const auto commit = infoDictionaryString("GitCommitSHA")) {
        version->setTextFormat(Qt::RichText);
        // Both values are escaped because the label now reads HTML. Passing them to one arg() call
        // fills both places at once, so a %2 inside the version stays plain text.
        version->setText(QStringLiteral("Version %1 (<span style=\"font-family:monospace; font-size:13px\">%2</span>)")
                             .arg(QString::fromStdString(infoDictionaryString("CFBundleShortVersionString").value_or("?")).toHtmlEscaped(),
                                  QString::fromStdString(*commit).toHtmlEscaped()));
    }
    version->setObjectName(QStringLiteral("version"));
    // The version and commit can be copied.
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(version);
    QLabel *author = label(QString::fromStdString(texts.authorLine), 13, QFont::Light, window);
    author->setObjectName(QStringLiteral("author"));
    QPalette faded = author->palette();
    QColor text = faded.color(QPalette::WindowText);
    text.setAlphaF(0.75f);
    faded.setColor(QPalette::WindowText, text);
    author->setPalette(faded);
    stack->addWidget(author);
    row->addLayout(stack);
    auto *outer = new QVBoxLayout(window);
    // The stack's centre sits half the icon's left inset to the left of the
    // window's centre, so the icon's ink, not its frame, looks centred.
    const int inset = appIconLeftInset(iconSize);
    // The right margin narrows the space the row is centred in: an inset of 10 moves its centre 5
    // to the left.
    outer->setContentsMargins(0, 0, inset, 0);
    outer->addStretch();
    outer->addLayout(row);
    outer->setAlignment(row, Qt::AlignHCenter);
    outer->addStretch();
    // Measured only once every label has its final text and font, as the window's fixed width
    // follows from it.
    const int width = aboutContentWidth(row->sizeHint().width());
    window->setFixedSize(width, AboutPanel::height);
    auto *pill = new PillButton(QStringLiteral("Acknowledgements"), window);
    pill->resize(pill->sizeHint());
    // The pill is outside the layout and placed by hand, which holds because the window can't be
    // resized. A pill 24 high sits at y = 185.
    pill->move((width - pill->width()) / 2, AboutPanel::height - 16 - pill->height());
    QObject::connect(pill, &QPushButton::clicked, [] { AcknowledgementsPanel::show(); });
    return window;
}

} // namespace

std::string copyrightLead(const std::string &copyright)
{
    std::istringstream stream(copyright);
    std::vector<std::string> pieces;
    for (std::string piece; stream >> piece;) pieces.push_back(piece);
    std::string lead;
    for (const std::string &piece : pieces) {
        if (startsWithLetter(piece)) break;
        if (!lead.empty()) lead += ' ';
        lead += piece;
    }
    return lead;
}

AboutTexts aboutTexts(const std::optional<std::string> &version, const std::optional<std::string> &commit,
                      const std::string &copyright)
{
    AboutTexts texts;
    texts.name = infoDictionaryString("CFBundleName").value_or("Tamb");
    texts.versionLine = "Version " + version.value_or("?");
    if (commit) texts.versionLine += " (" + *commit + ")";
    texts.authorLine = std::string(trimmed(std::string(creditPrefix) + copyrightLead(copyright), WhiteSpace::Ascii));
    return texts;
}

// A fitting width of 320 gives 416, while 300 gives 396 and is raised to 400.
int aboutContentWidth(int fittingWidth) { return std::max(fittingWidth + 96, AboutPanel::minWidth); }

namespace AboutPanel {

// The texts are read in build(), so they stay as they were at the first show. Calling this while
// the window is open also clears the falling arcs and starts the wait over.
void show()
{
    if (!theWindow) theWindow = build();
    showCentredPanel(theWindow);
    theWindow->spawnEmitter();
}

QWidget *window() { return theWindow; }

EmitterState emitterState() { return theWindow ? theWindow->state() : EmitterState::none; }

void setArmDelayForTesting(int milliseconds) { armDelay = milliseconds; }

} // namespace AboutPanel

} // namespace tamb::shell
