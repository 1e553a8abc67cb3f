/*
 * Runs one publish job. runSteps reads the gallery's manifest and its package size and hash once,
 * then sends INIT. From there it either tries the contents exchange (WANT with the manifest, then
 * a package of the missing contents with its own INIT, PUT and END) or sends the whole package
 * with PUT and END from the offset the server gave. Every request is built afresh through ask,
 * which repeats it with growing pauses while the server answers BUSY. The Exchange built in
 * runSteps is shared by every request of the run. succeed and fail set m_reported and post the
 * job's outcome; run posts a general failure for an exception only when nothing was reported yet.
 */
#include "publish/publisher.h"

#include "app/file_io.h"
#include "app/text.h"
#include "app/text_table.h"
#include "publish/http_client.h"
#include "publish/package_digest.h"
#include "publish/upload_protocol.h"
#include "settings/settings.h"

#include <algorithm>
#include <cstdio>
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
    // The flag goes by address, so a stop requested while a request is running reaches the client.
    client.setStopFlag(&stop);
    client.setCaFile(caFile);
}

// The header values of one request, with the album's names as they stand now.
UploadAccount accountNow(const Settings& settings, const GalleryNamesReader& readNames, int64_t packageSize,
                         const std::string& packageSha256) {
    // With no reader set, the request goes out with empty names instead of calling an empty
    // function.
    GalleryNames names = readNames ? readNames() : GalleryNames{};
    return {settings.userEmail, settings.password,     std::move(names.albumName), std::move(names.alias),
            settings.privateGallery, packageSize, packageSha256};
}

// A server whose password checks are all taken answers BUSY: the request
// goes again after a growing pause, for up to a minute in all.
constexpr std::chrono::seconds kBusyRetryFor{60};
// These pauses double from here and are capped by the next constant. Their use in ask is traced
// where the pause grows.
constexpr std::chrono::seconds kBusyFirstPause{2};
constexpr std::chrono::seconds kBusyLongestPause{15};

std::u16string busyText(std::chrono::seconds pause) {
    // Only the first "%1" is replaced, by the pause in whole seconds: a 4 s pause gives "4". A
    // text without the mark is shown as it stands.
    std::u16string text = lookupText(u"ServerBusyRetry");
    const size_t at = text.find(u"%1");
    if (at != std::u16string::npos) text.replace(at, 2, utf8ToUtf16(std::to_string(pause.count())));
    return text;
}

// A WANT answer names at most every content of the gallery, one line each.
constexpr size_t kMaxWantReplyBytes = 16 * 1024 * 1024;

}  // namespace

GalleryNamesReader fixedNames(std::u16string albumName, std::u16string alias) {
    // The names are captured by value once, and each call returns a copy of them.
    return [names = GalleryNames{std::move(albumName), std::move(alias)}] { return names; };
}

Publisher::Publisher(PublishRequest request, JobSink& sink, const StopFlag& uploadStopRequested)
    : m_request(std::move(request)), m_sink(sink), m_stop(uploadStopRequested) {}

bool Publisher::run() {
    // Clears the outcome that packageReport, published, failureCode and galleryAddress give,
    // before this run sets it again.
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
    // Returns true so that a step can end with `return succeed();`.
    m_sink.post(job::UploadDone{});
    return true;
}

// Returns false so that `return fail(code)` ends a step with its failure already posted;
// m_reported stops run from posting a second one.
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
    // Sleeps in slices of at most 20 ms and checks the flag before each one, so a stop ends the
    // wait within about one slice. A zero pause skips the loop entirely.
    while (steady_clock::now() < until) {
        if (stopRequested()) return false;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(milliseconds(20), until - steady_clock::now()));
    }
    // This catches a stop that came during the last slice.
    return !stopRequested();
}

struct Publisher::Exchange {
    Settings settings;
    std::string url;
    // The single package file next to the gallery folder. The contents step and the whole step
    // each rewrite it before uploading it.
    std::filesystem::path package;
    // The header values of one request, with the album's names as they stand now.
    std::function<UploadAccount(int64_t size, const std::string& sha256, bool contents)> account;
};

