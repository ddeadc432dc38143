#pragma once

#include <memory>

namespace tamb {

// Owns one descriptor and closes it when freed (or on close()). Shared
// through std::shared_ptr where several holders may keep the same file.
class FileHandle {
public:
    explicit FileHandle(int descriptor) : m_descriptor(descriptor) {}
    ~FileHandle() { close(); }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;

    int descriptor() const { return m_descriptor; }
    bool isOpen() const { return m_descriptor >= 0; }
    // Close errors are ignored; closing twice does nothing.
    void close();

    static std::shared_ptr<FileHandle> adopt(int descriptor) { return std::make_shared<FileHandle>(descriptor); }

private:
    int m_descriptor;
};

} // namespace tamb
