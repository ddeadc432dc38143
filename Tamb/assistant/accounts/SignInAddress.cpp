/*
 * Strict parsing rejects malformed text instead of repairing it; what passes is returned
 * percent-encoded, so the result can differ from the input.
 */
#include "assistant/accounts/SignInAddress.h"

#include <QUrl>

namespace tamb {

std::optional<std::string> httpsSignInAddress(std::string_view text)
{
    const QUrl url(QString::fromUtf8(text.data(), qsizetype(text.size())), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return std::nullopt;
    return url.toString(QUrl::FullyEncoded).toStdString();
}

} // namespace tamb
