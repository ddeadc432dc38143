#pragma once

#include "language/HoverSegments.h"
#include "language/StyledText.h"
#include "language/presenter/DiagnosticHoverController.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace tamb {

// A code snippet as rich text in the card's code style: coloured by the
// current syntax theme when its fence language has a grammar, else plain.
QString hoverCodeHtml(const std::string &code, const std::optional<std::string> &language, bool dark);

// Styled runs as rich text for a label, white space kept: code runs in the
// monospaced face at `codePixelSize`, links as anchors.
QString styledTextHtml(const StyledText &text, double codePixelSize);

// The hover card's content, top to bottom: a manifest dependency's details
// (its name linked to its registry page, the installed version, summary
// and homepage), the diagnostics under the pointer (severity, message with
// its rule linked to the rule's documentation, related places, "Ignore"
// and "Fix"), then the documentation's segments (coloured code on a tinted
// block, markdown prose, a folded definitions line). Links go through one
// handler. Thin over `DiagnosticHoverCard`; the controller sizes it with
// the measures below.
class DiagnosticHoverView final : public QWidget {
public:
    static constexpr double minimumWidth = 240;

    explicit DiagnosticHoverView(QWidget *parent = nullptr);
    ~DiagnosticHoverView() override;

    void setCard(const DiagnosticHoverCard &card);
    const DiagnosticHoverCard &card() const { return m_card; }
    // The height the content takes at a width, laid out unscrolled.
    static double naturalHeight(const DiagnosticHoverCard &card, double width);

    // --- Measures (points, on the raw strings) ---
    // 760 when a message ends in a code frame, else 460.
    static double maxWidth(const std::vector<DiagnosticHoverItem> &items);
    static double preferredWidth(const DiagnosticHoverCard &card);
    // Columns of the card's code font that fit a card width; at least 24,
    // 0 when the font cannot be measured.
    static int codeColumns(double width);
    static std::vector<HoverSegment> segments(std::string_view info) { return hoverSegments(info); }

    // --- Text rules ---
    // The address the rule id of a diagnostic links to: its own address,
    // else its linter's rule page; none when there is none or it does not
    // parse.
    static std::optional<std::string> ruleAddress(const Diagnostic &diagnostic);
    // Whether the message may be selected: only when its rule id is no link.
    static bool messageSelectable(const Diagnostic &diagnostic);
    // A definitions line folded to `definitionsShown` names (below 1: 3)
    // with its "and N more" link, or unfolded with "show less".
    static std::string definitionsText(const std::string &line, int definitionsShown, bool expanded);

    struct LinkTarget {
        enum class Kind { toggleDefinitions, fileLocation, web, none };
        Kind kind = Kind::none;
        Diagnostic::RelatedInfo location; // for fileLocation
    };
    static LinkTarget linkTarget(const QString &link);
    // Runs the card's handler for a link; false when it does nothing.
    bool openLink(const QString &link);

private:
    static QWidget *buildContent(const DiagnosticHoverCard &card, DiagnosticHoverView *owner);

    DiagnosticHoverCard m_card;
    QScrollArea *m_scroll = nullptr;
};

// The editor's card as a small window beside the text that never takes the
// keyboard from the editor. `toGlobal` maps a rectangle of the text view's
// document to the screen; none when the view is gone.
class DiagnosticHoverPopup final : public DiagnosticHoverSurface {
public:
    DiagnosticHoverPopup(QWidget *editor, std::function<std::optional<QRect>(const QRectF &)> toGlobal);
    ~DiagnosticHoverPopup() override;

    bool canPresent() const override;
    void present(const DiagnosticHoverCard &card, const QRectF &anchor, const QSizeF &size) override;
    void replace(const DiagnosticHoverCard &card, const QSizeF &size) override;
    bool isShown() const override;
    void dismiss() override;
    bool containsPointer() const override;
    double preferredWidth(const DiagnosticHoverCard &card) const override { return DiagnosticHoverView::preferredWidth(card); }
    int codeColumns(double width) const override { return DiagnosticHoverView::codeColumns(width); }
    double naturalHeight(const DiagnosticHoverCard &card, double width) const override
    {
        return DiagnosticHoverView::naturalHeight(card, width);
    }
    std::optional<double> screenHeight() const override;

    // The card window while it exists.
    DiagnosticHoverView *view() const { return m_view; }

private:
    void place(const QSizeF &size);

    QPointer<QWidget> m_editor;
    std::function<std::optional<QRect>(const QRectF &)> m_toGlobal;
    QPointer<DiagnosticHoverView> m_view;
    QRect m_anchor;
};

} // namespace tamb