bool Publisher::runSteps() {
    const std::filesystem::path package = packagePathFor(m_request.galleryFolder);
    m_sink.post(job::Status{lookupText(u"ArchivingImages")});
    // Reading a gallery that cannot be sent would only take time.
    if (packageSizeOf(m_request.galleryFolder) > kMaxPackageSize) return refuseTooLarge();
    // One read of the files: the manifest, and the size and hash of the package they make.
    std::optional<GalleryManifest> gallery = readGalleryManifest(m_request.galleryFolder, m_stop);
    // The stop flag is checked before the result, so an aborted read fails as a user abort rather
    // than as a general failure.
    if (stopRequested()) return fail(kUploadErrorUserAbort);
    if (!gallery) return fail(kUploadErrorGeneral);
    m_packageReport = gallery->report;
    // The exact size from the read is checked again, because the estimate above may differ from
    // it.
    if (gallery->packageSize > kMaxPackageSize) return refuseTooLarge();
    if (gallery->packageSize <= 0) return fail(kUploadErrorGeneral);

    Exchange exchange;
    exchange.settings = loadSettings(m_request.programFolder);
    // A missing email only shows the message; the upload still goes on.
    if (exchange.settings.userEmail.empty()) m_sink.showMessage(lookupText(u"EmailNotRegister"));
    m_sink.post(job::Status{lookupText(u"UploadingImages")});
    exchange.url = utf16ToUtf8(exchange.settings.publishCgi);
    exchange.package = package;
    // Captures exchange by reference. This holds because every call is made while runSteps is
    // still running.
    exchange.account = [this, &exchange](int64_t size, const std::string& sha256, bool contents) {
        UploadAccount account = accountNow(exchange.settings, m_request.readNames, size, sha256);
        account.contentsPackage = contents;
        return account;
    };

    const PackageId whole{gallery->packageSize, gallery->packageSha256, false};
    std::optional<std::string> initText = sendInit(exchange, whole);
    if (!initText) return false;
    InitReply init = readInitReply(*initText);
    // The server already has this package: UploadDone is posted, but run returns false, because
    // true is kept for a success at END.
    if (init.answer == InitAnswer::AlreadyDone) {
        succeed();
        return false;
    }
    if (init.answer == InitAnswer::Refused) return fail(init.code);
    // A whole package already on its way is finished as it began.
    if (initOffersContents(*initText, gallery->packageSha256) && init.resumeOffset == 0) {
        // Reached only when INIT offers the contents exchange for this package's hash and none of
        // the whole package is on the server yet. Failed has already been reported; WholePackage
        // falls through to a second INIT.
        switch (publishContents(exchange, *gallery)) {
        case ContentsOutcome::Published: return succeed();
        case ContentsOutcome::Failed: return false;
        case ContentsOutcome::WholePackage: break;
        }
        // Once, the whole package: its INIT starts that upload afresh.
        initText = sendInit(exchange, whole);
        if (!initText) return false;
        init = readInitReply(*initText);
        if (init.answer == InitAnswer::AlreadyDone) {
            succeed();
            return false;
        }
        if (init.answer == InitAnswer::Refused) return fail(init.code);
    }
    // resumeOffset comes from the last INIT reply read, which is the second one when the contents
    // exchange fell back.
    return publishWhole(exchange, *gallery, init.resumeOffset);
}

std::optional<std::string> Publisher::ask(const Exchange& exchange, const std::function<std::vector<std::string>()>& lines,
                                          const std::string* body) {
    // BUSY timing: waited counts the pauses slept so far and pause is the next one to sleep.
    std::chrono::seconds waited{0};
    std::chrono::seconds pause = kBusyFirstPause;
    for (;;) {
        HttpClient client(m_sink);
        // The header lines are built again for each attempt, so a retry carries the album names as
        // they stand at that moment.
        prepareClient(client, lines(), exchange.url, m_stop, m_request.caFile);
        // Only a request with a body (the WANT PUT of the manifest) has its reply capped, at 16
        // MiB.
        if (body) client.setMaxReplyBytes(kMaxWantReplyBytes);
        const std::string* reply =
            !client.open() ? nullptr : body ? client.putBody(exchange.url, *body) : client.get(exchange.url);
        if (!reply) return std::nullopt;
        // The text is taken before releaseReply, since reply points into the client.
        std::string text = replyText(*reply);
        client.releaseReply();
        // BUSY itself is returned to the caller when the next pause would pass the minute or a
        // stop is requested.
        if (text != "BUSY" || waited + pause > kBusyRetryFor || stopRequested()) return text;
        m_sink.post(job::Status{busyText(pause)});
        if (!sleepUnlessStopped(pause)) return text;
        waited += pause;
        // Pauses go 2, 4, 8, 15, 15, 15 s. After 59 s waited, 59 + 15 > 60, so the seventh
        // request's BUSY is returned.
        pause = std::min(pause * 2, kBusyLongestPause);
        m_sink.post(job::Status{lookupText(u"UploadingImages")});
    }
}

