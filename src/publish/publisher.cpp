#include "publish/publisher.h"

#include "app/file_io.h"
#include "app/text.h"
#include "app/text_table.h"
#include "publish/http_client.h"
#include "publish/package_digest.h"
#include "publish/upload_protocol.h"
#include "settings/settings.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <thread>

namespace core {

namespace {

// A fresh client per request, so no header line carries over to the next one.
void prepareClient(HttpClient& client, const std::vector<std::string>& lines, const std::string& url,
                   const StopFlag& stop, const std::filesystem::path& caFile) {
    for (const std::string& line : lines) client.addHeader(line);
    client.setUrl(url);
    client.setStopFlag(&stop);
    client.setCaFile(caFile);
}

// The header values of one request, with the album's names as they stand now.
UploadAccount accountNow(const Settings& settings, const GalleryNamesReader& readNames, int64_t packageSize,
                         const std::string& packageSha256) {
    GalleryNames names = readNames ? readNames() : GalleryNames{};
    return {settings.userEmail, settings.password,     std::move(names.albumName), std::move(names.alias),
            settings.privateGallery, packageSize, packageSha256};
}

// A server whose password checks are all taken answers BUSY: the request
// goes again after a growing pause, for up to a minute in all.
constexpr std::chrono::seconds kBusyRetryFor{60};
constexpr std::chrono::seconds kBusyFirstPause{2};
constexpr std::chrono::seconds kBusyLongestPause{15};

std::u16string busyText(std::chrono::seconds pause) {
    std::u16string text = lookupText(u"ServerBusyRetry");
    const size_t at = text.find(u"%1");
    if (at != std::u16string::npos) text.replace(at, 2, utf8ToUtf16(std::to_string(pause.count())));
    return text;
}

}  // namespace

GalleryNamesReader fixedNames(std::u16string albumName, std::u16string alias) {
    return [names = GalleryNames{std::move(albumName), std::move(alias)}] { return names; };
}

Publisher::Publisher(PublishRequest request, JobSink& sink, const StopFlag& uploadStopRequested)
    : m_request(std::move(request)), m_sink(sink), m_stop(uploadStopRequested) {}

bool Publisher::run() {
    m_reported = false;
    m_published = false;
    m_failureCode = 0;
    m_galleryAddress.clear();
    m_packageReport = {};
    try {
        return runSteps();
    } catch (const std::exception&) {
        // Out of memory or a library failure: the window still gets its one answer.
        if (!m_reported) fail(kUploadErrorGeneral);
        return false;
    }
}

bool Publisher::succeed() {
    m_reported = true;
    m_published = true;
    m_sink.post(job::UploadDone{});
    return true;
}

bool Publisher::fail(int code) {
    m_reported = true;
    m_failureCode = code;
    m_sink.post(job::UploadFailed{code});
    return false;
}

bool Publisher::refuseTooLarge() { return fail(kUploadErrorTooLarge); }

bool Publisher::waitBeforeEnd() { return sleepUnlessStopped(m_request.endDelay); }

bool Publisher::sleepUnlessStopped(std::chrono::steady_clock::duration pause) {
    using namespace std::chrono;
    const auto until = steady_clock::now() + pause;
    while (steady_clock::now() < until) {
        if (stopRequested()) return false;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(milliseconds(20), until - steady_clock::now()));
    }
    return !stopRequested();
}

bool Publisher::runSteps() {
    const std::filesystem::path package = packagePathFor(m_request.galleryFolder);
    m_sink.post(job::Status{lookupText(u"ArchivingImages")});
    // Packing a gallery that cannot be sent would only fill the disk.
    if (packageSizeOf(m_request.galleryFolder) > kMaxPackageSize) return refuseTooLarge();
    m_packageReport = writePackage(m_request.galleryFolder, package, &m_stop);
    if (stopRequested()) return fail(kUploadErrorUserAbort);
    if (!m_packageReport.written) return fail(kUploadErrorGeneral);
    const int64_t packageSize = fileSize(package);
    if (packageSize > kMaxPackageSize) {
        // The files grew while they were packed.
        std::error_code ignored;
        std::filesystem::remove(package, ignored);
        return refuseTooLarge();
    }
    if (packageSize <= 0) return fail(kUploadErrorGeneral);
    // Sent with each request, so that a server never resumes or publishes a
    // mix of this package and an older one of the same name and size.
    const std::string sha256 = packageSha256(package, m_stop);
    if (stopRequested()) return fail(kUploadErrorUserAbort);

    const Settings settings = loadSettings(m_request.programFolder);
    if (settings.userEmail.empty()) m_sink.showMessage(lookupText(u"EmailNotRegister"));
    m_sink.post(job::Status{lookupText(u"UploadingImages")});

    const auto account = [&] { return accountNow(settings, m_request.readNames, packageSize, sha256); };
    const std::string url = utf16ToUtf8(settings.publishCgi);

    // INIT or END: the reply's text, or nothing when no answer came.
    const auto ask = [&](const auto& headerLines) -> std::optional<std::string> {
        std::chrono::seconds waited{0};
        std::chrono::seconds pause = kBusyFirstPause;
        for (;;) {
            HttpClient client(m_sink);
            prepareClient(client, headerLines(account()), url, m_stop, m_request.caFile);
            const std::string* reply = client.open() ? client.get(url) : nullptr;
            if (!reply) return std::nullopt;
            std::string text = replyText(*reply);
            client.releaseReply();
            if (text != "BUSY" || waited + pause > kBusyRetryFor || stopRequested()) return text;
            m_sink.post(job::Status{busyText(pause)});
            if (!sleepUnlessStopped(pause)) return text;
            waited += pause;
            pause = std::min(pause * 2, kBusyLongestPause);
            m_sink.post(job::Status{lookupText(u"UploadingImages")});
        }
    };

    const std::optional<std::string> initText = ask(initHeaderLines);
    if (stopRequested()) return fail(kUploadErrorUserAbort);
    if (!initText) return fail(kUploadErrorGeneral);
    const InitReply init = readInitReply(*initText);
    if (init.answer == InitAnswer::AlreadyDone) {
        succeed();
        return false;
    }
    if (init.answer == InitAnswer::Refused) return fail(init.code);

    {
        HttpClient client(m_sink);
        prepareClient(client, putHeaderLines(account()), url, m_stop, m_request.caFile);
        if (!client.open()) return fail(kUploadErrorGeneral);
        client.setChunkSize(kUploadChunkSize);
        client.setStartOffset(init.resumeOffset);
        client.putFile(url, package);  // judged by the server's answer to END
    }
    if (stopRequested() || !waitBeforeEnd()) return fail(kUploadErrorUserAbort);

    const std::optional<std::string> endText = ask(endHeaderLines);
    if (stopRequested()) return fail(kUploadErrorUserAbort);
    if (!endText) return fail(kUploadErrorGeneral);
    const std::string& text = *endText;
    if (!endReplyPublished(text)) return fail(endReplyCode(text));
    m_galleryAddress = endReplyAddress(text);
    if (!m_galleryAddress.empty()) m_sink.post(job::GalleryAddress{utf8ToUtf16(m_galleryAddress)});
    return succeed();
}

}  // namespace core
