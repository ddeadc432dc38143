#pragma once

#include "language/DependencyLookup.h"
#include "language/Diagnostic.h"
#include "language/LSPCodeAction.h"

#include "WordloomTextView/base/TextRange.h"

#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

class Clock;
class WorkItem;

// One diagnostic of the hover card with what its buttons may do.
struct DiagnosticHoverItem {
    Diagnostic diagnostic;
    bool canFix = false;
    bool canIgnore = false;
    // The server's quick fixes; shown instead of the plain fix.
    std::vector<LSPCodeAction> actions;
};

// What one hover card shows and what its controls call.
struct DiagnosticHoverCard {
    std::vector<DiagnosticHoverItem> items;
    std::optional<std::string> info; // documentation markdown
    // The manifest dependency the card describes, above everything else.
    std::optional<DependencyDetails> dependency;
    // How many names a folded definitions line keeps; below 1 means 3.
    int definitionsShown = 0;
    bool expandedDefinitions = false;
    bool scrollable = false;
    // The width code is wrapped to; 0 leaves code unwrapped.
    int codeColumns = 0;
    std::function<void(const Diagnostic &)> onFix;
    std::function<void(const Diagnostic &)> onIgnore;
    std::function<void(const LSPCodeAction &)> onAction;
    std::function<void(const Diagnostic::RelatedInfo &)> onRelated;
    std::function<void()> onToggleDefinitions;
};

// Where an editor's card appears, and the card's measures. The view
// library implements it over the editor's text view; the anchor is in the
// text view's document coordinates.
class DiagnosticHoverSurface {
public:
    virtual ~DiagnosticHoverSurface() = default;
    // Whether the text view is still shown in a window.
    virtual bool canPresent() const = 0;
    virtual void present(const DiagnosticHoverCard &card, const QRectF &anchor, const QSizeF &size) = 0;
    // Swaps the content of the open card.
    virtual void replace(const DiagnosticHoverCard &card, const QSizeF &size) = 0;
    virtual bool isShown() const = 0;
    virtual void dismiss() = 0;
    // Whether the pointer is over the open card now.
    virtual bool containsPointer() const = 0;
    virtual double preferredWidth(const DiagnosticHoverCard &card) const = 0;
    virtual int codeColumns(double width) const = 0;
    virtual double naturalHeight(const DiagnosticHoverCard &card, double width) const = 0;
    // The height of the primary screen's available area; none without one.
    virtual std::optional<double> screenHeight() const = 0;
};

// Owns one editor's hover card: opens it after a short dwell, updates an
// open card for the same range in place, closes it a little after the
// pointer leaves unless the pointer is then over the card, and folds or
// unfolds its definitions line. Main thread only.
class DiagnosticHoverController {
public:
    struct Callbacks {
        std::function<void(const Diagnostic &)> onFix;
        std::function<void(const Diagnostic &)> onIgnore;
        std::function<void(const LSPCodeAction &)> onAction;
        std::function<void(const Diagnostic::RelatedInfo &)> onRelated;
    };

    static constexpr double itemsDwell = 0.25;
    static constexpr double documentationDwell = 0.35;
    static constexpr double closeDelay = 0.2;
    static constexpr double cardHeightLimit = 520;

    // `clock` times the dwell and the close; the system clock when null.
    explicit DiagnosticHoverController(Clock *clock = nullptr);
    ~DiagnosticHoverController();
    DiagnosticHoverController(const DiagnosticHoverController &) = delete;
    DiagnosticHoverController &operator=(const DiagnosticHoverController &) = delete;

    // Set by the editor host; without one no card ever opens.
    std::unique_ptr<DiagnosticHoverSurface> surface;
    Clock *clock = nullptr;

    void show(std::vector<DiagnosticHoverItem> items, std::optional<std::string> info, int definitionsShown,
              std::optional<DependencyDetails> dependency, wordloom::TextRange range, QRectF anchor, Callbacks callbacks);
    void scheduleClose();
    void close();
    // Drops a card that has not opened yet.
    void cancelPending();

    bool isShown() const;
    bool hasPendingShow() const;
    bool hasPendingClose() const;
    // The content of the open card (none when closed).
    const std::optional<DiagnosticHoverCard> &shownCard() const { return m_shownCard; }
    int definitionsShown() const { return m_definitionsShown; }
    bool expandedDefinitions() const { return m_expandedDefinitions; }

    // 60 % of the screen's height, at most 520; 520 without a screen.
    static double maximumHeight(std::optional<double> screenHeight);

private:
    struct ContentKey {
        wordloom::TextRange range;
        std::vector<Uuid> ids;
        std::optional<std::string> info;
        std::vector<std::string> actionTitles;
        std::optional<DependencyDetails> dependency;
        friend bool operator==(const ContentKey &, const ContentKey &) = default;
    };

    DiagnosticHoverCard makeCard(std::vector<DiagnosticHoverItem> items, std::optional<std::string> info,
                                 std::optional<DependencyDetails> dependency, const Callbacks &callbacks);
    QSizeF fit(DiagnosticHoverCard &card) const;
    void present(std::vector<DiagnosticHoverItem> items, std::optional<std::string> info, std::optional<DependencyDetails> dependency,
                 ContentKey key, QRectF anchor, Callbacks callbacks);
    void toggleDefinitions();
    void closeCheck();

    std::shared_ptr<WorkItem> m_pending;
    std::shared_ptr<WorkItem> m_closeWork;
    std::optional<ContentKey> m_shownKey;
    std::optional<DiagnosticHoverCard> m_shownCard;
    int m_definitionsShown = 0;
    bool m_expandedDefinitions = false;
    std::shared_ptr<DiagnosticHoverController *> m_alive;
};

} // namespace tamb
