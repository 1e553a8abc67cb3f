/*
 * Runs node on a written galdata.js and turns its galleryData object into plain text lines, and
 * gives the JSON string notation that expected lines are built from. evaluateGalleryData passes
 * the script with -e and the file path as its argument. The script reads the file as UTF-16LE,
 * requires a byte-order mark, evaluates the rest in an empty context and prints one line per
 * value. jsonString escapes UTF-16 text the way JSON.stringify does, so a test's expected line can
 * match the script's output byte for byte.
 */
#include "galdata_eval.h"

#include "app/text.h"
#include "support/test_support.h"

#include <cstdio>

namespace gallery_test {

namespace {

// With node -e, process.argv[1] is the first argument after the script, here the file path.
// galleryData must end up as a global of the evaluated text to be seen on the context. Absent
// fields ('alias', 'display', 'tile', 'webMovie', 'original', 'sizes') print nothing rather than
// "undefined". shown() turns the &#034; and &#039; entities back into quotes.
constexpr const char* kScript = R"JS(
const fs = require('fs'), vm = require('vm');
let text = fs.readFileSync(process.argv[1]).toString('utf16le');
if (text.charCodeAt(0) !== 0xFEFF) throw new Error('no byte-order mark');
const context = {};
vm.runInNewContext(text.slice(1), context, {filename: 'galdata.js'});
const g = context.galleryData, s = JSON.stringify;
const shown = (t) => t.replace(/&#034;/g, '"').replace(/&#039;/g, "'");
const lines = ['name=' + s(g.name), ...('alias' in g ? ['alias=' + s(g.alias)] : []), 'rows=' + g.rows, 'cols=' + g.cols, 'haveBigImg=' + g.haveBigImg,
  'small=' + g.small.width + ' ' + g.small.height, 'medium=' + g.medium.width + ' ' + g.medium.height,
  'large=' + g.large.width + ' ' + g.large.height];
if ('display' in g) lines.push('display=' + s(g.display.folder) + ' ' + g.display.width + ' ' + g.display.height);
if ('tile' in g) lines.push('tile=' + s(g.tile.folder) + ' ' + g.tile.width + ' ' + g.tile.height);
// An object template without the web video's field (an older one) gives no value for it.
for (const o of g.objects) {
  const fields = [o.image, o.description, o.movie, o.flv, ...('webMovie' in o ? [o.webMovie] : []), shown(o.description),
    ...('original' in o ? [o.original] : [])];
  lines.push('object=' + fields.map((v) => s(v)).join(' '));
  if ('sizes' in o) {
    lines.push('sizes=' + ['small', 'medium', ...('tile' in o.sizes ? ['tile'] : []), 'display', 'large'].map((k) => o.sizes[k].join('x')).join(' '));
  }
}
process.stdout.write(lines.join('\n') + '\n');
)JS";

}  // namespace

std::optional<std::string> evaluateGalleryData(const std::filesystem::path& galdata) {
    // A missing byte-order mark or any script error makes node exit nonzero; its standard error is
    // printed so that the failing test shows why.
    const auto result = testing_support::runProgram("/usr/bin/node", {"-e", kScript, galdata.string()});
    if (result.exitCode != 0) {
        std::fprintf(stderr, "node: %s\n", result.err.c_str());
        return std::nullopt;
    }
    return result.out;
}

std::string jsonString(std::u16string_view text) {
    std::u16string out = u"\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        switch (unit) {
            case u'"': out += u"\\\""; continue;
            case u'\\': out += u"\\\\"; continue;
            case u'\n': out += u"\\n"; continue;
            case u'\r': out += u"\\r"; continue;
            case u'\t': out += u"\\t"; continue;
            case u'\b': out += u"\\b"; continue;
            case u'\f': out += u"\\f"; continue;
            default: break;
        }
        const bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
        // A high surrogate followed by a low one is a whole character: both units are copied
        // unchanged, and i skips the low one.
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out += unit;
            out += text[++i];
        } else if (unit < 0x20 || high || low) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
            out += core::utf8ToUtf16(escape);
        } else {
            out += unit;
        }
    }
    out += u'"';
    return core::utf16ToUtf8(out);
}

}  // namespace gallery_test
