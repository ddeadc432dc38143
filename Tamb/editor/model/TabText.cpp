/*
 * Keeps a text either as shared bytes or as a held text that is converted when its bytes are first
 * needed. Reading through str or shared converts it for good, while copy and the worker functions
 * leave the held form in place. Bytes this object created itself are also kept in m_ownBytes,
 * which lets replace edit them in place while nobody else shares them.
 */
#include "editor/model/TabText.h"

#include <algorithm>

namespace tamb {

namespace {

const std::shared_ptr<const std::string> &emptyBytes()
{
    static const auto empty = std::make_shared<const std::string>();
    return empty;
}

} // namespace

TabText::TabText() : m_bytes(emptyBytes()) {}

TabText::TabText(std::string text)
{
    if (text.empty()) {
        m_bytes = emptyBytes();
        return;
    }
    m_ownBytes = std::make_shared<std::string>(std::move(text));
    m_bytes = m_ownBytes;
}

TabText TabText::sharing(std::shared_ptr<const std::string> bytes)
{
    TabText text;
    // Null bytes leave the empty text. m_ownBytes stays unset, so a later replace builds a new
    // string and the sharer's bytes never change.
    if (bytes) text.m_bytes = std::move(bytes);
    return text;
}

TabText TabText::holding(std::shared_ptr<const HeldText> held)
{
    TabText text;
    text.m_held = std::move(held);
    return text;
}

const std::string &TabText::str() const
{
    if (m_held) writeOut();
    return *m_bytes;
}

std::shared_ptr<const std::string> TabText::shared() const
{
    if (m_held) writeOut();
    return m_bytes;
}

std::string TabText::copy() const
{
    return m_held ? m_held->utf8() : *m_bytes;
}

std::function<std::shared_ptr<const std::string>()> TabText::forWorker() const
{
    // Only the writer is captured here; the conversion runs when the returned function is called.
    if (m_held) return [write = m_held->writer()] { return std::make_shared<const std::string>(write()); };
    return [bytes = m_bytes] { return bytes; };
}

std::function<bool(std::string_view bytes)> TabText::comparerForWorker() const
{
    if (m_held) return [held = m_held](std::string_view bytes) { return held->equalsUtf8(bytes); };
    return [text = m_bytes](std::string_view bytes) { return *text == bytes; };
}

void TabText::writeOut() const
{
    // The bytes replace the held text: a text read once is likely read
    // again (a persist, a search), and two copies are not kept.
    std::shared_ptr<const HeldText> held = std::move(m_held);
    m_held.reset();
    m_ownBytes = std::make_shared<std::string>(held->utf8());
    m_bytes = m_ownBytes;
}

void TabText::clear()
{
    m_held.reset();
    m_ownBytes.reset();
    m_bytes = emptyBytes();
}

bool TabText::replace(std::size_t location, std::size_t length, std::string_view replacement)
{
    // Converts a held text first, so the ownership test below sees its new bytes.
    const std::string &bytes = str();
    location = std::min(location, bytes.size());
    // In a 10-byte text, location 8 with length 5 is cut to 2 bytes; a location past the end
    // appends.
    length = std::min(length, bytes.size() - location);
    if (std::string_view(bytes).substr(location, length) == replacement) return false;
    // Held only here (this object's own pointer and the shared view of it).
    if (m_ownBytes && m_ownBytes == m_bytes && m_ownBytes.use_count() == 2) {
        m_ownBytes->replace(location, length, replacement);
        return true;
    }
    auto next = std::make_shared<std::string>();
    next->reserve(bytes.size() - length + replacement.size());
    // Built completely before the pointers change, because bytes still refers to the old string.
    // Other holders keep that one.
    next->append(bytes, 0, location).append(replacement).append(bytes, location + length);
    m_ownBytes = next;
    // Moving leaves exactly two owners, so the next edit can run in place.
    m_bytes = std::move(next);
    return true;
}

} // namespace tamb
