#include "shell/AboutPanel.h"

#include <QtGui/QGuiApplication>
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

#include <algorithm>
#include <sstream>
#include <vector>

#ifndef TAMB_VERSION
#define TAMB_VERSION ""
#endif
#ifndef TAMB_GIT_COMMIT
#define TAMB_GIT_COMMIT ""
#endif

namespace tamb::shell {

namespace {

constexpr const char *creditPrefix = "by tamb-dev ";
constexpr const char *copyrightText = "© 2026 The Tamb authors";
constexpr int iconSize = 96;

std::string trimmed(const std::string &text)
{
    const size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\n");
    return text.substr(first, last - first + 1);
}

bool startsWithLetter(const std::string &piece)
{
    return QString::fromStdString(piece).front().isLetter();
}

bool isDark(const QWidget &widget)
{
    return widget.palette().color(QPalette::Window).lightnessF() < 0.5;
}

// The window: a soft wash from the top-right corner to the bottom-left.
class AboutWindow final : public QWidget {
public:
    AboutWindow()
    {
        setWindowTitle(QStringLiteral("About Tamb"));
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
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

    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

AboutWindow *theWindow = nullptr;

QLabel *label(const QString &text, int pointSize, QFont::Weight weight, QWidget *parent)
{
    auto *made = new QLabel(text, parent);
    QFont font = made->font();
    font.setPointSize(pointSize);
    font.setWeight(weight);
    made->setFont(font);
    return made;
}

AboutWindow *build()
{
    const AboutTexts texts = aboutTexts(std::string(TAMB_VERSION).empty() ? std::nullopt : std::optional<std::string>(TAMB_VERSION),
                                        std::string(TAMB_GIT_COMMIT).empty() ? std::nullopt : std::optional<std::string>(TAMB_GIT_COMMIT),
                                        copyrightText);
    auto *window = new AboutWindow;
    auto *row = new QHBoxLayout;
    row->setSpacing(32);
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        auto *image = new QLabel(window);
        image->setPixmap(icon.pixmap(iconSize, iconSize));
        image->setFixedSize(iconSize, iconSize);
        row->addWidget(image, 0, Qt::AlignVCenter);
    }
    auto *stack = new QVBoxLayout;
    stack->setSpacing(2);
    stack->addWidget(label(QString::fromStdString(texts.name), 29, QFont::Light, window));
    QLabel *version = label(QString::fromStdString(texts.versionLine), 14, QFont::Light, window);
    version->setObjectName(QStringLiteral("version"));
    // The version and commit can be copied.
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(version);
    QLabel *author = label(QString::fromStdString(texts.authorLine), 13, QFont::Light, window);
    QPalette faded = author->palette();
    QColor text = faded.color(QPalette::WindowText);
    text.setAlphaF(0.75f);
    faded.setColor(QPalette::WindowText, text);
    author->setPalette(faded);
    stack->addWidget(author);
    row->addLayout(stack);
    auto *outer = new QVBoxLayout(window);
    outer->addStretch();
    outer->addLayout(row);
    outer->setAlignment(row, Qt::AlignHCenter);
    outer->addStretch();
    const int width = aboutContentWidth(row->sizeHint().width());
    window->setFixedSize(width, AboutPanel::height);
    return window;
}

void centre(QWidget &window)
{
    QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    window.move(available.center() - QPoint(window.width() / 2, window.height() / 2));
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
    texts.name = "Tamb";
    texts.versionLine = "Version " + version.value_or("?");
    if (commit) texts.versionLine += " (" + *commit + ")";
    texts.authorLine = trimmed(std::string(creditPrefix) + copyrightLead(copyright));
    return texts;
}

int aboutContentWidth(int fittingWidth) { return std::max(fittingWidth + 96, AboutPanel::minWidth); }

namespace AboutPanel {

void show()
{
    if (!theWindow) theWindow = build();
    centre(*theWindow);
    theWindow->show();
    theWindow->raise();
    theWindow->activateWindow();
}

QWidget *window() { return theWindow; }

} // namespace AboutPanel

} // namespace tamb::shell
