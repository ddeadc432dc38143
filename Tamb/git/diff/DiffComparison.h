#pragma once

#include "git/diff/DiffBase.h"

#include <ostream>
#include <string>

namespace tamb {

// What a diff tab compares: a file and the baseline it is compared with.
// Stored and transferred with the base in its raw form (DiffBase::rawValue).
struct DiffSpec {
    std::string url;
    DiffBase base = DiffBase::head();

    friend bool operator==(const DiffSpec &, const DiffSpec &) = default;
};

inline std::ostream &operator<<(std::ostream &stream, const DiffBase &base) { return stream << base.rawValue(); }

inline std::ostream &operator<<(std::ostream &stream, const DiffSpec &compared)
{
    return stream << compared.url << " against " << compared.base.rawValue();
}

} // namespace tamb
