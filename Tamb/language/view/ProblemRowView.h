#pragma once

#include <QFont>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QUrl>

#include <optional>

#include "language/Diagnostic.h"

class QPainter;

namespace tamb {

// One problem as a row of the problems list, drawn rather than built of
// widgets (a list of thousands costs only the rows on screen): the severity
// mark, the message's headline, the place as line:column with the rule
// (a documentation link when one is known), and the related places, each
// clickable. The list decides which row is active and emphasized and owns
// the click on the row itself. Main thread.
class ProblemRow {
public:
    ProblemRow(const Diagnostic &diagnostic, bool active, bool emphasized)
        : m_diagnostic(diagnostic), m_active(active), m_emphasized(active && emphasized)
    {
    }

    static constexpr int inset = 5;
    static constexpr int markBox = 16;
    static constexpr int columnGap = 7;
    static constexpr int lineHeight = 16;
    static constexpr int relatedHeight = 17;
    static constexpr int locationGap = 8;
    static constexpr int relatedGap = 4;
    static constexpr qreal cornerRadius = 12;
    // 5 + 16 + 16 + 5, and 17 per related place.
    static int height(const Diagnostic &diagnostic) { return 42 + relatedHeight * int(diagnostic.related.size()); }

    // The rule as the row shows it: a link with its address as tooltip, or
    // plain text; none without a rule id. A `codeHref` is the link when it
    // is an http or https address; one that is not leaves plain text (the
    // rule's documentation is then not looked up).
    struct Rule {
        QString text;
        std::optional<QUrl> url;
        QString toolTip;
        friend bool operator==(const Rule &, const Rule &) = default;
    };
    static std::optional<Rule> rule(const Diagnostic &diagnostic);
    // "12:5".
    static QString position(const Diagnostic &diagnostic);
    // "c.ts:7": the last component of the path and the line.
    static QString relatedLocation(const Diagnostic::RelatedInfo &related);

    // What a point of the row lies on.
    enum class Part { Row, Headline, Rule, Related };
    struct Hit {
        Part part = Part::Row;
        int related = -1;
        friend bool operator==(const Hit &, const Hit &) = default;
    };
    Hit hitTest(const QRect &rect, const QPoint &point) const;
    QRect headlineRect(const QRect &rect) const;
    // The rule's text as drawn (empty without a rule).
    QRect ruleRect(const QRect &rect) const;
    QRect relatedRect(const QRect &rect, int index) const;

    void paint(QPainter &painter, const QRect &rect, const QPalette &palette, bool hoveringRule) const;

    static QFont headlineFont();
    static QFont detailFont();
    static QFont positionFont();
    static QFont codeFont();

private:
    int textLeft(const QRect &rect) const { return rect.left() + inset + markBox + columnGap; }

    const Diagnostic &m_diagnostic;
    bool m_active;
    bool m_emphasized;
};

} // namespace tamb
