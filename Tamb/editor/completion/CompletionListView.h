#pragma once

#include "foundation/Observable.h"
#include "foundation/Uuid.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace tamb {

class CompletionListModel;
class PopupRowList;
class SyntaxThemeObserver;
class TambGlass;
class PopupCardBackground;

// The content of the completion popup, over the list model: the ranked
// candidates as rows (kind badge, label with its matched letters in bold,
// detail at the right), and under them, when the selected candidate has a
// detail or documentation, a divider and the documentation pane. All of
// it lies on the popup card, drawn for the colour scheme the popup forces
// (dark or light). It keeps no state of its own beyond what it draws, and
// reports clicks through the model's `onRowTap`. Never takes focus. Main
// thread only; the model must outlive the view.
class CompletionListView final : public QWidget {
public:
    static constexpr int cardWidth = 400;
    static constexpr double cornerRadius = 8;
    // Up to 12 rows show without scrolling.
    static constexpr double listMaxHeight = 272;

    CompletionListView(CompletionListModel &model, bool dark, QWidget *parent = nullptr);
    ~CompletionListView() override;

    bool isDark() const { return m_dark; }
    // Draws everything again for a colour scheme; the glass is built anew.
    void setColorScheme(bool dark);
    // Builds the rows and the pane again from the model (the theme or the
    // desktop's colours may have changed).
    void refresh();
    // How many times the colours were built for a scheme (once when made,
    // once per change of scheme).
    int schemeGeneration() const { return m_schemeGeneration; }
    const PopupCardBackground *card() const { return m_card.get(); }

    // min(22 × rows + 8, 272): one row gives 30, twelve or more 272.
    static double listHeight(size_t rows);
    // Sizes the list and the pane for the popup's width and returns the
    // height they take together, at most `maxHeight`: the list gives up
    // rows (down to three) before the pane is cut.
    int fitTo(int maxHeight);

    PopupRowList *list() const { return m_list; }
    // Hidden without a detail and documentation.
    QWidget *documentationPane() const { return m_pane; }
    QWidget *divider() const { return m_divider; }

    // Run when the palette of the window changes (the appearance flipped
    // or the desktop's colours changed).
    std::function<void()> onAppearanceChange;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rowsChanged();
    void syncSelection();
    void showDetails();
    void buildGlass();

    CompletionListModel &m_model;
    bool m_dark;
    int m_schemeGeneration = 0;
    std::optional<Uuid> m_selectedID;
    PopupRowList *m_list = nullptr;
    QWidget *m_divider = nullptr;
    QWidget *m_pane = nullptr;
    QLabel *m_detailLabel = nullptr;
    QVBoxLayout *m_segments = nullptr;
    std::unique_ptr<PopupCardBackground> m_card;
    std::unique_ptr<SyntaxThemeObserver> m_themeObserver;
    Connection m_rowsObserver;
    Connection m_selectionObserver;
    Connection m_detailsObserver;
};

} // namespace tamb
