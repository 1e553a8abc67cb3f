#include "gallery/derivation_recipe.h"

#include "app/app_context.h"
#include "app/text.h"
#include "cache/library_versions.h"
#include "imaging/vips_runtime.h"

#include <thread>

namespace core {

const std::string& derivationEnvironment() {
    static const std::string environment = [] {
        ensureVipsStarted();
        std::string text = "program " + utf16ToUtf8(appContext().programVersion) + "\n";
        text += "code " + std::string(derivationSourcesHash()) + "\n";
        text += "cores " + std::to_string(std::thread::hardware_concurrency()) + "\n";
        text += loadedLibraryVersions({"libvips", "libjpeg", "libpng", "libspng", "libwebp", "libtiff", "libgif",
                                       "libcgif", "libexif", "liblcms2", "libheif", "libde265", "libdav1d", "libaom",
                                       "libjxl", "libopenjp2", "libMagick", "libimagequant", "libavcodec",
                                       "libavformat", "libavutil", "libswscale", "libswresample", "libx264",
                                       "libx265", "libmp3lame", "libvpx", "libopus", "libvorbis"});
        return text;
    }();
    return environment;
}

}  // namespace core
