/*
 * Copies shell output through, removing CR and LF bytes until the first visible text, with an
 * escape-sequence state machine whose state lives in the object between calls. Once trimming has
 * ended, chunks are copied unchanged.
 */
#include "terminal/LaunchTrimmer.h"

namespace tamb {

std::string LaunchTrimmer::filter(std::string_view chunk)
{
    if (!m_trimming) return std::string(chunk);
    constexpr unsigned char ESC = 27, BEL = 7, LF = 10, CR = 13;
    std::string kept;
    kept.reserve(chunk.size());
    size_t i = 0;
    for (; i < chunk.size() && m_trimming; ++i) {
        const unsigned char byte = static_cast<unsigned char>(chunk[i]);
        switch (m_scan) {
        case Scan::normal:
            // Only this state drops breaks; one inside a sequence is kept as part of it.
            if (byte == CR || byte == LF) continue;
            kept += char(byte);
            if (byte == ESC) m_scan = Scan::esc;
            else m_trimming = false;
            break;
        case Scan::esc:
            kept += char(byte);
            if (byte == 'P' || byte == 'X' || byte == '^' || byte == '_') m_scan = Scan::str;
            else if (byte == '[') m_scan = Scan::csi;
            else if (byte == ']') m_scan = Scan::osc;
            else m_scan = Scan::normal;
            break;
        case Scan::csi:
            kept += char(byte);
            // In ESC [ 3 1 m the digits (51, 49) are below 64, so m (109) ends the sequence.
            if (byte >= 64 && byte <= 126) m_scan = Scan::normal;
            break;
        case Scan::osc:
            kept += char(byte);
            if (byte == ESC) m_scan = Scan::oscEsc;
            else if (byte == BEL) m_scan = Scan::normal;
            break;
        case Scan::oscEsc:
            kept += char(byte);
            m_scan = Scan::normal;
            break;
        case Scan::str:
            kept += char(byte);
            if (byte == ESC) m_scan = Scan::strEsc;
            break;
        case Scan::strEsc:
            kept += char(byte);
            m_scan = Scan::normal;
            break;
        }
    }
    // The loop's increment has already passed the byte that ended trimming: for CR LF $ space, the
    // loop keeps $ and this appends the space.
    kept.append(chunk.substr(i));
    return kept;
}

} // namespace tamb
