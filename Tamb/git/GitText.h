#pragma once

#include "foundation/PathComponents.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// Byte-level helpers for reading git's output and for checking what we
// hand to git. Plain C++, no state.

// Lines split at LF, CR LF, CR and the Unicode line separators (U+0085,
// U+2028, U+2029), empty lines dropped.
std::vector<std::string_view> splitLines(std::string_view text);

// True for `minimumLength` or more hexadecimal digits and nothing else
// (object names, full or abbreviated; 40 for SHA-1, 64 for SHA-256).
bool isHexObjectName(std::string_view text, size_t minimumLength = 4);
// True for a name that `git check-ref-format --allow-onelevel` accepts and
// that cannot be read as an option (no leading "-"). Also refuses "@".
bool isValidRefName(std::string_view name);
// A revision named by something outside git (a stored diff base, a dragged
// tab): an object name or a ref name. Callers still pass it after
// --end-of-options.
bool isSafeRevision(std::string_view revision);

// A whole decimal number as git prints counts and line numbers: an optional
// sign ("+" or "-", not both), then digits and nothing else.
std::optional<long long> decimalNumber(std::string_view text);

} // namespace tamb
