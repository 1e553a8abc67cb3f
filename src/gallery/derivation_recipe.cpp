#include "gallery/derivation_recipe.h"

#include "app/app_context.h"
#include "app/text.h"
#include "cache/library_versions.h"

#include <thread>

namespace core {

const std::string& derivationEnvironment() {
    static const std::string environment = [] {
        std::string text = "program " + utf16ToUtf8(appContext().programVersion) + "\n";
        text += "code " + std::string(derivationSourcesHash()) + "\n";
        text += "cores " + std::to_string(std::thread::hardware_concurrency()) + "\n";
        // Only libraries that are loaded with the program, never ones that
        // libvips loads later for a format, so the text is the same whenever it is made.
        text += loadedLibraryVersions({"libvips.so", "libjpeg.so", "libpng16.so", "libspng.so", "libwebp.so",
                                       "libtiff.so", "libcgif.so", "libexif.so", "liblcms2.so", "libdav1d.so",
                                       "libaom.so", "libjxl.so", "libopenjp2.so", "libimagequant.so", "libavcodec.so",
                                       "libavformat.so", "libavutil.so", "libswscale.so", "libswresample.so",
                                       "libx264.so", "libx265.so", "libmp3lame.so", "libvpx.so", "libopus.so",
                                       "libvorbis.so", "libvorbisenc.so"});
        return text;
    }();
    return environment;
}

}  // namespace core
