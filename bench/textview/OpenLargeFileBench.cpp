// Opening a large file in a real (offscreen) text view: from the bytes on
// disk to the first painted screen, then the resident memory once the
// reader's own buffers are gone. open-large-file.sh runs it beside iconv,
// vim and less on the same file.
//
//   wordloom_open_large_file FILE
// prints "first-paint-ms N", "rss-bytes N", "file-bytes N", "lines N".

#include "foundation/Utf8.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"

#include <QApplication>
#include <QFont>
#include <QPixmap>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string_view>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSizeF(12);
    // Warm the view machinery (fonts, styles) on an empty document so the
    // timing is the file's cost, not the toolkit's first use.
    {
        wordloom::TextView warm(QString(), font, Qt::black, 1.0, false, true, true, 1.0, false, nullptr);
        warm.resize(1000, 800);
        warm.show();
        (void)warm.grab();
    }
    const long baseline = residentBytes();

    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<wordloom::TextView> view;
    long long fileBytes = 0;
    {
        // The bytes are read through a mapping, decoded once into the
        // storage, and the mapping dropped.
        const int descriptor = open(argv[1], O_RDONLY | O_CLOEXEC);
        struct stat status {};
        if (descriptor < 0 || fstat(descriptor, &status) != 0) {
            std::perror(argv[1]);
            return 1;
        }
        fileBytes = (long long)status.st_size;
        void *mapped = fileBytes > 0 ? mmap(nullptr, std::size_t(fileBytes), PROT_READ, MAP_PRIVATE, descriptor, 0) : nullptr;
        close(descriptor);
        if (mapped == MAP_FAILED) {
            std::perror(argv[1]);
            return 1;
        }
        madvise(mapped, std::size_t(fileBytes), MADV_SEQUENTIAL);
        const std::string_view bytes(static_cast<const char *>(mapped), std::size_t(fileBytes));
        auto storage = wordloom::TextStorage::filled(bytes.size(), [&](char16_t *units) { return tamb::decodeUtf8ToUtf16(bytes, units); });
        if (mapped)
            munmap(mapped, std::size_t(fileBytes));
        view = std::make_unique<wordloom::TextView>(QString(), font, Qt::black, 1.0, false, true, true, 1.0, false, nullptr);
        view->setTextStorage(std::move(storage));
    }
    view->resize(1000, 800);
    view->show();
    const QPixmap firstScreen = view->grab();
    const auto painted = std::chrono::steady_clock::now();
    malloc_trim(0);
    const long resident = residentBytes();

    std::printf("first-paint-ms %.1f\n", std::chrono::duration<double, std::milli>(painted - start).count());
    std::printf("rss-bytes %ld\n", resident);
    std::printf("rss-baseline-bytes %ld\n", baseline);
    std::printf("file-bytes %lld\n", fileBytes);
    std::printf("lines %lld\n", (long long)view->layoutManager()->lineCount());
    std::printf("painted %dx%d\n", firstScreen.width(), firstScreen.height());
    return 0;
}
