#include "ui/window_jobs.h"

#include "app/app_context.h"
#include "app/text.h"
#include "app/text_table.h"
#include "cache/derived_cache.h"
#include "gallery/gallery_builder.h"
#include "gallery/gallery_files.h"
#include "gallery/gallery_folder.h"
#include "gallery/gallery_readiness.h"
#include "publish/publisher.h"
#include "publish/temp_files.h"
#include "publish/upload_protocol.h"
#include "settings/settings.h"
#include "ui/dialog_provider.h"

#include <QLabel>
#include <QProgressBar>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>
#include <variant>

namespace ui {

namespace fs = std::filesystem;

namespace {

// How long a closing window gives its job to end before the program ends without it.
constexpr std::chrono::seconds kCloseWait{5};

// An upload is offered only when the server address is longer than 7
// characters; shorter values mean that no server is configured.
constexpr size_t kShortestServerAddress = 8;

QString text(const char16_t* key) { return QString::fromStdU16String(core::lookupText(key)); }

}  // namespace

WindowJobs::WindowJobs(JobWindowParts parts, QObject* parent)
    : QObject(parent), m_parts(std::move(parts)), m_bridge(new QObject) {
    m_sink = std::make_shared<WindowJobSink>(m_bridge, static_cast<core::JobSink&>(*this));
}

WindowJobs::~WindowJobs() {
    shutDown();
    delete m_bridge;
}

// --- button 1006 ---------------------------------------------------------------

void WindowJobs::startBuildOrPublish() {
    if (m_shutDown) return;
    core::JobControl& control = m_shared->control;
    if (m_state != State::Idle) {
        control.stopRequested = true;
        control.uploadStopRequested = true;
        enterState(State::StopRequested);
        return;
    }

    const QString chosen = m_parts.dialogs->chooseFolder(m_parts.owner, text(u"DestFolderTitle"), QString());
    if (chosen.isEmpty()) return;
    const fs::path folder = core::toPath(chosen.toStdU16String()) / "";
    control.stopRequested = false;
    control.uploadStopRequested = false;

    const fs::path target = folder / "ToWeb";
    const ExistingGallery existing =
        core::dirExists(target) && uploadOffered() ? askAboutExisting(target) : ExistingGallery::BuildNew;
    if (existing == ExistingGallery::Keep) {
        control.stopRequested = true;
        return;
    }
    if (existing == ExistingGallery::Publish) {
        m_galleryFolder = target / "";
        if (startPublishing()) enterState(State::Uploading);
        return;
    }
    // Moves an older ToWeb aside (ToWeb1, ToWeb11, ...) and makes a fresh one.
    const std::optional<fs::path> gallery = core::prepareGalleryFolder(folder);
    if (!gallery) {
        control.stopRequested = true;
        m_parts.dialogs->showMessage(m_parts.owner,
                                     QString::fromStdU16String(core::fromPath(target)) + u'\n' +
                                         text(u"GalleryFolderNotCreated"),
                                     MessageIcon::Warning);
        return;
    }
    m_galleryFolder = *gallery / "";
    if (startBuild()) enterState(State::Building);
}

bool WindowJobs::uploadOffered() const {
    return core::loadSettings(core::appContext().programFolder).publishCgi.size() >= kShortestServerAddress;
}

WindowJobs::ExistingGallery WindowJobs::askAboutExisting(const fs::path& toWeb) {
    const core::GalleryReadiness readiness = core::galleryReadiness(toWeb);
    if (readiness == core::GalleryReadiness::Unfinished) {
        // Publishing it would replace the live gallery with a half-made one.
        m_parts.dialogs->showMessage(m_parts.owner, text(u"ExistingGalleryUnfinished"), MessageIcon::Information);
        return ExistingGallery::BuildNew;
    }
    if (!m_parts.dialogs->askYesNo(m_parts.owner, text(u"ExistsWantUpload"))) return ExistingGallery::BuildNew;
    if (readiness == core::GalleryReadiness::Empty &&
        !m_parts.dialogs->askYesNoDefaultNo(m_parts.owner, text(u"EmptyGalleryWantUpload"))) {
        return ExistingGallery::Keep;
    }
    return ExistingGallery::Publish;
}

bool WindowJobs::wantsBuiltGalleryPublished() {
    switch (core::galleryReadiness(m_galleryFolder)) {
        case core::GalleryReadiness::Unfinished:  // its gallery data could not be written
            return false;
        case core::GalleryReadiness::Empty:
            return m_parts.dialogs->askYesNoDefaultNo(m_parts.owner, text(u"EmptyGalleryWantUpload"));
        case core::GalleryReadiness::Finished:
            break;
    }
    return m_parts.dialogs->askYesNo(m_parts.owner, text(u"WantUpload"));
}

void WindowJobs::tellFilesLeftOut() {
    if (m_leftOut.empty()) return;
    QString message = text(u"FilesNotRead");
    for (const core::job::LeftOutFile& left : std::exchange(m_leftOut, {})) {
        message += u'\n' + QString::fromStdU16String(core::displayPath(left.file));
        if (!left.reason.empty()) message += QString::fromStdU16String(u" (" + left.reason + u")");
    }
    m_parts.dialogs->showMessage(m_parts.owner, message, MessageIcon::Warning);
}

bool WindowJobs::startBuild() {
    auto shared = m_shared;
    auto sink = m_sink;
    auto album = m_parts.album;
    fs::path programFolder = core::appContext().programFolder;
    fs::path gallery = m_galleryFolder;
    return launch(
        [=] {
            core::GalleryBuilder builder(programFolder, gallery, *album, shared->control.stopRequested, *sink);
            builder.setAbandonFlag(&shared->abandonRequested);
            // Opened on the worker: listing a big cache must not hold up the window.
            const auto cache = core::DerivedCache::open(core::DerivedCache::defaultFolder());
            builder.setCache(cache.get());
            builder.run();
        },
        [sink] { sink->post(core::job::BuildDone{}); });
}

bool WindowJobs::startPublishing() {
    auto shared = m_shared;
    auto sink = m_sink;
    auto album = m_parts.album;
    core::PublishRequest request;
    request.programFolder = core::appContext().programFolder;
    request.galleryFolder = m_galleryFolder;
    // Read when each request is built: the alias stays editable during the upload.
    request.readNames = [album] {
        return album->update([](const core::Album& current) {
            return core::GalleryNames{current.albumName, current.alias};
        });
    };
    return launch(
        [=] {
            core::Publisher publisher(request, *sink, shared->control.uploadStopRequested);
            publisher.run();
        },
        [sink] { sink->post(core::job::UploadFailed{core::kUploadErrorGeneral}); });
}

bool WindowJobs::launch(std::function<void()> job, std::function<void()> lastWord) {
    reapFinishedWorkers();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread thread([job = std::move(job), lastWord = std::move(lastWord), finished] {
            try {
                job();
            } catch (...) {
                // Out of memory or a library failure: the window still gets the job's last word.
                try {
                    lastWord();
                } catch (...) {
                }
            }
            *finished = true;
        });
        m_workers.push_back({std::move(thread), std::move(finished)});
        return true;
    } catch (const std::system_error&) {
        m_shared->control.stopRequested = true;
        m_shared->control.uploadStopRequested = true;
        enterState(State::Idle);
        m_parts.dialogs->showMessage(m_parts.owner, text(u"JobNotStarted"), MessageIcon::Critical);
        return false;
    }
}

