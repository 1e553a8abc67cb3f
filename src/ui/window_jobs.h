#pragma once
// Button 1006 and the jobs it starts: the gallery build and the publishing
// job, each on a worker thread of its own, one at a time, and the window's
// handling of every message they send (progress bar, status line, questions,
// final messages) with the switching between the idle and busy states.
//
// Everything here runs on the GUI thread, except the jobs, which reach the
// window only through a WindowJobSink (events queued to the GUI thread,
// questions answered there) and read the album only through the
// shared album. What the workers use (flags, sink, album) is shared with them,
// so a worker that is still finishing when the window goes away touches
// nothing that was destroyed.
#include "album/shared_album.h"
#include "app/job_control.h"
#include "app/job_sink.h"
#include "ui/window_job_sink.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QLabel;
class QProgressBar;
class QWidget;

namespace ui {

class DialogProvider;

// The parts of the window the jobs drive.
struct JobWindowParts {
    QWidget* owner = nullptr;  // owner of the dialogs
    DialogProvider* dialogs = nullptr;
    QProgressBar* progress = nullptr;  // control 1002
    QLabel* status = nullptr;          // control 1056
    QWidget* button = nullptr;         // button 1006
    // Disables (true) or enables the editing controls and shows the stop
    // (true) or the build face of button 1006, redrawn at once.
    std::function<void(bool running)> setJobRunning;
    std::function<void()> markBuildFinished;  // a build has ended (for the hints)
    std::function<void()> stopHintTimer;      // after an upload, until "Clear list"
    std::shared_ptr<core::SharedAlbum> album;
};

class WindowJobs : public QObject, private core::JobSink {
    Q_OBJECT
public:
    enum class State { Idle, Building, Uploading, StopRequested };

    explicit WindowJobs(JobWindowParts parts, QObject* parent = nullptr);
    ~WindowJobs() override;

    // Button 1006: asks a running job to stop; otherwise asks for a folder and
    // builds a gallery in its "ToWeb", or uploads the gallery already there.
    void startBuildOrPublish();

    // The window closes: the running job is asked to stop at once (a movie
    // conversion is cut short and removes its partial file), waiting calls
    // are released unhandled, and the job is given a few seconds to end.
    // Nothing reaches the window afterwards. Safe to call more than once.
    void shutDown();

    State state() const { return m_state; }
    const core::JobControl& control() const { return m_shared->control; }
    std::filesystem::path galleryFolder() const { return m_galleryFolder; }

    // Workers that had not ended when their window shut down. The program
    // ends its process without running static destructors while any is left.
    static int workersLeftRunning() { return s_workersLeftRunning.load(); }

signals:
    // A movie conversion inside the build ended; the build goes on.
    void conversionEnded();
    // The window is idle again after a build or an upload.
    void jobEnded();

private:
    // What the window shares with its workers; lives as long as any of them.
    struct Shared {
        core::JobControl control;
        core::StopFlag abandonRequested{false};
    };
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    // The window's handling of the jobs' events and questions (GUI thread).
    void post(core::JobEvent event) override;
    void showMessage(const std::u16string& text) override;
    bool askYesNo(const std::u16string& text) override;
    void buildDone(const std::optional<std::filesystem::path>& startPage);
    void conversionDone();
    void uploadDone();
    void uploadFailed(int code);
    void setStatusText(const std::u16string& text);
    void setProgressPosition(int percent);

    bool uploadOffered() const;  // a server address is configured
    // What to do with the gallery already in `toWeb`: publish it (only a
    // finished one, an empty one after a second question), build a new one
    // (moving it aside), or nothing at all.
    enum class ExistingGallery { Publish, BuildNew, Keep };
    ExistingGallery askAboutExisting(const std::filesystem::path& toWeb);
    // Asks whether the gallery just built is to be published; one without
    // items is asked about with No as the default, one whose gallery data
    // could not be written is not offered.
    bool wantsBuiltGalleryPublished();
    void tellFilesLeftOut();
    bool startBuild();
    bool startPublishing();
    // Runs `job` on a new worker thread; `lastWord` sends the job's final
    // message when the job ends by an exception. False when no thread could
    // be started (the user has been told).
    bool launch(std::function<void()> job, std::function<void()> lastWord);
    void reapFinishedWorkers();
    void uploadEnded();
    void enterState(State state);

    JobWindowParts m_parts;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::u16string m_reuseText;  // from the running build, shown when it has finished
    // The object the sink's calls are queued to; left alive (never deleted)
    // when a worker outlives the window, since that worker may still post to it.
    QObject* m_bridge;
    std::shared_ptr<WindowJobSink> m_sink;
    std::vector<Worker> m_workers;
    std::filesystem::path m_galleryFolder;
    std::vector<core::job::LeftOutFile> m_leftOut;  // by the build that is ending
    std::u16string m_galleryAddress;  // of the gallery just published, when the server told it
    State m_state = State::Idle;
    bool m_shutDown = false;

    static inline std::atomic<int> s_workersLeftRunning{0};
};

}  // namespace ui
