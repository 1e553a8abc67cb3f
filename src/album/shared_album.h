#pragma once
// The album shared between the window's thread and a running job. The window
// edits it through update(); a worker reads it under the lock with read(), or
// takes a consistent copy with snapshot().
#include "album/album.h"

#include <mutex>
#include <utility>

namespace core {

class SharedAlbum {
public:
    // A copy taken under the lock; safe from any thread.
    Album snapshot() const {
        std::lock_guard lock(m_mutex);
        return m_album;
    }

    // Lets `look` read the album under the lock, without copying it, and
    // returns what it returns; safe from any thread.
    template <typename Look>
    auto read(Look&& look) const {
        std::lock_guard lock(m_mutex);
        return std::forward<Look>(look)(std::as_const(m_album));
    }

    // Runs `change` on the album under the lock and returns what it returns.
    template <typename Change>
    auto update(Change&& change) {
        std::lock_guard lock(m_mutex);
        return std::forward<Change>(change)(m_album);
    }

    void replace(Album album) {
        std::lock_guard lock(m_mutex);
        m_album = std::move(album);
    }

private:
    mutable std::mutex m_mutex;
    Album m_album;
};

}  // namespace core
