#include "git/view/CommitCard.h"
#include "foundation/ShortTime.h"
#include "foundation/view/AppFont.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

#include <cmath>

namespace tamb {

namespace {

// The card's sizes are pixels, as its 380 width is: in points its text
// stood a third taller in the same width, and wrapped the sooner.
QFont cardFont(double pixels, QFont::Weight weight = QFont::Normal) { return appFontInPixels(pixels, weight); }

QColor textAtOpacity(const QWidget &widget, double opacity)
{
    QColor color = widget.palette().color(QPalette::WindowText);
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

void setTextColor(QLabel &label, const QColor &color)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

} // namespace

CommitCard::CommitCard(BlameCommit commit, std::function<void()> onOpenDiff, QWidget *parent)
    : QWidget(parent), m_commit(std::move(commit)), m_onOpenDiff(std::move(onOpenDiff))
{
    setFixedWidth(cardWidth);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(6);

    m_title = new QLabel(QString::fromStdString(m_commit.summary), this);
    m_title->setFont(cardFont(13, QFont::DemiBold));
    m_title->setWordWrap(true);
    m_title->setTextFormat(Qt::PlainText);
    stack->addWidget(m_title);

    const QColor metaColor = textAtOpacity(*this, 0.78);
    auto *meta = new QVBoxLayout;
    meta->setSpacing(3);
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    auto *author = new QLabel(QString::fromStdString(m_commit.author), this);
    author->setFont(cardFont(12));
    author->setTextFormat(Qt::PlainText);
    // The author is never cut; the date takes what is left.
    author->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setTextColor(*author, metaColor);
    auto *date = new QLabel(dateText(m_commit.date), this);
    date->setFont(cardFont(12));
    date->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    date->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextColor(*date, metaColor);
    row->addWidget(author, 0, Qt::AlignVCenter);
    // At least 8 points between author and date.
    row->addSpacing(8);
    // The date's label is the flexible space itself: it takes all the room
    // the author leaves and draws its text against the right edge. (A
    // stretch beside it would take that room and leave the label none.)
    row->addWidget(date, 1, Qt::AlignVCenter);
    meta->addLayout(row);
    auto *sha = new QLabel(QString::fromStdString(m_commit.sha.substr(0, 8)), this);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    sha->setFont(mono);
    sha->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextColor(*sha, metaColor);
    meta->addWidget(sha);
    stack->addLayout(meta);

    if (!m_commit.body.empty()) {
        stack->addSpacing(3);
        m_body = new QLabel(shownBody(m_commit.body), this);
        m_body->setFont(cardFont(12));
        m_body->setWordWrap(true);
        m_body->setTextFormat(Qt::PlainText);
        m_body->setMaximumHeight(int(std::ceil(QFontMetricsF(m_body->font()).lineSpacing() * bodyLineLimit)));
        setTextColor(*m_body, textAtOpacity(*this, 0.6));
        stack->addWidget(m_body);
    }
    if (m_onOpenDiff) {
        stack->addSpacing(4);
        m_button = new QPushButton(QStringLiteral("Open Diff"), this);
        m_button->setFont(cardFont(11));
        m_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(m_button, &QPushButton::clicked, this, [this] {
            if (m_onOpenDiff) m_onOpenDiff();
        });
        stack->addWidget(m_button, 0, Qt::AlignLeft);
    }
    // The height follows the wrapped title and body at the fixed width.
    setFixedHeight(heightForWidth(cardWidth));
}

QString CommitCard::dateText(const Date &date)
{
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(date.unixTime() * 1000)), QTimeZone::systemTimeZone());
    const QLocale locale = QLocale::system();
    return locale.toString(moment.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ")
           + QString::fromStdString(shortTimeText(date.unixTime()));
}

QString CommitCard::shownBody(const std::string &body)
{
    const QStringList lines = QString::fromStdString(body).split(QLatin1Char('\n'));
    return lines.mid(0, bodyLineLimit).join(QLatin1Char('\n'));
}

} // namespace tamb
