#pragma once

// A fresh folder under the system's temporary folder (TMPDIR, else /tmp)
// for the files a benchmark builds, removed with everything in it when the
// object goes. Kept in a function's static, it lasts the run and goes at
// exit; declared before whatever fills it, it outlives that too.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace benchsupport {

class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string &prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder " + pattern);
        m_path = std::filesystem::canonical(pattern).string();
    }
    ~TemporaryFolder()
    {
        if (m_path.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(TemporaryFolder &&other) noexcept : m_path(std::exchange(other.m_path, {})) {}
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(TemporaryFolder &&) = delete;

    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace benchsupport
