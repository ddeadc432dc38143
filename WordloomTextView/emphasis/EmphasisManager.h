#pragma once

#include "WordloomTextView/base/WeakRef.h"
#include "WordloomTextView/emphasis/Emphasis.h"

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QPainter;

namespace wordloom {

class EngineTimer;
class TextView;

// The drawn form of one emphasis: a shape (filled and/or stroked path with
// an optional shadow and border) and, for an active search match, the
// matched text repainted on top of it. Layers live in the text view's
// layer stack and are painted with the view: those with a negative z below
// the text, the others above it.
struct EmphasisLayer {
    QPainterPath path;
    QRectF bounds;
    QColor strokeColor;
    QColor fillColor;
    QColor borderColor;
    double lineWidth = 0;
    double borderWidth = 0;
    double cornerRadius = 0;
    Qt::PenCapStyle lineCap = Qt::FlatCap;
    Qt::PenJoinStyle lineJoin = Qt::MiterJoin;
    QColor shadowColor;
    double shadowOpacity = 0;
    QPointF shadowOffset;
    double shadowRadius = 0;
    double opacity = 1;
    double zPosition = 1;

    // Animations, as start times on the view's clock.
    std::optional<double> popStart;
    std::optional<double> fadeStart;

    // Text layers only.
    bool isText = false;
    QRectF textFrame;
    QString text;
    QFont font;
    QColor textColor;

    // The opacity and scale at `now`, with any animation applied.
    double opacityAt(double now) const;
    double scaleAt(double now) const;
};

// Keeps the emphases of one text view in named groups, one group per
// client ("find", "diagnostics", "link", "match", "occurrences"), and the
// layers that draw them. Only emphases that start within 2000 characters
// of the visible text have layers; their geometry is recomputed on every
// draw of the view. Emphasis ranges are not moved by edits: a client
// replaces its group when its ranges change. Main thread only.
class EmphasisManager {
public:
    static constexpr TextOffset visibleMargin = 2000;
    static constexpr double squiggleAmplitude = 1;
    static constexpr double squiggleHalfPeriod = 2.5;

    explicit EmphasisManager(TextView *textView);
    ~EmphasisManager();
    EmphasisManager(const EmphasisManager &) = delete;
    EmphasisManager &operator=(const EmphasisManager &) = delete;

    TextView *textView() const { return m_textView.data(); }

    void addEmphases(const std::vector<Emphasis> &emphases, const std::string &groupId);
    void replaceEmphases(const std::vector<Emphasis> &emphases, const std::string &groupId);
    void removeEmphases(const std::string &groupId);
    void removeAllEmphases();
    std::vector<Emphasis> getEmphases(const std::string &groupId) const;
    bool hasGroup(const std::string &groupId) const { return m_groups.count(groupId) > 0; }

    // Recomputes the layers' geometry; the view calls it at the end of
    // every draw, after the selections. The geometry follows from the
    // emphases, the text, its lines and the visible range alone: while none
    // of these changed since the last call, the layers stand as they are.
    void updateLayerBackgrounds();
    // How many times the layers' geometry was computed again on a draw (for
    // tests and diagnostics).
    std::size_t layerRefreshCount() const { return m_layerRefreshCount; }

    // Paints the layers below the text (z < 0) or above it.
    void paintLayers(QPainter &painter, const QRectF &dirtyRect, bool aboveText) const;
    // The parts of `band` where the layers paint, as last laid out: they
    // stand at the text's resting places, not riding a vertical glide.
    std::vector<QRectF> drawnRows(const QRectF &band) const;
    // The number of live shape layers (for tests and diagnostics).
    std::size_t liveLayerCount() const;
    std::size_t liveLayerCount(const std::string &groupId) const;
    // The live shape layer of the group's item at `index` in stored order.
    const EmphasisLayer *layerFor(const std::string &groupId, std::size_t index) const;
    bool isAnimating() const;

    // The path an emphasis is drawn with, or none.
    std::optional<QPainterPath> emphasisPath(const Emphasis &emphasis) const;

private:
    struct Item {
        int id;
        Emphasis emphasis;
    };
    struct LiveLayer {
        std::shared_ptr<EmphasisLayer> layer;
        std::shared_ptr<EmphasisLayer> textLayer;
    };
    struct Group {
        std::vector<Item> items;
        std::unordered_map<int, LiveLayer> live;
        bool hasFlash = false;
    };

    // What the group's layers paint, as they were last laid out: an
    // emphasis added or taken away changes only the places its layers
    // paint, not the rest of their rows.
    std::vector<QRectF> paintedRects(const std::string &groupId) const;
    // Redraws `rects` (all of the view for many of them).
    void redrawRects(const std::vector<QRectF> &rects);
    // Gives the group `emphases` when they are drawn exactly as its items
    // are now, drawing nothing; false (and nothing changed) otherwise.
    bool takeRangesInPlace(const std::vector<Emphasis> &emphases, const std::string &groupId);
    void layoutLiveLayers(Group &group, bool animated);
    LiveLayer createLiveLayer(const Emphasis &emphasis, bool animated);
    void relayoutLiveLayer(LiveLayer &live, const Emphasis &emphasis);
    std::shared_ptr<EmphasisLayer> makeShapeLayer(const Emphasis &emphasis, const QPainterPath &path) const;
    std::shared_ptr<EmphasisLayer> makeTextLayer(const Emphasis &emphasis) const;
    void removeLiveLayer(LiveLayer &live);
    void insertLayer(const std::shared_ptr<EmphasisLayer> &layer, bool atShapeIndex);
    void removeLayer(const std::shared_ptr<EmphasisLayer> &layer);
    void updateSuppressedSelectionRanges();
    void scheduleFlash(const std::string &groupId, const Item &item, const LiveLayer &live);
    void fadeOut(const std::string &groupId, int itemId, LiveLayer live);
    void finishFade(const std::string &groupId, int itemId, const LiveLayer &live);
    void scheduleAnimationFrames();
    double now() const;

    // What the layers were last laid out from on a draw.
    struct LaidOutFrom {
        const void *storage = nullptr;
        const void *layout = nullptr;
        std::uint64_t revision = 0;
        TextOffset length = 0;
        std::uint64_t lineChanges = 0;
        std::size_t typesets = 0;
        double lineHeight = 0;
        double lineHeightMultiplier = 0;
        std::optional<TextRange> visible;
        friend bool operator==(const LaidOutFrom &, const LaidOutFrom &) = default;
    };
    LaidOutFrom laidOutFrom() const;

    std::map<std::string, Group> m_groups;
    // None after any change to the groups or their layers.
    std::optional<LaidOutFrom> m_laidOutFrom;
    std::size_t m_layerRefreshCount = 0;
    int m_nextEmphasisId = 0;
    std::optional<QColor> m_originalSelectionColor;
    QPointer<TextView> m_textView;
    // The view's layer stack, bottom first.
    std::vector<std::shared_ptr<EmphasisLayer>> m_layers;
    std::shared_ptr<EngineTimer> m_animationTimer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace wordloom
