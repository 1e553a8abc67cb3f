/*
 * Writes each part in turn through one ofstream and checks the stream only after close(), so a
 * failed final flush also counts as a failure; on any failure it removes the file.
 */
#include "app/write_or_remove.h"

#include <fstream>
#include <system_error>

namespace core {

bool writeFileOrRemove(const std::filesystem::path& path, std::initializer_list<std::string_view> parts) {
    bool written = false;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const std::string_view part : parts) out.write(part.data(), static_cast<std::streamsize>(part.size()));
        out.close();
        written = !out.fail();
    }
    std::error_code ignored;
    if (!written) std::filesystem::remove(path, ignored);
    return written;
}

}  // namespace core
