#pragma once
// A tmpfs of a few hundred kilobytes mounted over a folder for one test, to
// see what the program does when the disk fills. Only root may mount: for
// anyone else mounted() is false and the test skips itself.
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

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

    // True once no block is left for a file's data.
    bool full() const {
        struct statvfs info {};
        return ::statvfs(m_folder.c_str(), &info) == 0 && info.f_bavail == 0;
    }

private:
    std::filesystem::path m_folder;
};

}  // namespace testing_support
