#pragma once
// A tmpfs of a few hundred kilobytes mounted over a folder for one test, to
// see what the program does when the disk fills. Only root may mount: for
// anyone else mounted() is false and the test skips itself.
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

namespace testing_support {

class TinyFilesystem {
public:
    TinyFilesystem(const std::filesystem::path& folder, uint64_t bytes) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::geteuid() == 0 && ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            m_folder = folder;
        }
    }
    ~TinyFilesystem() {
        if (!m_folder.empty()) ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    TinyFilesystem(const TinyFilesystem&) = delete;
    TinyFilesystem& operator=(const TinyFilesystem&) = delete;

    bool mounted() const { return !m_folder.empty(); }

    // Runs `work` and gives how long it went on after the disk was at its
    // fullest (watched every 2 ms; the last time it was): how fast a full disk ended the work.
    template <typename Work>
    std::chrono::steady_clock::duration runAndTimeAfterFullest(Work&& work) const {
        using Clock = std::chrono::steady_clock;
        std::atomic<bool> done{false};
        Clock::time_point fullest = Clock::now();
        std::thread watcher([&] {
            fsblkcnt_t leastFree = ~fsblkcnt_t{0};
            while (!done) {
                struct statvfs info {};
                if (::statvfs(m_folder.c_str(), &info) == 0 && info.f_bfree <= leastFree) {
                    leastFree = info.f_bfree;
                    fullest = Clock::now();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        work();
        const Clock::time_point ended = Clock::now();
        done = true;
        watcher.join();
        return ended - fullest;
    }

private:
    std::filesystem::path m_folder;
};

}  // namespace testing_support
