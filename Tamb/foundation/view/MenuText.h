#pragma once

#include <QtCore/QString>

#include <string_view>

namespace tamb {

// A plain text (a folder, branch or account name) as the title of a menu
// item or a button: Qt would take an "&" in it for a mnemonic and drop it,
// so each is doubled.
inline QString literalMenuText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }
inline QString literalMenuText(std::string_view text)
{
    return literalMenuText(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

} // namespace tamb