void WindowJobs::reapFinishedWorkers() {
    std::erase_if(m_workers, [](Worker& worker) {
        if (!worker.finished->load()) return false;
        worker.thread.join();  // it has returned from its work; this only collects it
        return true;
    });
}

void WindowJobs::shutDown() {
    if (m_shutDown) return;
    m_shutDown = true;
    m_sink->close();
    m_shared->control.stopRequested = true;
    m_shared->control.uploadStopRequested = true;
    m_shared->abandonRequested = true;

    // The GUI thread must not simply wait: a worker may be waiting for it.
    const auto deadline = std::chrono::steady_clock::now() + kCloseWait;
    for (;;) {
        m_sink->deliverWaitingCalls();
        reapFinishedWorkers();
        if (m_workers.empty() || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (m_workers.empty()) return;
    // A job stuck beyond the wait (a very large picture, a slow disk) keeps
    // what it shares; only its queue object must outlive the window too.
    for (Worker& worker : m_workers) worker.thread.detach();
    s_workersLeftRunning += static_cast<int>(m_workers.size());
    m_workers.clear();
    m_bridge = nullptr;
}

// --- states --------------------------------------------------------------------

void WindowJobs::enterState(State state) {
    m_state = state;
    m_parts.setJobRunning(state != State::Idle);
    m_parts.button->setEnabled(state != State::StopRequested);
}

// --- the jobs' messages, on the GUI thread ---------------------------------------

void WindowJobs::post(core::JobEvent event) {
    namespace job = core::job;
    std::visit(core::Overloaded{
                   [this](const job::Progress& progress) { setProgressPosition(progress.percent); },
                   [this](const job::Status& status) { setStatusText(status.text); },
                   [this](const job::Problem& problem) { setStatusText(problem.text); },
                   // A build shows the converter's failures, not its warnings.
                   [](const job::ConverterNotice&) {},
                   [this](const job::ConversionDone&) { conversionDone(); },
                   [this](job::LeftOut& leftOut) { m_leftOut = std::move(leftOut.files); },
                   [this](const job::ItemsReused& reuse) {
                       m_reuseText = core::reuseText({reuse.items, reuse.reused});
                   },
                   [this](const job::BuildDone& done) { buildDone(done.startPage); },
                   [this](job::GalleryAddress& address) { m_galleryAddress = std::move(address.address); },
                   [this](const job::UploadDone&) { uploadDone(); },
                   [this](const job::UploadFailed& failed) { uploadFailed(failed.code); },
                   [this](const job::Sending& sending) {
                       setStatusText(core::sendingText(sending.sendBytes, sending.totalBytes));
                   },
                   // The transfer's stages are not shown: the progress bar tells enough.
                   [](const job::TransferStatus&) {},
               },
               event);
}

void WindowJobs::conversionDone() {
    // A conversion inside the build ended; the build itself goes on, so the
    // album stays locked until the build's own final message.
    emit conversionEnded();
}

void WindowJobs::buildDone(const std::optional<fs::path>& startPage) {
    setProgressPosition(0);
    // The build's own status texts no longer hold; what it reused from the cache does.
    const std::u16string reuse = std::exchange(m_reuseText, {});
    if (!startPage) {
        // Stopped on request (or failed): no gallery was finished, so the
        // hints do not speak of one; a stop says so on the status line.
        const bool stopped = m_state == State::StopRequested;
        m_parts.status->setText(stopped ? text(u"BuildStopped") : text(u"Ready"));
        m_leftOut.clear();
        m_shared->control.stopRequested = true;
        enterState(State::Idle);
        if (stopped) emit buildStopped();
        emit jobEnded();
        return;
    }
    m_parts.status->setText(!reuse.empty() ? QString::fromStdU16String(reuse) : text(u"Ready"));
    if (m_parts.markBuildFinished) m_parts.markBuildFinished();
    enterState(State::Idle);
    const QString page = QString::fromStdU16String(core::fromPath(*startPage));
    m_parts.dialogs->openExternally(QUrl::fromLocalFile(page), this, [this, page] {
        m_parts.dialogs->showMessage(m_parts.owner, text(u"StartPageCannotOpen") + u'\n' + page,
                                     MessageIcon::Information);
    });
    tellFilesLeftOut();

    if (uploadOffered() && wantsBuiltGalleryPublished()) {
        // A stop asked during the last item reaches the upload, which then ends at once.
        const State next = m_shared->control.uploadStopRequested ? State::StopRequested : State::Uploading;
        if (startPublishing()) {
            enterState(next);
            return;
        }
    }
    m_shared->control.stopRequested = true;
    enterState(State::Idle);
    emit jobEnded();
}

void WindowJobs::uploadDone() {
    setProgressPosition(0);
    m_parts.status->setText(text(u"Ready"));
    QString message = text(u"GalleryUploaded");
    if (!m_galleryAddress.empty()) {
        message += "\n" + text(u"GalleryAddress") + " " + QString::fromStdU16String(m_galleryAddress);
    }
    m_galleryAddress.clear();
    m_parts.dialogs->showMessage(m_parts.owner, message, MessageIcon::Information);
    if (m_parts.stopHintTimer) m_parts.stopHintTimer();
    m_parts.status->setText(text(u"ClearListTip"));
    if (m_parts.dialogs->askYesNo(m_parts.owner, text(u"RemoveTmpFiles"))) {
        core::removeTemporaryFiles(m_galleryFolder);
    }
    uploadEnded();
}

void WindowJobs::uploadFailed(int code) {
    setProgressPosition(0);
    m_parts.status->setText(text(u"Ready"));
    const std::u16string key = core::uploadOutcomeKey(/*succeeded=*/false, code);
    m_parts.dialogs->showMessage(m_parts.owner, text(key.c_str()), MessageIcon::Warning);
    uploadEnded();
}

void WindowJobs::uploadEnded() {
    m_shared->control.stopRequested = true;
    m_shared->control.uploadStopRequested = true;
    enterState(State::Idle);
    emit jobEnded();
}

void WindowJobs::setStatusText(const std::u16string& value) {
    m_parts.status->setText(QString::fromStdU16String(value));
}

void WindowJobs::setProgressPosition(int percent) {
    m_parts.progress->setValue(std::clamp(percent, m_parts.progress->minimum(), m_parts.progress->maximum()));
}

void WindowJobs::showMessage(const std::u16string& value) {
    m_parts.dialogs->showMessage(m_parts.owner, QString::fromStdU16String(value), MessageIcon::Information);
}

bool WindowJobs::askYesNo(const std::u16string& value) {
    return m_parts.dialogs->askYesNo(m_parts.owner, QString::fromStdU16String(value));
}

}  // namespace ui
