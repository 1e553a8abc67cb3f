#include "imaging/vips_runtime.h"

#include <vips/vips8>

#include <mutex>

namespace core {

namespace {

// libvips warns on standard error about what it skips and goes on anyway (a
// HEIC's colour profile it ignores, extra bytes after a JPEG). Nobody can act
// on those lines; a real failure comes back as an error of the call.
void dropWarning(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

bool ensureVipsStarted() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        started = VIPS_INIT("albumbuilder") == 0;
        g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, dropWarning, nullptr);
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

namespace {

// Runs on libvips' evaluation threads as tiles are computed.
void killWhenStopped(VipsImage* image, VipsProgress*, void* stop) {
    if (static_cast<const StopFlag*>(stop)->load()) vips_image_set_kill(image, TRUE);
}

}  // namespace

StopOnRequest::StopOnRequest(const vips::VImage& image, const StopFlag* stop) : m_image(image) {
    if (!stop) return;
    VipsImage* raw = m_image.get_image();
    // Progress is signalled on this image when it, or anything made from it, is computed.
    vips_image_set_progress(raw, TRUE);
    m_handler = g_signal_connect(raw, "eval", G_CALLBACK(killWhenStopped), const_cast<StopFlag*>(stop));
}

StopOnRequest::~StopOnRequest() {
    if (m_handler != 0) g_signal_handler_disconnect(m_image.get_image(), m_handler);
}

}  // namespace core
