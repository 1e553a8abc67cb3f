/*
 * Counts the numbered promotion pages in the adv folder and draws one of pages 0 to N with a
 * seeded generator.
 */
#include "promoview/page_choice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace promoview {

int64_t fileSize(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened, and a folder, both give -1.
    if (fd < 0) return -1;
    struct stat info {};
    const bool measured = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    ::close(fd);
    return measured ? static_cast<int64_t>(info.st_size) : -1;
}

std::filesystem::path pageFile(const std::filesystem::path& advFolder, int index) {
    return advFolder / (std::to_string(index) + ".html");
}

int countPages(const std::filesystem::path& advFolder) {
    // Counting starts at page 1. For example, with 1.html and 2.html present and 3.html missing,
    // the count is 2.
    int next = 1;
    while (fileSize(pageFile(advFolder, next)) > 0) ++next;
    return next - 1;
}

RandomGenerator cRuntimeGenerator() {
    return {[](unsigned seed) { std::srand(seed); }, [] { return std::rand(); }};
}

int choosePage(int pageCount, std::time_t now, const RandomGenerator& generator) {
    const int choices = pageCount + 1;
    if (choices <= 1) return 0;
    generator.seed(static_cast<unsigned>(now));
    // With 2 pages there are 3 choices, so next() % 3 gives page 0, 1 or 2.
    return generator.next() % choices;
}

}  // namespace promoview
