#include "imaging/vips_runtime.h"

#include <vips/vips8>

#include <mutex>

namespace core {

bool ensureVipsStarted() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        started = VIPS_INIT("albumbuilder") == 0;
        // Gallery pictures are made one after another; a small operation cache
        // only costs memory here.
        vips_cache_set_max(0);
    });
    return started;
}

bool jpegEncoderAvailable() {
    static const bool available =
        ensureVipsStarted() && vips_type_find("VipsOperation", "jpegsave_buffer") != 0 &&
        vips_type_find("VipsOperation", "jpegsave") != 0;
    return available;
}

}  // namespace core
