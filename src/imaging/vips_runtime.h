#pragma once
// Starts libvips once per process; every imaging entry point calls this first.
namespace core {

bool ensureVipsStarted();

// Whether libvips can write JPEG (the platform's "image/jpeg" encoder). Without
// it no picture file can be made; the answer is looked up once.
bool jpegEncoderAvailable();

}  // namespace core
