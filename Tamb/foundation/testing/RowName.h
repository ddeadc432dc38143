#pragma once

// The name a row of a table of cases gets as its test's name: the row's
// `name` with every character but ASCII letters and digits turned to '_'
// (test names take nothing else). For INSTANTIATE_TEST_SUITE_P's last
// argument: `tamb::testing::RowName()`.

#include <cctype>
#include <string>

namespace tamb::testing {

struct RowName {
    template<class Info>
    std::string operator()(const Info &info) const
    {
        std::string name = info.param.name;
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    }
};

} // namespace tamb::testing
