// Times makePictureSet in-process on one photo, and the same pipeline writing
// each size straight to its file with jpegsave (no encode-to-memory split),
// to show that the split costs nothing. Prints one "key value" line per figure.
//
//   picture_set_bench PHOTO OUTPUT_FOLDER REPEATS
//   picture_set_bench --peak PHOTO OUTPUT_FOLDER   (one call, then the peak RSS)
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
    auto save = [](core::PlannedPicture& planned, const std::filesystem::path& target) {
        if (!planned.image) return;
        vips::VOption* options = vips::VImage::option()->set("strip", true);
        if (planned.quality) options->set("Q", *planned.quality);
        planned.image->jpegsave(target.c_str(), options);
        planned.image.reset();
    };
    save(plan->small, gallery / "p" / "bench.jpg");
    save(plan->medium, gallery / "w" / "bench.jpg");
    if (plan->large) save(*plan->large, gallery / "f" / "bench.jpg");
}

}  // namespace

int main(int argc, char** argv) {
    if (!core::ensureVipsStarted()) return 1;
    const core::Settings settings;  // the defaults: 100x100, 400x300, DefaultImg
    const bool peakOnly = argc == 4 && std::string(argv[1]) == "--peak";
    if (!peakOnly && argc != 4) {
        std::fprintf(stderr, "usage: %s PHOTO OUTPUT_FOLDER REPEATS | --peak PHOTO OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path photo = argv[peakOnly ? 2 : 1];
    const std::filesystem::path gallery = argv[peakOnly ? 3 : 2];
    makeFolders(gallery / "split");
    makeFolders(gallery / "direct");

    if (peakOnly) {
        core::makePictureSet(gallery / "split", photo, u"bench.jpg", settings, 0);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("peak_rss_mb %.1f\n", usage.ru_maxrss / 1024.0);
        return std::filesystem::exists(gallery / "split" / "f" / "bench.jpg") ? 0 : 1;
    }

    const int repeats = std::max(1, std::atoi(argv[3]));
    std::vector<double> splitWall, splitCpu, directWall, directCpu, encodeWall, writeWall;
    core::makePictureSet(gallery / "split", photo, u"warm.jpg", settings, 0);  // first-call set-up
    for (int i = 0; i < repeats; ++i) {
        // Alternate the two ways so that a busy machine affects both alike.
        const Sample split = measure([&] { core::makePictureSet(gallery / "split", photo, u"bench.jpg", settings, 0); });
        const Sample direct = measure([&] { writeDirectly(gallery / "direct", photo, settings); });
        splitWall.push_back(split.wall);
        splitCpu.push_back(split.cpu);
        directWall.push_back(direct.wall);
        directCpu.push_back(direct.cpu);

        std::optional<core::PictureSetData> data;
        encodeWall.push_back(measure([&] { data = core::encodePictureSet(photo, settings, 0); }).wall);
        writeWall.push_back(measure([&] { core::writePictureSet(gallery / "split", u"bench.jpg", *data); }).wall);
        for (const char* sub : {"p", "w", "f"}) std::filesystem::remove(gallery / "split" / sub / "bench.jpg");
    }
    std::printf("split_wall %.4f\nsplit_cpu %.4f\ndirect_wall %.4f\ndirect_cpu %.4f\nencode_wall %.4f\nwrite_wall %.4f\n",
                median(splitWall), median(splitCpu), median(directWall), median(directCpu), median(encodeWall),
                median(writeWall));
    return 0;
}
