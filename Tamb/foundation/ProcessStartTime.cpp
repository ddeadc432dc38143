// Compiled by the application and by wl-supervisor: only this file's own
// header, the C and C++ standard libraries and POSIX may be included here.
#include "ProcessStartTime.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tamb {

namespace {

bool readSmallFile(const char *path, std::string &out)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buffer, size_t(n));
        if (out.size() > (1u << 20)) break; // /proc/stat is small; never read without bound
    }
    ::close(fd);
    return true;
}

bool parseUnsigned(const std::string &text, size_t begin, size_t end, unsigned long long &value)
{
    if (begin >= end) return false;
    value = 0;
    for (size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + unsigned(c - '0');
    }
    return true;
}

bool bootTimeSeconds(long long &seconds)
{
    std::string stat;
    if (!readSmallFile("/proc/stat", stat)) return false;
    size_t line = 0;
    while (line < stat.size()) {
        size_t end = stat.find('\n', line);
        if (end == std::string::npos) end = stat.size();
        if (stat.compare(line, 6, "btime ") == 0) {
            size_t begin = line + 6;
            while (begin < end && stat[begin] == ' ') ++begin;
            unsigned long long value = 0;
            if (!parseUnsigned(stat, begin, end, value)) return false;
            seconds = (long long)value;
            return true;
        }
        line = end + 1;
    }
    return false;
}

// Field 22 (start time in clock ticks after boot) and field 3 (state) of
// /proc/<pid>/stat. The command name (field 2) may hold blanks and ')', so
// the fields are counted from the LAST ')'.
bool readStatFields(pid_t pid, unsigned long long &startTicks, char &state)
{
    if (pid <= 0) return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    std::string stat;
    if (!readSmallFile(path, stat)) return false;
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    size_t position = close + 1;
    int field = 2;
    while (position < stat.size()) {
        while (position < stat.size() && stat[position] == ' ') ++position;
        size_t end = position;
        while (end < stat.size() && stat[end] != ' ' && stat[end] != '\n') ++end;
        if (end == position) break;
        ++field;
        if (field == 3) state = stat[position];
        if (field == 22) return parseUnsigned(stat, position, end, startTicks);
        position = end;
    }
    return false;
}

} // namespace

std::optional<int64_t> processStartTimeMicroseconds(pid_t pid)
{
    unsigned long long ticks = 0;
    char state = '?';
    if (!readStatFields(pid, ticks, state)) return std::nullopt;
    long long boot = 0;
    if (!bootTimeSeconds(boot)) return std::nullopt;
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0) return std::nullopt;
    const int64_t micros = int64_t(ticks / (unsigned long long)ticksPerSecond) * 1000000 +
                           int64_t(ticks % (unsigned long long)ticksPerSecond) * 1000000 / ticksPerSecond;
    return int64_t(boot) * 1000000 + micros;
}

bool isSameProcess(pid_t pid, int64_t start)
{
    unsigned long long ticks = 0;
    char state = '?';
    if (!readStatFields(pid, ticks, state)) return false;
    // A zombie has finished: it is not "live" even though its entry remains.
    if (state == 'Z' || state == 'X' || state == 'x') return false;
    const auto current = processStartTimeMicroseconds(pid);
    return current && *current == start;
}

} // namespace tamb