std::optional<std::string> Publisher::sendInit(const Exchange& exchange, const PackageId& package) {
    const std::optional<std::string> text = ask(exchange, [&] {
        return initHeaderLines(exchange.account(package.size, package.sha256, package.contents));
    });
    // A stop wins over any reply. In every case where nothing is returned, a failure has already
    // been posted.
    if (stopRequested()) {
        fail(kUploadErrorUserAbort);
        return std::nullopt;
    }
    if (!text) fail(kUploadErrorGeneral);
    return text;
}

Publisher::ContentsOutcome Publisher::publishContents(const Exchange& exchange, const GalleryManifest& gallery) {
    const auto failed = [this](int code) {
        fail(code);
        return ContentsOutcome::Failed;
    };
    // Which contents the server lacks for this account.
    std::vector<ContentKey> missing;
    {
        // The manifest is formatted once and sent as the WANT request's body, including on BUSY
        // retries.
        const std::string manifest = formatManifest(gallery.manifest);
        const std::optional<std::string> text = ask(
            exchange,
            [&] { return wantHeaderLines(exchange.account(gallery.packageSize, gallery.packageSha256, false)); },
            &manifest);
        if (stopRequested()) return failed(kUploadErrorUserAbort);
        // An answer beginning "ERR01" ends the job with code 1. No answer, or an answer
        // readWantReply cannot read, falls back to the whole package.
        if (text && text->starts_with("ERR01")) return failed(1);
        const auto answer = text ? readWantReply(*text) : std::nullopt;
        if (!answer) return ContentsOutcome::WholePackage;
        missing = *answer;
    }
    // Progress counts the bytes of the missing contents against the whole package's size.
    reportSending(missingBytes(missing), static_cast<uint64_t>(gallery.packageSize));

    // Writes the contents package over the same package path. A write that fails without a stop
    // falls back to the whole package.
    if (!writeContentsPackage(m_request.galleryFolder, gallery, missing, exchange.package, m_stop)) {
        if (stopRequested()) return failed(kUploadErrorUserAbort);
        return ContentsOutcome::WholePackage;
    }
    const int64_t size = fileSize(exchange.package);
    // Size and hash are taken from the file just written, not from the manifest. A zero or
    // oversized size, or an empty hash, falls back.
    const std::string sha256 = packageSha256(exchange.package, m_stop);
    if (stopRequested()) return failed(kUploadErrorUserAbort);
    if (size <= 0 || size > kMaxPackageSize || sha256.empty()) return ContentsOutcome::WholePackage;

    const PackageId contents{size, sha256, true};
    const std::optional<std::string> initText = sendInit(exchange, contents);
    // Nothing here means sendInit has already posted the failure.
    if (!initText) return ContentsOutcome::Failed;
    const InitReply init = readInitReply(*initText);
    if (init.answer == InitAnswer::Refused) {
        // Only refusal codes 1 and 2 end the job; any other refusal, like any answer other than
        // Upload, falls back to the whole package.
        if (init.code == 1 || init.code == 2) return failed(init.code);
        return ContentsOutcome::WholePackage;
    }
    if (init.answer != InitAnswer::Upload) return ContentsOutcome::WholePackage;
    std::string endText;
    // The server that offered the exchange has stored the body before it answers the PUT: no pause before END.
    if (!putAndEnd(exchange, contents, init.resumeOffset, endText)) return ContentsOutcome::Failed;
    if (endReplyPublished(endText)) {
        // The caller posts the success.
        m_sentContentsOnly = true;
        m_galleryAddress = endReplyAddress(endText);
        if (!m_galleryAddress.empty()) m_sink.post(job::GalleryAddress{utf8ToUtf16(m_galleryAddress)});
        return ContentsOutcome::Published;
    }
    // The account or its limits refuse it whatever is sent; anything else is a doubt.
    const int code = endReplyCode(endText);
    // Codes 1, 2 and 7 end the job. Any other END answer falls back to the whole package.
    if (code == 1 || code == 2 || code == 7) return failed(code);
    return ContentsOutcome::WholePackage;
}

