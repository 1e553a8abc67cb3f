/*
 * Box-shrinks an image as a side effect of a sink evaluating it. attach builds a pass-through
 * image whose callback points each output region at the input's pixels and gives the same area to
 * addArea. Under a mutex, addArea collects source rows per output row and closes a row into
 * m_shrunk once all its factor source rows are in. result copies m_shrunk out only after every row
 * is closed.
 */
#include "imaging/box_shrink_tap.h"

#include "imaging/vips_operations.h"

#include <algorithm>

namespace core {

namespace {

// libvips generate callback: hands the area on by reference and lets the tap
// see it. `sequence` is the input region (vips_start_one).
int generateArea(VipsRegion* out, void* sequence, void*, void* tap, gboolean*) {
    auto* input = static_cast<VipsRegion*>(sequence);
    const VipsRect area = out->valid;
    VipsRect request = area;
    if (vips_region_prepare(input, &request)) return -1;
    // The output region refers to the input's pixels rather than copying them.
    if (vips_region_region(out, input, &request, area.left, area.top)) return -1;
    static_cast<BoxShrinkTap*>(tap)->addArea(input, area);
    return 0;
}

// Frees the shared_ptr copy that attach stored on the output image, dropping that image's hold on
// the tap.
void releaseTap(gpointer holder) { delete static_cast<std::shared_ptr<BoxShrinkTap>*>(holder); }

}  // namespace

// The constructor is private, so taps are made here, already owned by a shared_ptr as
// shared_from_this in attach requires.
std::shared_ptr<BoxShrinkTap> BoxShrinkTap::create(int width, int height, int bands, int factor) {
    return std::shared_ptr<BoxShrinkTap>(new BoxShrinkTap(width, height, bands, factor));
}

// 4000 x 3000 at factor 3 gives 1333 x 1000; m_shrunk starts zero-filled at that size times bands.
BoxShrinkTap::BoxShrinkTap(int width, int height, int bands, int factor)
    : m_bands(bands),
      m_factor(factor),
      m_outWidth(width / factor),
      m_outHeight(height / factor),
      m_shrunk(static_cast<size_t>(m_outWidth) * m_outHeight * bands) {}

vips::VImage BoxShrinkTap::attach(const vips::VImage& source) {
    VipsImage* in = source.get_image();
    VipsImage* out = vips_image_new();
    vips::VImage result(out);  // owns `out` from here on
    if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_THINSTRIP, in, nullptr)) throw vips::VError();
    // The output keeps its input and the tap alive until it is closed.
    g_object_ref(in);
    vips_object_local(out, in);
    auto* holder = new std::shared_ptr<BoxShrinkTap>(shared_from_this());
    g_object_set_data_full(G_OBJECT(out), "album-box-shrink-tap", holder, releaseTap);
    if (vips_image_generate(out, vips_start_one, generateArea, vips_stop_one, in, this)) throw vips::VError();
    return result;
}

void BoxShrinkTap::addArea(VipsRegion* region, const VipsRect& area) {
    const int usedWidth = m_outWidth * m_factor;
    const int left = std::max(area.left, 0);
    const int right = std::min(area.left + area.width, usedWidth);
    if (right <= left) return;
    const size_t samples = static_cast<size_t>(right - left) * m_bands;
    const size_t offset = static_cast<size_t>(left) * m_bands;

    std::lock_guard lock(m_mutex);
    for (int y = area.top; y < area.top + area.height && y < m_outHeight * m_factor; ++y) {
        const int outY = y / m_factor;
        OpenRow& row = m_openRows[outY];
        if (row.columnSums.empty()) row.columnSums.assign(static_cast<size_t>(usedWidth) * m_bands, 0);
        const auto* line = reinterpret_cast<const uint8_t*>(VIPS_REGION_ADDR(region, left, y));
        addRowSums(row.columnSums.data() + offset, line, samples);
        row.samplesAdded += samples;
        // Complete once every sample of the factor source rows over the used width is in: 3999
        // pixels wide, 3 bands and factor 3 make 35991. Each area must arrive only once for this
        // count to hold.
        if (row.samplesAdded == static_cast<size_t>(usedWidth) * m_bands * m_factor) {
            closeRow(outY, row);
            m_openRows.erase(outY);
        }
    }
}

void BoxShrinkTap::closeRow(int outY, const OpenRow& row) {
    reduceColumnSums(row.columnSums.data(), m_outWidth, m_bands, m_factor,
                     m_shrunk.data() + static_cast<size_t>(outY) * m_outWidth * m_bands);
    ++m_rowsDone;
}

std::optional<vips::VImage> BoxShrinkTap::result() const {
    std::lock_guard lock(m_mutex);
    if (m_rowsDone != m_outHeight) return std::nullopt;
    // The new image takes over and frees the copy, leaving m_shrunk intact for further calls.
    void* copy = g_memdup2(m_shrunk.data(), m_shrunk.size());
    return vips::VImage::new_from_memory_steal(copy, m_shrunk.size(), m_outWidth, m_outHeight, m_bands,
                                               VIPS_FORMAT_UCHAR);
}

}  // namespace core
