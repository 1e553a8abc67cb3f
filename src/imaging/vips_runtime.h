#pragma once
// Starts libvips once per process; every imaging entry point calls this first.
namespace core {

bool ensureVipsStarted();

}  // namespace core
