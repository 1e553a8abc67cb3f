#pragma once
// How a job on a worker thread talks to whoever started it: the window, the
// command-line tool or a test.
//
// What a job tells is one of the event types below, sent with post(): the
// receiver handles it in order with the job's other events but the job does
// not wait for that (the window queues it to its GUI thread). An event owns
// its data, so nothing it carries need outlive the call. What a job must ask
// (a message box the user closes, a Yes/No question) are the two synchronous
// calls: they return only once the receiver has answered.
//
// A new message is one struct here, one entry in JobEvent and one handler in
// each receiver's visitor; a receiver's visitor names every type, so the
// compiler points at every receiver that has not decided what to do with it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace core {

namespace job {

// The progress bar's position, in percent (the build, a movie conversion, an upload).
struct Progress {
    int percent = 0;
};
// The status line's text.
struct Status {
    std::u16string text;
};
// One line about something that went wrong while the job goes on (a movie
// that could not be converted): never a box that waits for the user. The
// window shows it on the status line; albumtool prints it as a line of its own.
struct Problem {
    std::u16string text;
};
// A warning of the movie converter about the movie it reads (a damaged
// stream, differing frame rates). The conversion goes on; albumtool prints
// it, a gallery build shows none (its failures come as Problem and LeftOut).
struct ConverterNotice {
    std::u16string text;
};
// One movie conversion ended (successfully or not).
struct ConversionDone {};
// An album file that is missing from the finished gallery, or is there only
// in part, and why. Sent before the build's BuildDone.
struct LeftOutFile {
    std::filesystem::path file;
    std::u16string reason;  // empty when the file could not be read at all

    bool operator==(const LeftOutFile&) const = default;
};
struct LeftOut {
    std::vector<LeftOutFile> files;
};
// Just before a finished build's BuildDone, when it used the cache of derived
// files: how many of its items came wholly from there.
struct ItemsReused {
    int reused = 0;
    int items = 0;
};
// The build ended: the start page's path, or nothing when it stopped on request.
struct BuildDone {
    std::optional<std::filesystem::path> startPage;
};
// A published gallery's address, when the server told it; comes just before UploadDone.
struct GalleryAddress {
    std::u16string address;
};
struct UploadDone {};
// The upload failed with one of the upload error codes (upload_protocol.h).
struct UploadFailed {
    int code = 0;
};
// How much of the package an upload really sends, when part of it is on the
// server already (contents it holds, or bytes of an interrupted upload).
struct Sending {
    uint64_t sendBytes = 0;
    uint64_t totalBytes = 0;
};
// The HTTP client reached a new stage of a request ("Connecting", "Receiving", "Received").
struct TransferStatus {
    std::u16string text;
};

}  // namespace job

using JobEvent = std::variant<job::Progress, job::Status, job::Problem, job::ConverterNotice, job::ConversionDone,
                              job::LeftOut, job::ItemsReused, job::BuildDone, job::GalleryAddress, job::UploadDone,
                              job::UploadFailed, job::Sending, job::TransferStatus>;

class JobSink {
public:
    virtual ~JobSink() = default;

    // Tells the receiver `event`; does not wait for it to be handled.
    virtual void post(JobEvent event) = 0;

    // A message box with an OK button; returns when the user has closed it.
    virtual void showMessage(const std::u16string& text) = 0;
    // A Yes/No question; true for Yes.
    virtual bool askYesNo(const std::u16string& text) = 0;
};

// For std::visit with one lambda per event type.
template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace core
