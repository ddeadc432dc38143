#include "editor/model/TabText.h"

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
    : m_bytes(text.empty() ? emptyBytes() : std::make_shared<const std::string>(std::move(text)))
{
}

TabText TabText::sharing(std::shared_ptr<const std::string> bytes)
{
    TabText text;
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
    m_bytes = std::make_shared<const std::string>(held->utf8());
}

void TabText::clear()
{
    m_held.reset();
    m_bytes = emptyBytes();
}

} // namespace tamb
