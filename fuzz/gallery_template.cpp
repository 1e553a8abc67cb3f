// The filling of the gallery data file with hostile album names, descriptions
// and file names: whatever the user typed, "galdata.js" must stay valid
// JavaScript of exactly the templates' shape, with every text inside its
// string literal; and the album name and alias read back from it (albumtool
// publish) are the ones written.
#include "fuzz_check.h"
#include "gallery/gallery_data.h"
#include "gallery/gallery_names.h"
#include "gallery/template_text.h"
#include "js_syntax.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

namespace {

std::u16string takeText(FuzzedDataProvider& input) {
    const std::string bytes = input.ConsumeRandomLengthString(256);
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
    }
    return text;
}

const std::u16string& galleryTemplate() {
    static const std::u16string text =
        core::readTemplateText(RESOURCES_DIR "/html/gallery.json", core::FirstUnit::Keep);
    return text;
}

const std::u16string& objectTemplate() {
    static const std::u16string text = core::readTemplateText(RESOURCES_DIR "/html/object.json", core::FirstUnit::Drop);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    fuzz::check(!galleryTemplate().empty() && !objectTemplate().empty(), "the shipped templates are found");

    core::GalleryData hostile;
    hostile.albumName = takeText(input);
    hostile.rowsNum = input.ConsumeIntegral<int32_t>();
    hostile.colsNum = input.ConsumeIntegral<int32_t>();
    hostile.thumbWidth = input.ConsumeIntegral<int32_t>();
    const int objects = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < objects; ++i) {
        core::GalleryObject object;
        object.imageFile = takeText(input);
        object.description = takeText(input);
        object.sourceMovie = takeText(input);
        object.flvMovie = takeText(input);
        hostile.objects.push_back(object);
    }
    hostile.alias = takeText(input);

    // The same data with plain texts gives the shape every filling must have.
    core::GalleryData plain = hostile;
    plain.albumName = u"name";
    plain.alias = u"alias";
    for (core::GalleryObject& object : plain.objects) object = {u"00.jpg", u"text", u"00.avi", u"00.flv"};

    const auto filled = fuzz::scriptShape(core::fillGalleryTemplate(galleryTemplate(), objectTemplate(), hostile));
    const auto expected = fuzz::scriptShape(core::fillGalleryTemplate(galleryTemplate(), objectTemplate(), plain));
    fuzz::check(expected.has_value(), "the shipped templates are valid");
    fuzz::check(filled.has_value(), "hostile texts leave every string literal closed and valid");
    fuzz::check(*filled == *expected, "hostile texts stay inside their string literals");

    const std::u16string written = core::fillGalleryTemplate(galleryTemplate(), objectTemplate(), hostile);
    fuzz::check(core::scriptStringValue(written, u"alias") == hostile.alias, "the alias reads back as written");
    // A name holding a placeholder is filled by the later passes, as the template order has it.
    if (hostile.albumName.find(u'{') == std::u16string::npos) {
        fuzz::check(core::scriptStringValue(written, u"name") == hostile.albumName, "the name reads back as written");
    }

    const std::u16string escaped = core::escapeScriptString(hostile.albumName);
    const auto alone = fuzz::scriptShape(u"\"" + escaped + u"\" '" + escaped + u"'");
    fuzz::check(alone && *alone == u"\"\" ''", "an escaped text is safe in either quote style");
    return 0;
}
