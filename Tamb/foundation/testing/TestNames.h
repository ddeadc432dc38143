#pragma once

// Names of the cases of a table of tests. Header only.

#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamb::testing {

// `name` as a test's name: every character but ASCII letters and digits
// becomes '_', as parameterized tests' names must be.
inline std::string asTestName(std::string_view name)
{
    std::string out(name);
    for (char &c : out)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return out;
}

// Names each instance of a parameterized test by its row's `name`.
struct ByRowName {
    template <typename Info>
    std::string operator()(const Info &info) const
    {
        return asTestName(info.param.name);
    }
};

// Names each instance of a test parameterised by a plain value (an enum's)
// from a table of the values and their names; a value the table lacks is
// "Unnamed", which gtest refuses to see twice.
template <typename Value>
struct ByValueName {
    std::vector<std::pair<Value, std::string_view>> names;

    template <typename Info>
    std::string operator()(const Info &info) const
    {
        for (const auto &[value, name] : names)
            if (value == info.param) return std::string(name);
        return "Unnamed";
    }
};

} // namespace tamb::testing
