/*
 * Stamps queued rows with a short text and compares it with the one noted before.
 */
#include "assistant/ui/transcript/view/QueuedRowStamps.h"

#include "assistant/chat/ChatRecords.h"

#include <QHash>
#include <QString>

namespace tamb {

std::string QueuedRowStamps::signatureOf(const PendingMessage &message, bool next)
{
    const QString text = QString::fromStdString(message.text);
    // Two pictures and the text "hi", next in line, give "2|2:", the hash, then "|true"; the size
    // counts UTF-16 units.
    return std::to_string(message.images.size()) + "|" + std::to_string(text.size()) + ":" + std::to_string(qHash(text)) + "|"
        + (next ? "true" : "false");
}

bool QueuedRowStamps::changed(const std::string &key, const std::string &signature) const
{
    const auto stored = m_signatures.find(key);
    return stored != m_signatures.end() && stored->second != signature;
}

} // namespace tamb
