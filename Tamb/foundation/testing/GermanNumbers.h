#pragma once

#include <clocale>
#include <string>

namespace tamb::testing {

// The C library's numbers in German for as long as it lives (a decimal
// comma, as the application has them when the user's locale is German);
// the locale it found before is put back. The setup script generates the
// locale.
class GermanNumbers {
public:
    GermanNumbers()
    {
        const char *before = std::setlocale(LC_ALL, nullptr);
        m_before = before ? before : "C";
        m_active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~GermanNumbers() { std::setlocale(LC_ALL, m_before.c_str()); }
    GermanNumbers(const GermanNumbers &) = delete;
    GermanNumbers &operator=(const GermanNumbers &) = delete;

    bool active() const { return m_active; }
    std::string missing() const { return "the de_DE.UTF-8 locale is not generated: run scripts/setup.sh (or localedef -i de_DE -f UTF-8 de_DE.UTF-8)"; }

private:
    std::string m_before;
    bool m_active = false;
};

} // namespace tamb::testing