bool Publisher::publishWhole(const Exchange& exchange, const GalleryManifest& gallery, int64_t resumeOffset) {
    // The whole package is rewritten from the manifest, even after a contents attempt used the
    // same path.
    const PackageReport report = writeManifestPackage(m_request.galleryFolder, gallery, exchange.package, m_stop);
    if (stopRequested()) return fail(kUploadErrorUserAbort);
    // A package that is not the one announced (the gallery changed meanwhile) would be refused or mixed.
    if (!report.written || fileSize(exchange.package) != gallery.packageSize) return fail(kUploadErrorGeneral);
    // A resumed upload says how much is on the server already; a whole one goes as it always did.
    const int64_t held = std::clamp<int64_t>(resumeOffset, 0, gallery.packageSize);
    if (held > 0) reportSending(static_cast<uint64_t>(gallery.packageSize - held), static_cast<uint64_t>(gallery.packageSize));
    std::string endText;
    const PackageId whole{gallery.packageSize, gallery.packageSha256, false};
    if (!putAndEnd(exchange, whole, resumeOffset, endText)) return false;
    // An END answer that is not a publish ends the job with the code END gave.
    if (!endReplyPublished(endText)) return fail(endReplyCode(endText));
    m_galleryAddress = endReplyAddress(endText);
    if (!m_galleryAddress.empty()) m_sink.post(job::GalleryAddress{utf8ToUtf16(m_galleryAddress)});
    return succeed();
}

bool Publisher::putAndEnd(const Exchange& exchange, const PackageId& package, int64_t offset, std::string& endReply) {
    {
        // The client lives only in this block, so it is gone before END is asked.
        HttpClient client(m_sink);
        prepareClient(client, putHeaderLines(exchange.account(package.size, package.sha256, package.contents)),
                      exchange.url, m_stop, m_request.caFile);
        if (!client.open()) return fail(kUploadErrorGeneral);
        client.setChunkSize(kUploadChunkSize);
        // The upload goes in 4096-byte chunks, starting at offset.
        client.setStartOffset(offset);
        client.putFile(exchange.url, exchange.package);  // judged by the server's answer to END
        // Adds the file size minus the offset, never below zero: a 1000-byte file resumed at 300
        // adds 700.
        m_bytesSent += static_cast<uint64_t>(std::max<int64_t>(0, fileSize(exchange.package) - std::max<int64_t>(offset, 0)));
    }
    if (stopRequested()) return fail(kUploadErrorUserAbort);
    // Only the whole package waits endDelay (1000 ms by default) before END. A stop during that
    // wait aborts the job.
    if (!package.contents && !waitBeforeEnd()) return fail(kUploadErrorUserAbort);

    // END goes through ask, so a BUSY answer is retried like INIT's.
    const std::optional<std::string> text = ask(
        exchange, [&] { return endHeaderLines(exchange.account(package.size, package.sha256, package.contents)); });
    if (stopRequested()) return fail(kUploadErrorUserAbort);
    if (!text) return fail(kUploadErrorGeneral);
    endReply = *text;
    return true;
}

void Publisher::reportSending(uint64_t sendBytes, uint64_t totalBytes) {
    m_sink.post(job::Sending{sendBytes, totalBytes});
}

std::u16string sendingText(uint64_t sendBytes, uint64_t totalBytes) {
    const auto size = [](uint64_t bytes) {
        char text[32];
        if (bytes < 1000 * 1000) {
            // Decimal units: 512000 bytes gives "512 KB", 1234567 gives "1.2 MB", and 96000000
            // gives "96 MB".
            std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1000.0);
        } else if (bytes < 10ull * 1000 * 1000) {
            std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
        } else {
            std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / 1e6);
        }
        return utf8ToUtf16(text);
    };
    // Sending fewer bytes than the total selects the "changed only" text; an equal or larger count
    // selects the "all" text.
    std::u16string text = lookupText(sendBytes < totalBytes ? u"SendingChangedOnly" : u"SendingAll");
    auto put = [&text](std::u16string_view mark, const std::u16string& value) {
        // Only the first occurrence of each mark is replaced; a missing mark leaves the text
        // unchanged.
        const size_t at = text.find(mark);
        if (at != std::u16string::npos) text.replace(at, mark.size(), value);
    };
    put(u"%1", size(sendBytes));
    put(u"%2", size(totalBytes));
    return text;
}

}  // namespace core
