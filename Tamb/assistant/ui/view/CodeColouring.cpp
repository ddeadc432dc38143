#include "assistant/ui/view/CodeColouring.h"

#include "assistant/ui/TranscriptText.h"
#include "assistant/ui/markdown/AssistantText.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/view/BlockViews.h"
#include "assistant/ui/view/ChatChrome.h"
#include "foundation/Digest128.h"
#include "foundation/Dispatch.h"
#include "settings/SyntaxTheme.h"

#include <QCoreApplication>
#include <QPainter>

#include <cmath>

namespace tamb {

namespace {
constexpr size_t storeLimit = 512;
}

CodeColouring &CodeColouring::shared()
{
    static CodeColouring *colouring = new CodeColouring;
    return *colouring;
}

CodeColouring::CodeColouring()
    : m_queue(std::make_unique<OperationQueue>("org.tamb.assistant.code-colouring", 2))
{
}

namespace {

// A run key from what decides the colours, fed to the digest piece by
// piece: a long text is read once, never copied or counted in graphemes
// (the digest is wide enough that two texts never share a key).
std::string runKeyOf(std::string_view kind, const Digest128Hasher &hasher, size_t bytes)
{
    return "0|" + std::string(kind) + "|" + std::to_string(bytes) + ":" + hasher.finish().hex();
}

} // namespace

std::string CodeColouring::runKey(std::string_view kind, bool dark, std::string_view language, std::string_view text)
{
    Digest128Hasher hasher;
    hasher.add(dark);
    hasher.add(language);
    hasher.add(text);
    return runKeyOf(kind, hasher, text.size());
}

std::shared_ptr<const AttrString> CodeColouring::coloured(const std::string &key, const Job &job, const std::function<void()> &landed)
{
    if (const auto found = m_done.find(key); found != m_done.end()) {
        // Most recently used last.
        m_order.splice(m_order.end(), m_order, found->second.second);
        return found->second.first;
    }
    auto [waiting, first] = m_pending.try_emplace(key);
    if (landed) waiting->second.push_back(landed);
    if (!first) return nullptr;
    ++m_runs;
    m_queue->async([this, key, job] {
        auto text = std::make_shared<const AttrString>(job());
        runOnMain([this, key, text] { store(key, text); });
    });
    return nullptr;
}

void CodeColouring::store(const std::string &key, std::shared_ptr<const AttrString> text)
{
    m_order.push_back(key);
    m_done[key] = {std::move(text), std::prev(m_order.end())};
    while (m_done.size() > storeLimit) {
        m_done.erase(m_order.front());
        m_order.pop_front();
    }
    std::vector<std::function<void()>> told;
    if (const auto found = m_pending.find(key); found != m_pending.end()) {
        told = std::move(found->second);
        m_pending.erase(found);
    }
    for (const auto &tell : told) tell();
}

bool operator==(const CodeColours &a, const CodeColours &b) { return a.key == b.key; }

std::shared_ptr<const CodeColours> fenceColours(const QString &text, const std::optional<std::string> &language, bool dark)
{
    const std::string tag = language.value_or("");
    const std::string lower = QString::fromStdString(tag).toLower().toStdString();
    CodeColouring::Job job;
    if (lower == "diff" || lower == "patch") {
        job = [text, dark] { return snippetDiffText(text, dark, 12); };
    } else if (const auto extension = fenceLanguageExtension(language)) {
        const SyntaxTheme theme = SyntaxTheme::current(dark);
        const std::string path = "code." + *extension;
        job = [text, path, theme] { return highlightedCodeString(text, std::filesystem::path(path), theme, 12); };
    } else {
        return nullptr;
    }
    return std::make_shared<const CodeColours>(CodeColours{CodeColouring::runKey("fence", dark, tag, text.toStdString()), std::move(job), {}});
}

std::shared_ptr<const CodeColours> diffColours(const QString &text, bool dark)
{
    CodeColouring::Job job = [text, dark] {
        AttrString out = snippetPlainText(text, dark, 12);
        qsizetype start = 0;
        while (start < text.size()) {
            qsizetype end = text.indexOf(QLatin1Char('\n'), start);
            if (end < 0) end = text.size();
            const QChar mark = text.at(start);
            if (end > start && (mark == QLatin1Char('+') || mark == QChar(0x2212))) {
                const bool added = mark == QLatin1Char('+');
                out.modify({start, end - start}, [&](TextAttributes &a) {
                    a.foreground = added ? DiffInk::added() : DiffInk::removed();
                    a.lineWash = added ? DiffInk::addedWash() : DiffInk::removedWash();
                });
            } else if (end > start && mark == QChar(0x2026)) {
                // The note of the lines a long diff leaves out, faint.
                out.modify({start, end - start}, [](TextAttributes &a) { a.foreground = assistantTertiaryLabelColor(); });
            }
            start = end + 1;
        }
        return out;
    };
    return std::make_shared<const CodeColours>(CodeColours{CodeColouring::runKey("diff", dark, "", text.toStdString()), std::move(job), {}});
}

std::shared_ptr<const CodeColours> readColours(std::string content, const std::string &url, bool dark)
{
    std::string path = url.rfind("file://", 0) == 0 ? url.substr(7) : url;
    Digest128Hasher hasher;
    hasher.add(dark);
    hasher.add(path);
    hasher.add(content);
    const size_t bytes = content.size();
    const SyntaxTheme theme = SyntaxTheme::current(dark);
    // The job is copied whenever it is taken: it holds the read, never a copy of it.
    auto source = std::make_shared<const std::string>(std::move(content));
    CodeColouring::Job job = [source, path, theme] {
        // The lines are coloured together as the file they came from, cut
        // back into one coloured line per row, and each row gets its
        // number, faint, before it, as the canvas shows them.
        std::vector<std::string> numbers;
        QString joined;
        forEachReadLine(*source, [&](std::string_view number, std::string_view line) {
            while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (!numbers.empty()) joined += QLatin1Char('\n');
            numbers.emplace_back(number);
            joined += QString::fromUtf8(line.data(), qsizetype(line.size()));
        });
        const std::vector<AttrString> coloured = splitAttributedLines(highlightedCodeString(joined, std::filesystem::path(path), theme, 12));
        TextAttributes number;
        number.foreground = assistantTertiaryLabelColor();
        AttrString out;
        const size_t rows = std::min(numbers.size(), coloured.size());
        for (size_t i = 0; i < rows; ++i) {
            if (i) out.append(QStringLiteral("\n"), number);
            if (!numbers[i].empty()) out.append(QString::fromStdString(numbers[i]) + QStringLiteral("  "), number);
            out.append(coloured[i]);
        }
        return out;
    };
    return std::make_shared<const CodeColours>(CodeColours{runKeyOf("read", hasher, bytes), std::move(job), {}});
}

void paintColouredCodeLines(QPainter &painter, const AttrString &text, const QFont &font, const std::vector<int> &lineStarts, double lineHeight,
                            double ascent, QPointF origin, const QRectF &clip, double washLeft, double washRight, bool dark)
{
    const int count = int(lineStarts.size());
    const int first = std::clamp(int(std::floor((clip.top() - origin.y()) / lineHeight)), 0, count);
    const int last = std::clamp(int(std::ceil((clip.bottom() - origin.y()) / lineHeight)), 0, count);
    const QFontMetricsF metrics(font);
    const QColor plain = QColor::fromRgb(QRgb(SyntaxTheme::current(dark).plain & 0xFFFFFF));
    painter.setFont(font);
    for (int line = first; line < last; ++line) {
        const qsizetype start = lineStarts[size_t(line)];
        const qsizetype end = line + 1 < count ? lineStarts[size_t(line) + 1] - 1 : text.length();
        const double top = origin.y() + line * lineHeight;
        if (start >= text.length() || end <= start) continue;
        const TextAttributes &head = text.attributesAt(start);
        if (head.lineWash.isSet()) painter.fillRect(QRectF(washLeft, top, washRight - washLeft, lineHeight), head.lineWash.resolve(dark));
        double x = origin.x();
        text.forEachRun({start, end - start}, [&](AttrString::Range run, const TextAttributes &attributes) {
            const QString chars = text.text().mid(run.location, run.length);
            painter.setPen(attributes.foreground.isSet() ? attributes.foreground.resolve(dark) : plain);
            painter.drawText(QPointF(x, top + ascent), chars);
            x += metrics.horizontalAdvance(chars);
        });
    }
}

void CodeColouring::waitForIdle()
{
    while (!m_pending.empty()) {
        m_queue->waitUntilIdleBlocking();
        QCoreApplication::processEvents();
    }
}

} // namespace tamb
