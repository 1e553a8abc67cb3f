#pragma once
// How a job on a worker thread talks to whoever started it: the window, the
// command-line tool or a test. Every call is synchronous: it returns only
// after the receiver has handled it, so texts passed by reference need only
// live for the call. Calls come from the job's thread.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace core {

class JobSink {
public:
    virtual ~JobSink() = default;

    // Progress bar position (percent) reported by the build and the converter.
    virtual void buildProgress(int percent) = 0;
    // The build ended: the start page's path, or nothing when it stopped on request.
    virtual void buildDone(const std::optional<std::filesystem::path>& startPage) = 0;
    // Sent just before a finished build's buildDone when some album files
    // could not be read; their items are not in the gallery.
    virtual void filesNotRead(const std::vector<std::filesystem::path>& files) { (void)files; }
    // One movie conversion ended (successfully or not).
    virtual void conversionDone() = 0;
    // Just before a finished build's buildDone, when it used the cache of
    // derived files: how many of its items came wholly from there.
    virtual void itemsReused(int /*reused*/, int /*items*/) {}
    // A published gallery's address, when the server told it; comes just before uploadDone().
    virtual void galleryAddress(const std::u16string& address) { (void)address; }
    virtual void uploadDone() = 0;
    virtual void uploadFailed(int code) = 0;
    virtual void transferEnd() = 0;
    virtual void transferStatus(const std::u16string& text) = 0;
    virtual void transferProgress(int percent) = 0;

    // The status line and progress bar, which a job may read to restore them later.
    virtual void setStatusText(const std::u16string& text) = 0;
    virtual std::u16string statusText() = 0;
    virtual void setProgressPosition(int percent) = 0;
    virtual int progressPosition() = 0;

    // One line about something that went wrong while the job goes on (a movie
    // that could not be converted): never a box that waits for the user. The
    // window shows it on the status line; albumtool also prints it.
    virtual void reportProblem(const std::u16string& text) { setStatusText(text); }

    // A message box with an OK button; returns when the user has closed it.
    virtual void showMessage(const std::u16string& text) = 0;
    // A Yes/No question; true for Yes.
    virtual bool askYesNo(const std::u16string& text) = 0;
};

}  // namespace core
