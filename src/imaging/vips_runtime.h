#pragma once
// Starts libvips once per process; every imaging entry point calls this first.
#include "app/job_control.h"

#include <vips/vips8>

namespace core {

bool ensureVipsStarted();

// Whether libvips can write JPEG (the platform's "image/jpeg" encoder). Without
// it no picture file can be made; the answer is looked up once.
bool jpegEncoderAvailable();

// While it lives, libvips abandons the computation of `image` (and of what is
// made from it) once `stop` becomes true: the operation then fails with a
// vips::VError. Does nothing for a null `stop`.
class StopOnRequest {
public:
    StopOnRequest(const vips::VImage& image, const StopFlag* stop);
    ~StopOnRequest();
    StopOnRequest(const StopOnRequest&) = delete;
    StopOnRequest& operator=(const StopOnRequest&) = delete;

private:
    vips::VImage m_image;
    unsigned long m_handler = 0;
};

}  // namespace core
