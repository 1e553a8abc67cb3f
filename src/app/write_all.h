#pragma once
// Writes a whole buffer to a file descriptor, retrying short writes and
// interrupted calls. False when the descriptor refuses more (e.g. a full disk).
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace core {

inline bool writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace core
