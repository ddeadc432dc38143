#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

#include "foundation/Result.h"

namespace tamb {

// When and where a file was last written: two equal stamps say it was
// neither written again nor replaced between the two looks.
struct FileStamp {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    int64_t size = 0;
    uint64_t inode = 0;
    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};
FileStamp fileStampOf(const struct stat &info);

struct AtomicWriteOptions {
    // Mode for a new file. An existing file keeps its own mode, unless
    // `alwaysUseNewFileMode` says otherwise.
    mode_t newFileMode = 0644;
    // fsync the folder after the rename as well (durable across power loss).
    bool syncDirectory = true;
    // Private contents: the file always gets `newFileMode`, so an older,
    // wider mode does not carry over. (After the others, so positional
    // initialisers elsewhere keep their meaning.)
    bool alwaysUseNewFileMode = false;
    // Where given, gets the stamp of the file written, from its own
    // descriptor as it is about to replace `path`: a look at `path` once the
    // write is over may already see another program's write there.
    FileStamp *writtenStamp = nullptr;
};

// Writes `contents` to `path` so that a reader, or a crash at any moment,
// sees either the whole old file or the whole new one: a temporary file in
// the same folder, fsync, rename over the target. Refuses to replace a
// symbolic link at `path`. A replaced file's mode, owner and group (where
// this user may set them) and extended attributes, ACLs included, carry
// over unless `alwaysUseNewFileMode`. Blocking.
Result<void> writeFileAtomically(const std::string &path, std::string_view contents, AtomicWriteOptions options = {});

// Whether `path` is already this user's own regular file (not a link) of
// exactly `mode` holding exactly `contents`: a writer of a fixed file (a
// script the app hands a tool) leaves it as it is then, sparing the write
// and its waits for the disk. Blocking.
bool fileHoldsAlready(const std::string &path, std::string_view contents, mode_t mode);

// Reads a whole file. Blocking.
Result<std::string> readFile(const std::string &path);

// The stamp of the file at `path`, links followed; nothing when there is none.
std::optional<FileStamp> fileStamp(const std::string &path);

// Reads at most `limit` bytes from an open descriptor, until its end;
// nothing on a read error. Ask for one byte past a cap to learn whether
// there was more. Blocking.
std::optional<std::string> readUpTo(int descriptor, size_t limit);

} // namespace tamb
