#pragma once

#include <QString>

#include <string_view>

namespace wordloom {

// The units of `text` as a QString, unit for unit. QString::fromUtf16 and
// fromStdU16String read a leading U+FEFF as a byte-order mark and drop it,
// which shifts every offset of a text (a line, a copied range, a document)
// that starts with one.
inline QString qStringOfUnits(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
}

} // namespace wordloom
