#pragma once
// The publishing job: packs a built gallery folder into the package beside it
// and publishes it with the INIT, PUT and END exchange to the server named in
// the settings, resuming the upload where the server says it stands.
//
// It first reads the gallery once for its manifest (each file's SHA-256) and
// the package's size and hash, and sends INIT as every server expects it. A
// server that answers with the offer of the contents exchange is asked which
// contents it lacks, and gets a package of only those and the manifest; any
// doubt (an unreadable answer, a refused contents package) sends the whole
// package once instead. Any other server gets exactly the whole exchange.
//
// run() belongs on a worker thread (or albumtool's main thread). It reports
// through the JobSink: status-line texts, upload progress, the
// "EmailNotRegister" message, and exactly one of uploadDone() or
// uploadFailed(code) per run. It reads the stop flag between steps and hands
// it to the HTTP client, which also cuts transfers in progress.
#include "app/job_control.h"
#include "app/job_sink.h"
#include "publish/gallery_manifest.h"
#include "publish/package_file.h"
#include "publish/upload_protocol.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace core {

// The album's name and alias as they go into the request headers.
struct GalleryNames {
    std::u16string albumName;
    std::u16string alias;
};

// Gives the names as they stand now. Called on the job's thread each time a
// request is built, so a name or alias edited during the upload is the one sent.
using GalleryNamesReader = std::function<GalleryNames()>;

// A reader that always gives the same names (albumtool, tests).
GalleryNamesReader fixedNames(std::u16string albumName, std::u16string alias);

struct PublishRequest {
    std::filesystem::path programFolder;  // where options.cfg is loaded from
    std::filesystem::path galleryFolder;  // the built "ToWeb" folder
    GalleryNamesReader readNames;
    // The pause between the upload and END, which gives the server time to
    // store the package.
    std::chrono::milliseconds endDelay{1000};
    // Certificates to trust for an HTTPS server instead of the system's (empty: the system's).
    std::filesystem::path caFile;
};

class Publisher {
public:
    static constexpr int32_t kUploadChunkSize = 4096;
    // The server reads X-FileSize as a signed 32-bit number: a gallery whose
    // package would be larger is refused before anything is packed.
    static constexpr int64_t kMaxPackageSize = INT32_MAX;

    Publisher(PublishRequest request, JobSink& sink, const StopFlag& uploadStopRequested);

    // True after a success reported from the END step; false in every other
    // case, including an INIT answered "DONE" (which is reported as done too).
    bool run();

    // What the package left out (unreadable or too large files), for callers
    // that can show it.
    const PackageReport& packageReport() const { return m_packageReport; }
    // The outcome reported by the last run(): published (uploadDone) or the
    // failure code (uploadFailed).
    bool published() const { return m_published; }
    int failureCode() const { return m_failureCode; }
    // The published gallery's address as the server gave it after END's
    // "OK"; empty when the server gives none.
    const std::string& galleryAddress() const { return m_galleryAddress; }
    // Package bytes the last run() handed to the network (resumed parts not
    // counted), and whether only the changed contents went.
    uint64_t bytesSent() const { return m_bytesSent; }
    bool sentContentsOnly() const { return m_sentContentsOnly; }

private:
    // How a contents upload ended: published, refused for good, or in doubt.
    enum class ContentsOutcome { Published, Failed, WholePackage };
    struct Exchange;  // what every request of the run shares
    // Which package an upload sends.
    struct PackageId {
        int64_t size = 0;
        std::string sha256;
        bool contents = false;
    };

    bool runSteps();
    // A request's reply text, asked again after a pause while the server
    // answers BUSY; nothing when no answer came. A PUT of `body` when given.
    std::optional<std::string> ask(const Exchange& exchange, const std::function<std::vector<std::string>()>& lines,
                                   const std::string* body = nullptr);
    // INIT for `package`; nothing when the job has already reported.
    std::optional<std::string> sendInit(const Exchange& exchange, const PackageId& package);
    ContentsOutcome publishContents(const Exchange& exchange, const GalleryManifest& gallery);
    bool publishWhole(const Exchange& exchange, const GalleryManifest& gallery, int64_t resumeOffset);
    // PUT from `offset` and END; false when the job has reported a failure.
    bool putAndEnd(const Exchange& exchange, const PackageId& package, int64_t offset, std::string& endReply);
    void reportSending(uint64_t sendBytes, uint64_t totalBytes);
    bool succeed();
    bool fail(int code);
    bool stopRequested() const { return m_stop.load(); }
    bool waitBeforeEnd();
    // False when stopped before `pause` was over.
    bool sleepUnlessStopped(std::chrono::steady_clock::duration pause);
    bool refuseTooLarge();

    PublishRequest m_request;
    JobSink& m_sink;
    const StopFlag& m_stop;
    PackageReport m_packageReport;
    bool m_reported = false;
    bool m_published = false;
    int m_failureCode = 0;
    std::string m_galleryAddress;
    uint64_t m_bytesSent = 0;
    bool m_sentContentsOnly = false;
};

// "Sending 1.2 MB of 96 MB; the rest is already on the server", from the text table.
std::u16string sendingText(uint64_t sendBytes, uint64_t totalBytes);

}  // namespace core
