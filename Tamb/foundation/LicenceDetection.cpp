#include "foundation/LicenceDetection.h"

#include <QString>
#include <QTextBoundaryFinder>


namespace tamb {

namespace {

bool contains(std::string_view text, std::string_view phrase)
{
    return text.find(phrase) != std::string_view::npos;
}

std::string gnuName(std::string_view prefix, std::string_view upper)
{
    // Without a version phrase the name gets 3.0; with "VERSION 2" in the text, "GPL-" becomes
    // "GPL-2.0".
    return std::string(prefix) + gplVersion(upper).value_or("3.0");
}

// Quotes and comment marks around the identifier, and the parentheses of an
// SPDX expression such as "(MIT OR Apache-2.0)".
bool isIdentifierWrapping(QChar c)
{
    return c == u'"' || c == u'\'' || c == u'*' || c == u'/' || c == u')' || c == u'(';
}

} // namespace

std::optional<std::string> spdxLicenseIdentifier(std::string_view text)
{
    static constexpr std::string_view tag = "SPDX-License-Identifier:";
    const std::size_t found = text.find(tag);
    if (found == std::string_view::npos) return std::nullopt;
    const std::string_view after = text.substr(found + tag.size());
    // At most 64 characters (grapheme clusters) follow the tag.
    const QString tail = QString::fromUtf8(after.data(), static_cast<qsizetype>(after.size()));
    // The loop counts clusters while `cut` is a position in UTF-16 units, so the cut never splits
    // a surrogate pair or a combined character.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, tail);
    qsizetype cut = 0;
    for (int count = 0; count < 64 && finder.toNextBoundary() != -1; ++count) cut = finder.position();
    const QString window = tail.left(cut);

    // A line break is not skipped here, so a tag at the end of its line gives an empty identifier,
    // not the next line's first word.
    qsizetype start = 0;
    while (start < window.size() && (window.at(start) == u' ' || window.at(start) == u'\t')) ++start;
    qsizetype end = start;
    while (end < window.size() && !window.at(end).isSpace()) ++end;
    // Ends at the first white space: "(MIT OR Apache-2.0)" leaves "(MIT", which is then trimmed to
    // "MIT".
    QString identifier = window.mid(start, end - start);
    while (!identifier.isEmpty() && isIdentifierWrapping(identifier.front())) identifier.remove(0, 1);
    while (!identifier.isEmpty() && isIdentifierWrapping(identifier.back())) identifier.chop(1);
    if (identifier.isEmpty()) return std::nullopt;
    return identifier.toStdString();
}

std::optional<std::string> gplVersion(std::string_view upper)
{
    if (contains(upper, "VERSION 3")) return "3.0";
    // Must come before "VERSION 2", which is also found inside "VERSION 2.1".
    if (contains(upper, "VERSION 2.1")) return "2.1";
    if (contains(upper, "VERSION 2")) return "2.0";
    if (contains(upper, "VERSION 1")) return "1.0";
    return std::nullopt;
}

std::optional<std::string> detectLicenseName(std::string_view text)
{
    if (std::optional<std::string> identifier = spdxLicenseIdentifier(text)) return identifier;
    const std::string upperText = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper().toStdString();
    const std::string_view t = upperText;

    // AGPL and LGPL texts also mention the plain GPL, so their own names are tested first.
    if (contains(t, "GNU AFFERO GENERAL PUBLIC LICENSE")) return gnuName("AGPL-", t);
    if (contains(t, "GNU LESSER GENERAL PUBLIC LICENSE")) return gnuName("LGPL-", t);
    if (contains(t, "GNU GENERAL PUBLIC LICENSE")) return gnuName("GPL-", t);
    if (contains(t, "MOZILLA PUBLIC LICENSE")) return contains(t, "2.0") ? "MPL-2.0" : "MPL";
    if (contains(t, "ELASTIC LICENSE")) return contains(t, "2.0") ? "Elastic-2.0" : "Elastic";
    if (contains(t, "APACHE LICENSE")) return contains(t, "VERSION 2.0") ? "Apache-2.0" : "Apache";
    if (contains(t, "BOOST SOFTWARE LICENSE")) return "BSL-1.0";
    if (contains(t, "DO WHAT THE F")) return "WTFPL";
    if (contains(t, "CC0 1.0 UNIVERSAL")) return "CC0-1.0";
    if (contains(t, "THIS IS FREE AND UNENCUMBERED SOFTWARE RELEASED INTO THE PUBLIC DOMAIN")) return "Unlicense";
    if (contains(t, "PERMISSION TO USE, COPY, MODIFY, AND/OR DISTRIBUTE THIS SOFTWARE")) return "ISC";
    if (contains(t, "MIT LICENSE")) return "MIT";
    if (contains(t, "PERMISSION IS HEREBY GRANTED, FREE OF CHARGE, TO ANY PERSON OBTAINING A COPY")) return "MIT";
    // The two BSD forms share this sentence; the clause about using names in endorsements marks
    // the three-clause one.
    if (contains(t, "REDISTRIBUTION AND USE IN SOURCE AND BINARY FORMS"))
        return contains(t, "NEITHER THE NAME") ? "BSD-3-Clause" : "BSD-2-Clause";
    return std::nullopt;
}

} // namespace tamb
