// Drives makePictureSet for bench/imaging/run.sh with the default settings
// (100x100, 400x300, the full picture at the encoder's default quality).
//
//   picture_set_bench batch PHOTO FOLDER N       N picture sets, each into a fresh
//       FOLDER, as a gallery build makes them one after another in one process
//   picture_set_bench peak PHOTO FOLDER          one picture set, then "peak_rss_mb N"
//   picture_set_bench split PHOTO FOLDER REPEATS in-process medians ("key value"
//       lines) of makePictureSet, of the same plan saved by libvips straight to
//       each file (no encode-to-memory split), and of encode and write apart
#include "app/text.h"
#include "imaging/picture_set.h"
#include "imaging/picture_set_plan.h"
#include "imaging/vips_runtime.h"
#include "settings/settings.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Sample {
    double wall = 0;
    double cpu = 0;
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Sample measure(const std::function<void()>& work) {
    const double cpuStart = cpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    work();
    const auto wallEnd = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(wallEnd - wallStart).count(), cpuSeconds() - cpuStart};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void makeFolders(const std::filesystem::path& gallery) {
    for (const char* sub : {"p", "w", "f"}) std::filesystem::create_directories(gallery / sub);
}

// The same plan as makePictureSet, each size saved by libvips straight to its file.
void writeDirectly(const std::filesystem::path& gallery, const std::filesystem::path& photo,
                   const core::Settings& settings) {
    auto plan = core::planPictureSet(photo, settings, 0);
    if (!plan) return;
    plan->produce([&](core::PictureKind kind, const core::PlannedSize& planned, const vips::VImage* picture) {
        if (!picture) return;
        const char* folder = kind == core::PictureKind::Small ? "p" : kind == core::PictureKind::Medium ? "w" : "f";
        vips::VOption* options = vips::VImage::option()->set("strip", true);
        if (planned.quality) options->set("Q", *planned.quality);
        picture->jpegsave((gallery / folder / "bench.jpg").c_str(), options);
    });
}

void freshGallery(const std::filesystem::path& gallery) {
    std::filesystem::remove_all(gallery);
    makeFolders(gallery);
}

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s peak PHOTO FOLDER | batch|split PHOTO FOLDER COUNT\n", program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage(argv[0]);
    if (!core::ensureVipsStarted()) return 1;
    const std::string mode = argv[1];
    const std::filesystem::path photo = argv[2];
    const std::filesystem::path gallery = argv[3];
    const core::Settings settings;

    if (mode == "peak") {
        freshGallery(gallery);
        core::makePictureSet(gallery, photo, u"bench.jpg", settings, 0);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("peak_rss_mb %.1f\n", usage.ru_maxrss / 1024.0);
        return std::filesystem::exists(gallery / "f" / "bench.jpg") ? 0 : 1;
    }
    if (mode == "batch" && argc == 5) {
        for (int i = std::max(1, std::atoi(argv[4])); i > 0; --i) {
            freshGallery(gallery);
            core::makePictureSet(gallery, photo, u"bench.jpg", settings, 0);
            if (!std::filesystem::exists(gallery / "f" / "bench.jpg")) return 1;
        }
        return 0;
    }
    if (mode != "split" || argc != 5) return usage(argv[0]);

    const int repeats = std::max(1, std::atoi(argv[4]));
    std::vector<double> splitWall, splitCpu, directWall, directCpu, encodeWall, writeWall;
    freshGallery(gallery / "split");
    freshGallery(gallery / "direct");
    core::makePictureSet(gallery / "split", photo, u"warm.jpg", settings, 0);  // first-call set-up
    for (int i = 0; i < repeats; ++i) {
        // Alternate the two ways so that a busy machine affects both alike.
        freshGallery(gallery / "split");
        const Sample split = measure([&] { core::makePictureSet(gallery / "split", photo, u"bench.jpg", settings, 0); });
        const Sample direct = measure([&] { writeDirectly(gallery / "direct", photo, settings); });
        splitWall.push_back(split.wall);
        splitCpu.push_back(split.cpu);
        directWall.push_back(direct.wall);
        directCpu.push_back(direct.cpu);

        freshGallery(gallery / "split");
        std::optional<core::PictureSetData> data;
        encodeWall.push_back(measure([&] { data = core::encodePictureSet(photo, settings, 0); }).wall);
        if (!data) return 1;
        writeWall.push_back(measure([&] { core::writePictureSet(gallery / "split", u"bench.jpg", *data); }).wall);
    }
    std::printf("split_wall %.4f\nsplit_cpu %.4f\ndirect_wall %.4f\ndirect_cpu %.4f\nencode_wall %.4f\nwrite_wall %.4f\n",
                median(splitWall), median(splitCpu), median(directWall), median(directCpu), median(encodeWall),
                median(writeWall));
    return 0;
}
