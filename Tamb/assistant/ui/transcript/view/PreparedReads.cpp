/*
 * Keeps at most one ready read, which a later arrival replaces, and hands it over once.
 */
#include "assistant/ui/transcript/view/PreparedReads.h"

#include <utility>

namespace tamb {

void PreparedReads::arrived(std::shared_ptr<Read> read)
{
    // The mark may name another row by now, and then it stays.
    if (m_preparing == read->rowKey) m_preparing.clear();
    m_ready = std::move(read);
}

std::shared_ptr<PreparedReads::Read> PreparedReads::take(const std::string &rowKey, const std::string &content, const std::string &url, bool dark)
{
    if (!m_ready || m_ready->rowKey != rowKey || m_ready->dark != dark || m_ready->url != url || m_ready->content != content) return nullptr;
    return std::exchange(m_ready, nullptr);
}

} // namespace tamb
