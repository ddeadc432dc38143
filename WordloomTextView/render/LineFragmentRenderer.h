#pragma once

#include "WordloomTextView/base/WeakRef.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <memory>
#include <unordered_map>

class QPainter;

namespace wordloom {

class InvisibleCharactersDelegate;
class LineFragment;
class ShapedLine;
class TextStorage;
struct FragmentContent;

// Draws line fragments: their shaped pieces and attachments, the horizontal
// glide split, and invisible characters. The layout manager owns one; the
// fragment views borrow it.
class LineFragmentRenderer : public WeaklyReferenced {
public:
    LineFragmentRenderer(TextStorage *textStorage, InvisibleCharactersDelegate *invisibleCharacterDelegate);
    ~LineFragmentRenderer();

    void setTextStorage(TextStorage *storage);
    InvisibleCharactersDelegate *invisibleCharacterDelegate() const;

    // Draws `fragment` with its row starting at `yPos`.
    void draw(const LineFragment &fragment, QPainter &painter, double yPos);

    std::size_t cachedReplacementCount() const { return m_cache.size(); }

private:
    struct CacheKey {
        QString string;
        QFont font;
        QRgb color;
        bool operator==(const CacheKey &other) const { return string == other.string && font == other.font && color == other.color; }
    };
    struct CacheKeyHash {
        std::size_t operator()(const CacheKey &key) const;
    };

    void drawContents(const LineFragment &fragment, QPainter &painter, double yPos);
    void drawInvisibles(const LineFragment &fragment, const FragmentContent &content, double contentX, long long contentOffset,
                        QPainter &painter, double yPos);

    WeakRef<TextStorage> m_textStorage;
    WeakRef<InvisibleCharactersDelegate> m_invisibles;
    std::unordered_map<CacheKey, std::shared_ptr<ShapedLine>, CacheKeyHash> m_cache;
};

} // namespace wordloom
