#pragma once
// Which promotion page the viewer shows: the numbered pages adv/1.html,
// adv/2.html, … are counted up to the first missing or empty one, and one of
// pages 0 … N is drawn with the C runtime's generator seeded with the current
// second (two starts within one second show the same page). Page 0 is never
// counted: it is the page shown when there is nothing to choose from.
// Plain C++: the viewer links nothing of the album program.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>

namespace promoview {

// Size of the file in bytes, or -1 when it cannot be opened for reading.
int64_t fileSize(const std::filesystem::path& path);

std::filesystem::path pageFile(const std::filesystem::path& advFolder, int index);

// N: how many of pages 1, 2, … exist with at least one byte, stopping at the first gap.
int countPages(const std::filesystem::path& advFolder);

struct RandomGenerator {
    std::function<void(unsigned)> seed;
    std::function<int()> next;  // 0 … RAND_MAX
};
// srand and rand.
RandomGenerator cRuntimeGenerator();

// The page to show out of pages 0 … pageCount. With no counted pages it is
// page 0 and the generator is left alone.
int choosePage(int pageCount, std::time_t now, const RandomGenerator& generator);

}  // namespace promoview
