/*
 * Decides from a path's last three components, or from a regular expression run over the text,
 * whether a file is an nginx configuration; neither test reads the disk.
 */
#include "foundation/NginxConfig.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <string>

namespace tamb {

namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

bool NginxConfig::isConfigFile(const std::filesystem::path &url)
{
    const std::string extension = lower(url.extension().string());
    const std::string name = lower(url.filename().string());
    const std::string directory = lower(url.parent_path().filename().string());
    const std::string parent = lower(url.parent_path().parent_path().filename().string());
    const auto namesNginx = [](const std::string &text) { return text.find("nginx") != std::string::npos; };
    if (extension == ".nginx") return true;
    // For "/etc/nginx/conf.d/site.conf" the name and the directory "conf.d" fail, but the parent
    // "nginx" matches.
    if (extension == ".conf") return namesNginx(name) || namesNginx(directory) || namesNginx(parent);
    if (extension.empty())
        return (directory == "sites-available" || directory == "sites-enabled")
               && (namesNginx(directory) || namesNginx(parent));
    return false;
}

bool NginxConfig::matchesContent(std::u16string_view text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[ \\t]*(http|server|upstream|events|stream|location|map|geo|types)\\b[^;{#\\n]*\\{"),
        QRegularExpression::MultilineOption);
    return pattern.match(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()))).hasMatch();
}

} // namespace tamb
