#pragma once
// A pass-through libvips image that box-shrinks the pixels flowing through
// it. Encoding the full picture straight from the decoder through the tap
// also yields the box-shrunk copy the smaller sizes are made from, so a
// large photo is decoded once, never held in memory whole, and read once.
#include <vips/vips8>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace core {

class BoxShrinkTap : public std::enable_shared_from_this<BoxShrinkTap> {
public:
    // For an 8-bit picture; factor >= 2. The shrunk size is width / factor x
    // height / factor, as boxShrink makes it (the remainder is left out).
    static std::shared_ptr<BoxShrinkTap> create(int width, int height, int bands, int factor);

    // `source` unchanged, for one sink to evaluate (any number of threads,
    // each area once). The tap stays alive as long as the returned image.
    vips::VImage attach(const vips::VImage& source);

    // The box-shrunk picture, once every row has passed; nothing before.
    std::optional<vips::VImage> result() const;

    // Adds the rows of one evaluated area; called by the pipeline.
    void addArea(VipsRegion* region, const VipsRect& area);

private:
    BoxShrinkTap(int width, int height, int bands, int factor);

    struct OpenRow {
        std::vector<uint16_t> columnSums;
        size_t samplesAdded = 0;  // complete at factor rows of the used width
    };

    void closeRow(int outY, const OpenRow& row);  // call with m_mutex held

    const int m_bands;
    const int m_factor;
    const int m_outWidth;
    const int m_outHeight;
    mutable std::mutex m_mutex;
    std::map<int, OpenRow> m_openRows;  // output rows that have some of their source rows
    std::vector<uint8_t> m_shrunk;
    int m_rowsDone = 0;
};

}  // namespace core
