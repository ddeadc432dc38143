#include "WordloomTextView/layoutmanager/TextHeightMeasure.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/TextStorage.h"

#include <algorithm>
#include <limits>

namespace wordloom {

namespace {

// The view the measuring layout manager lays out for: as wide as the wrap
// width, tall enough for every line, and nothing on screen.
class MeasuringView final : public TextLayoutManagerDelegate, public TextLayoutView {
public:
    double wrapWidth = 1;
    double frame = 0;

    void layoutManagerHeightDidUpdate(double newHeight) override { frame = newHeight; }
    void layoutManagerMaxWidthDidChange(double) override {}
    TextAttributes layoutManagerTypingAttributes() override { return {}; }
    QSizeF textViewportSize() override { return QSizeF(wrapWidth, everything); }
    void layoutManagerYAdjustment(double) override {}
    QRectF visibleRect() const override { return QRectF(0, 0, wrapWidth, everything); }
    void setNeedsLayout() override {}
    void setNeedsDisplay() override {}
    double frameHeight() const override { return frame; }
    void setNeedsDisplayInRect(const QRectF &) override {}

private:
    // A finite bound of about 3.4e38, so the visible band takes in every line and none keeps a
    // mere estimate.
    static constexpr double everything = std::numeric_limits<float>::max();
};

} // namespace

struct TextHeightMeasure::Private {
    TextStorage storage;
    MeasuringView view;
    // Declared last, so it is destroyed before the storage and view it refers to.
    std::unique_ptr<TextLayoutManager> manager;
};

TextHeightMeasure::TextHeightMeasure(const BaseTextAttributes &base, double lineHeightMultiplier, LineBreakStrategy strategy)
    : d(std::make_unique<Private>())
{
    // Must come before the manager is made: its constructor estimates the line height from these
    // attributes and caches it.
    d->storage.setBaseAttributes(base);
    d->manager = std::make_unique<TextLayoutManager>(&d->storage, lineHeightMultiplier, true, &d->view, &d->view);
    d->manager->setLineBreakStrategy(strategy);
    d->storage.setDelegate(d->manager.get());
}

TextHeightMeasure::~TextHeightMeasure()
{
    d->storage.setDelegate(nullptr);
    d->manager.reset();
}

double TextHeightMeasure::lineHeight() { return d->manager->estimateLineHeight(); }

double TextHeightMeasure::height(std::u16string_view text, double wrapWidth)
{
    // The manager reads this width back through textViewportSize() while typesetting, so it is set
    // before the layout; 0 or a negative width becomes 1.
    d->view.wrapWidth = std::max(wrapWidth, 1.0);
    d->storage.setString(text);
    d->manager->layoutLines(d->view.visibleRect());
    // Text whose lines add up to less than one estimated line still measures as one line.
    return std::max(d->manager->lineStorage().height(), d->manager->estimateLineHeight());
}

} // namespace wordloom
