#pragma once

#include <cstdint>
#include <string_view>

namespace tamb {

// The 64-bit FNV-1a hash of a text's bytes, with the published offset basis
// and prime: stable across runs and machines, for keys and phases that
// must come out the same in every launch. Not for anything secret.
constexpr uint64_t fnv1a64(std::string_view text)
{
    uint64_t hash = 14695981039346656037ull;
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
}

} // namespace tamb
