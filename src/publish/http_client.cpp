/*
 * Wraps one reused libcurl easy handle in an HTTP client for GETs, file PUTs and in-memory body
 * PUTs, each bounded by an overall deadline. Status texts and upload progress go to an optional
 * JobSink. A single Transfer struct holds the per-request state handed to libcurl's body, read and
 * progress callbacks, and each request resets the fields it relies on. open must succeed first,
 * since it creates the handle. prepareRequest then installs headers and common options, and each
 * request adds its own method options. GETs follow 301 redirects one hop at a time and retry
 * failed sends; uploads are performed once.
 */
#include "publish/http_client.h"

#include "app/text_table.h"
#include "app/unique_fd.h"
#include "app/write_all.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace core {

namespace {

// libcurl's global init runs once per process, the first time open gets here, from whichever
// thread arrives first. Its result is not checked.
void ensureCurlStarted() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One deleter type serves all four libcurl resource kinds, each chosen by overload.
struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
    void operator()(char* text) const { curl_free(text); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlDeleter>;
using CurlText = std::unique_ptr<char, CurlDeleter>;

// The result is an empty string both when the part is absent and when it cannot be read.
std::string urlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, flags) != CURLUE_OK) return {};
    CurlText text(raw);
    return text ? std::string(text.get()) : std::string();
}

// The name is everything before the first colon, lower-cased, so "Content-Type: x" and
// "content-type:y" match. A line without a colon is its own name.
std::string headerName(const std::string& line) {
    const size_t colon = line.find(':');
    std::string name = line.substr(0, colon == std::string::npos ? line.size() : colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

// libcurl's form of a header line: no line end, and "Name;" for an empty
// value, since "Name:" alone would tell libcurl to drop the header instead.
std::string curlHeaderLine(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const size_t colon = line.find(':');
    // Example: "X-Empty:  \r\n" becomes "X-Empty;", while "X-A: b" stays as it is.
    if (colon != std::string::npos && line.find_first_not_of(" \t", colon + 1) == std::string::npos) {
        line.resize(colon);
        line += ';';
    }
    return line;
}

// TLS is used for an "https" URL and for any URL on port 443.
bool isSecure(const UrlParts& parts) { return parts.scheme == "https" || parts.port == "443"; }

// A response code above zero means a status line arrived. Zero means the transfer failed before
// any answer.
bool reachedTheServer(CURL* handle) {
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    return code > 0;
}

}  // namespace

std::optional<UrlParts> splitUrl(const std::string& url) {
    CurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    UrlParts parts;
    parts.scheme = urlPart(parsed.get(), CURLUPART_SCHEME);
    if (parts.scheme != "http" && parts.scheme != "https") parts.scheme = "nonsupported";
    parts.host = urlPart(parsed.get(), CURLUPART_HOST);
    parts.object = urlPart(parsed.get(), CURLUPART_PATH);
    if (parts.object.empty()) parts.object.push_back('/');
    const std::string query = urlPart(parsed.get(), CURLUPART_QUERY);
    if (!query.empty()) parts.object += "?" + query;
    parts.port = urlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    return parts;
}

// The header list must live as long as the handle uses it, since libcurl keeps only a pointer to
// it.
struct HttpClient::Handles {
    CurlHandle easy;
    CurlList headers;
};

// One instance serves every request made by the client. The request functions and prepareUpload
// reset its fields before each perform.
struct HttpClient::Transfer {
    HttpClient* client = nullptr;
    CURL* easy = nullptr;
    // GET; a PUT's answer is neither kept nor reported
    bool collectBody = false;
    std::string body;
    bool bodyTooLong = false;
    bool receivingReported = false;
    // PUT
    int file = -1;
    uint64_t remaining = 0;  // body bytes not yet handed to libcurl
    uint64_t sent = 0;
    uint64_t bodyLength = 0;
    bool progressWanted = false;
    int lastPercent = -1;
    bool readStarted = false;
    bool readFailed = false;

    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onRead(char* buffer, size_t size, size_t count, void* self);
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
};

size_t HttpClient::Transfer::onBody(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    // Answers to uploads are swallowed: returning the full count tells libcurl they were taken.
    if (!transfer->collectBody) return size * count;
    long code = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &code);
    // A 301's body is dropped so that it never joins the reply. sendRequest follows the new
    // location instead.
    if (code == 301) return size * count;  // a redirect's page is never a reply
    if (!transfer->receivingReported) {
        transfer->receivingReported = true;
        transfer->client->status(u"Receiving");
    }
    // The limit is checked before appending, so body never grows past m_maxReplyBytes.
    if (transfer->body.size() + size * count > transfer->client->m_maxReplyBytes) {
        transfer->bodyTooLong = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    transfer->body.append(data, size * count);
    return size * count;
}

size_t HttpClient::Transfer::onRead(char* buffer, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    HttpClient& client = *transfer->client;
    transfer->readStarted = true;
    // Returning zero tells libcurl the body is complete. An abort is returned when bytes are still
    // owed but an earlier read failed or a stop was asked for.
    if (transfer->remaining == 0 || transfer->readFailed || client.stopRequested()) {
        return transfer->remaining == 0 ? 0 : CURL_READFUNC_ABORT;
    }
    // The body goes out in pieces of chunkSize bytes: the stop flag is checked
    // before each piece and progress follows each one. libcurl's buffer takes
    // many pieces, so they are read from the file in one go (one system call
    // per buffer instead of one per piece, which keeps up with the network).
    const size_t chunk = static_cast<size_t>(client.m_chunkSize);
    // m_chunkSize must be positive here. Example: with a chunk of 65536 bytes and 200000
    // remaining, 200000 % 65536 is 3392, so 196608 bytes (three whole pieces) are read. A want of
    // one chunk or less is read as it stands.
    size_t want = static_cast<size_t>(std::min<uint64_t>(size * count, transfer->remaining));
    if (want > chunk) want -= want % chunk;
    ssize_t got = 0;
    do {
        got = ::read(transfer->file, buffer, want);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        // The file shrank or cannot be read: the declared body cannot be completed.
        transfer->readFailed = true;
        client.m_lastError = CURLE_READ_ERROR;
        return CURL_READFUNC_ABORT;
    }
    size_t handed = 0;
    while (handed < static_cast<size_t>(got)) {
        // The first piece always goes. After a stop, later pieces are dropped, and the return
        // value counts only what was handed over.
        if (handed > 0 && client.stopRequested()) break;
        const size_t piece = std::min(chunk, static_cast<size_t>(got) - handed);
        handed += piece;
        transfer->remaining -= piece;
        transfer->sent += piece;
        if (transfer->progressWanted) {
            // progressWanted implies a nonzero bodyLength, so the division is defined. A post goes
            // out only when the whole percent changes. Example: 196608 sent of 1000000 posts 19.
            const int percent = static_cast<int>(transfer->sent * 100 / transfer->bodyLength);
            if (percent != transfer->lastPercent) {
                transfer->lastPercent = percent;
                client.m_sink->post(job::Progress{percent});
            }
        }
    }
    // Pieces read but not handed over are never sent: the transfer ends at the next call.
    return handed;
}

// A nonzero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK. This is how a stop ends a
// transfer, including a GET that is waiting on the network.
int HttpClient::Transfer::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(self)->client->stopRequested() ? 1 : 0;
}

// The back-pointer lets the static callbacks reach the client's limits, sink and stop check.
HttpClient::HttpClient() : m_handles(std::make_unique<Handles>()), m_transfer(std::make_unique<Transfer>()) {
    m_transfer->client = this;
}

HttpClient::HttpClient(JobSink& sink) : HttpClient() { m_sink = &sink; }

HttpClient::~HttpClient() = default;

// Without a sink, status texts are dropped.
void HttpClient::status(const char16_t* key) {
    if (m_sink) m_sink->post(job::TransferStatus{lookupText(key)});
}

bool HttpClient::deadlinePassed() const {
    // libcurl counts its time limit in whole milliseconds from its own start,
    // so it may give up a little before m_deadline by our clock.
    constexpr auto kTimerSlack = std::chrono::milliseconds(50);
    // Example: 30 ms before m_deadline, now plus 50 ms is already past it, so a timeout at that
    // moment counts as the deadline's.
    return std::chrono::steady_clock::now() + kTimerSlack >= m_deadline;
}

bool HttpClient::limitToDeadline() {
    using std::chrono::milliseconds;
    // Each attempt gets only the time left until the shared deadline, so retries and redirect hops
    // draw on one budget.
    const auto left = std::chrono::duration_cast<milliseconds>(m_deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        m_lastError = CURLE_OPERATION_TIMEDOUT;
        return false;
    }
    if (curl_easy_setopt(m_handles->easy.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(left.count())) != CURLE_OK) {
        m_lastError = CURLE_BAD_FUNCTION_ARGUMENT;
        return false;
    }
    return true;
}

bool HttpClient::open() {
    const auto parts = splitUrl(m_url);
    // Only the URL's form is checked here. The handle created below is reused by every later
    // request.
    if (!parts || parts->scheme == "nonsupported" || parts->host.empty()) {
        m_lastError = CURLE_URL_MALFORMAT;
        return false;
    }
    ensureCurlStarted();
    // reset drops any earlier handle, so a second open starts with fresh options.
    m_handles->easy.reset(curl_easy_init());
    if (!m_handles->easy) {
        m_lastError = CURLE_FAILED_INIT;
        return false;
    }
    m_transfer->easy = m_handles->easy.get();
    return true;
}

// A header replaces an earlier one of the same name, compared without case; otherwise it goes at
// the end. Example: adding "Authorization: b" after "authorization: a" leaves one line.
void HttpClient::addHeader(const std::string& line) {
    const std::string name = headerName(line);
    for (std::string& existing : m_headerLines) {
        if (headerName(existing) == name) {
            existing = line;
            return;
        }
    }
    m_headerLines.push_back(line);
}

bool HttpClient::prepareRequest(const UrlParts& parts, const std::vector<std::string>& extraLines) {
    CURL* easy = m_handles->easy.get();
    if (!easy) {
        m_lastError = CURLE_FAILED_INIT;
        return false;
    }
    std::string target = m_url;
    // An http URL on port 443 is rewritten to https on port 443, so such a URL is sent over TLS.
    if (parts.scheme == "http" && isSecure(parts)) {
        CurlUrl parsed(curl_url());
        curl_url_set(parsed.get(), CURLUPART_URL, m_url.c_str(), 0);
        curl_url_set(parsed.get(), CURLUPART_SCHEME, "https", 0);
        curl_url_set(parsed.get(), CURLUPART_PORT, "443", 0);
        target = urlPart(parsed.get(), CURLUPART_URL);
    }
    if (!installHeaders(extraLines)) return false;
    if (!setTransferOptions(target)) {
        m_lastError = CURLE_BAD_FUNCTION_ARGUMENT;
        return false;
    }
    return true;
}

bool HttpClient::installHeaders(const std::vector<std::string>& extraLines) {
    std::vector<std::string> lines;
    // Only stored lines are converted to libcurl's form. Extra lines such as "Expect:" are passed
    // as given, so a bare name with a colon makes libcurl leave that header out.
    for (const std::string& line : m_headerLines) lines.push_back(curlHeaderLine(line));
    lines.insert(lines.end(), extraLines.begin(), extraLines.end());
    CurlList list;
    for (const std::string& line : lines) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (!grown) {
            m_lastError = CURLE_OUT_OF_MEMORY;
            return false;
        }
        (void)list.release();  // `grown` is the same list with one more line
        list.reset(grown);
    }
    // The previous request's list is freed only here, after the new one was fully built.
    m_handles->headers = std::move(list);
    return true;
}

bool HttpClient::setTransferOptions(const std::string& target) {
    CURL* easy = m_handles->easy.get();
    // The stall timeout serves as the connect limit and as the low-speed time: a rate under 1 byte
    // per second for that long ends the transfer.
    const long stallSeconds = static_cast<long>(m_stallTimeout.count());
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, target.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_USERAGENT, m_userAgent.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_handles->headers.get()) == CURLE_OK;
    // These options allow only http and https over HTTP/1.1 and turn off automatic redirects,
    // which sendRequest follows itself. They also turn off signals, for use on a worker thread,
    // and turn on peer and host verification.
    ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, stallSeconds) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, stallSeconds) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    // With no CA file set, libcurl's default certificate store is used.
    if (!m_caFile.empty()) ok = ok && curl_easy_setopt(easy, CURLOPT_CAINFO, m_caFile.c_str()) == CURLE_OK;
    // Progress callbacks must be on for onProgress to run, and so for stops to reach a transfer.
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_XFERINFODATA, m_transfer.get()) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEDATA, m_transfer.get()) == CURLE_OK;
    return ok;
}

std::optional<UrlParts> HttpClient::hopTarget(bool& wasSecure) {
    if (m_url.empty()) {
        m_lastError = kMissingUrl;
        return std::nullopt;
    }
    auto parts = splitUrl(m_url);
    if (!parts || parts->scheme == "nonsupported") {
        m_lastError = CURLE_URL_MALFORMAT;
        return std::nullopt;
    }
    // The header lines carry the account: a redirect must not move them
    // from a TLS connection onto a plain one.
    if (wasSecure && !isSecure(*parts)) {
        m_lastError = CURLE_UNSUPPORTED_PROTOCOL;
        return std::nullopt;
    }
    wasSecure = isSecure(*parts);
    return parts;
}

std::optional<int32_t> HttpClient::performWithRetries() {
    CURL* easy = m_handles->easy.get();
    // A send that fails is repeated at once; a stop ends the attempts, and
    // a stalled connection is not worth another minute.
    CURLcode result = CURLE_OK;
    for (int attempt = 0; attempt < kMaxSendAttempts; ++attempt) {
        // A stop seen before the first attempt does not prevent that attempt; onProgress then ends
        // it.
        if (attempt > 0 && stopRequested()) break;
        if (!limitToDeadline()) return std::nullopt;
        // The collected body is cleared before each attempt, so a retry never appends to what a
        // failed attempt received.
        m_transfer->body.clear();
        m_transfer->bodyTooLong = false;
        result = curl_easy_perform(easy);
        // An endless or endlessly slow answer is no answer at all.
        if (m_transfer->bodyTooLong) {
            m_lastError = CURLE_FILESIZE_EXCEEDED;
            return std::nullopt;
        }
        // A timeout while time is still left comes from the stall limit, and such an attempt ends
        // at the break below.
        if (result == CURLE_OPERATION_TIMEDOUT && deadlinePassed()) {
            m_lastError = result;
            return std::nullopt;
        }
        // An answer whose body broke off still counts: the body is what arrived.
        if (result == CURLE_OK || reachedTheServer(easy)) return result;
        // Stops and stalls are not repeated. Other failures, such as a refused connection, are
        // tried up to kMaxSendAttempts times.
        if (result == CURLE_ABORTED_BY_CALLBACK || result == CURLE_OPERATION_TIMEDOUT) break;
    }
    m_lastError = result;
    return std::nullopt;
}

bool HttpClient::sendRequest() {
    CURL* easy = m_handles->easy.get();
    bool wasSecure = false;
    // The loop ends only by return. A chain of kMaxRedirects 301s is followed, and the next one is
    // refused.
    for (int hop = 0;; ++hop) {
        const auto parts = hopTarget(wasSecure);
        if (!parts || !prepareRequest(*parts, {})) return false;
        // This is set on each hop because an earlier upload leaves the shared handle in upload
        // mode.
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        const std::optional<int32_t> result = performWithRetries();
        if (!result) return false;
        // A failed result that still brought a response is kept in m_lastError, while the call
        // reports success with its status code.
        if (*result != CURLE_OK) m_lastError = *result;
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        m_statusCode = static_cast<int32_t>(code);
        // Only 301 is followed; any other code, including other redirects, is returned as the
        // answer.
        if (code != 301) return true;
        if (hop == kMaxRedirects) {
            m_lastError = CURLE_TOO_MANY_REDIRECTS;
            return false;
        }
        char* location = nullptr;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
        // A 301 without a location leaves m_url empty, so the next hop fails with kMissingUrl.
        m_url = location ? location : "";
    }
}

const std::string* HttpClient::get(const std::string& url) {
    m_url = url;
    if (m_url.empty()) {
        m_lastError = kMissingUrl;
        return nullptr;
    }
    status(u"Connecting");
    // The deadline is set once for the whole GET, across every redirect and retry.
    m_deadline = std::chrono::steady_clock::now() + m_requestDeadline;
    m_transfer->collectBody = true;
    m_transfer->receivingReported = false;
    if (!sendRequest()) return nullptr;
    if (!m_transfer->receivingReported) status(u"Receiving");
    // The returned pointer stays valid until a later request replaces m_reply.
    m_reply = std::move(m_transfer->body);
    m_transfer->body.clear();
    status(u"Received");
    return &*m_reply;
}

bool HttpClient::putFile(const std::string& url, const std::filesystem::path& file) {
    m_url = url;
    const auto parts = splitUrl(m_url);
    if (!parts || parts->scheme == "nonsupported") {
        m_lastError = m_url.empty() ? kMissingUrl : CURLE_URL_MALFORMAT;
        return false;
    }
    // An empty Expect line keeps libcurl from waiting for a 100 Continue before it sends the body.
    if (!prepareRequest(*parts, {"Expect:"})) return false;

    UniqueFd source(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (source.valid() && ::fstat(source.get(), &info) == 0 && S_ISREG(info.st_mode)) {
        if (!prepareUpload(source.get(), static_cast<uint64_t>(info.st_size))) return false;
        if (!performUpload()) return false;
    }
    source.reset();
    return true;
}

const std::string* HttpClient::putBody(const std::string& url, std::string_view body) {
    m_url = url;
    const auto parts = splitUrl(m_url);
    if (!parts || parts->scheme == "nonsupported") {
        m_lastError = m_url.empty() ? kMissingUrl : CURLE_URL_MALFORMAT;
        return nullptr;
    }
    if (!prepareRequest(*parts, {"Expect:"})) return nullptr;
    // The body is read like a file's, from memory that needs no clean-up on disk.
    UniqueFd memory(::memfd_create("request-body", MFD_CLOEXEC));
    if (!memory.valid() || !writeAll(memory.get(), body.data(), body.size()) || ::lseek(memory.get(), 0, SEEK_SET) != 0) {
        m_lastError = CURLE_READ_ERROR;
        return nullptr;
    }
    // The whole body is always sent, so any start offset meant for file uploads is cleared for
    // this call and restored after it.
    const int64_t offset = m_startOffset;
    m_startOffset = 0;
    const bool prepared = prepareUpload(memory.get(), body.size());
    m_startOffset = offset;
    if (!prepared) return nullptr;
    m_transfer->progressWanted = false;
    m_transfer->collectBody = true;
    m_transfer->bodyTooLong = false;
    m_transfer->receivingReported = true;  // no status texts for this request
    m_transfer->body.clear();
    m_lastError = 0;
    // Here the upload counts only when a response code arrived and no error was recorded.
    const bool answered = performUpload() && m_statusCode > 0 && m_lastError == 0 && !m_transfer->bodyTooLong;
    m_transfer->collectBody = false;
    if (!answered) {
        if (m_transfer->bodyTooLong) m_lastError = CURLE_FILESIZE_EXCEEDED;
        return nullptr;
    }
    m_reply = std::move(m_transfer->body);
    m_transfer->body.clear();
    return &*m_reply;
}

bool HttpClient::prepareUpload(int file, uint64_t length) {
    // Negative offsets count as zero. Example: offset 1000 on a 5000-byte file seeks to byte 1000
    // and sends 4000 bytes. An offset at or past the end sends an empty body.
    const uint64_t offset = static_cast<uint64_t>(std::max<int64_t>(m_startOffset, 0));
    Transfer& transfer = *m_transfer;
    transfer.collectBody = false;
    transfer.file = file;
    transfer.bodyLength = offset < length ? length - offset : 0;
    transfer.remaining = transfer.bodyLength;
    transfer.sent = 0;
    // Progress is posted only with a sink and a nonempty body, which also keeps onRead's percent
    // division away from zero.
    transfer.progressWanted = m_sink && transfer.bodyLength > 0;
    transfer.lastPercent = -1;
    transfer.readStarted = false;
    transfer.readFailed = false;
    if (offset > 0 && offset < length && ::lseek(file, static_cast<off_t>(offset), SEEK_SET) < 0) {
        m_lastError = CURLE_READ_ERROR;
        return false;
    }

    CURL* easy = m_handles->easy.get();
    bool ok = curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(transfer.bodyLength)) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Transfer::onRead) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_READDATA, &transfer) == CURLE_OK;
    // A large buffer means few reads and socket writes per second; progress
    // and stop checks still follow every chunkSize piece.
    ok = ok && curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024) == CURLE_OK;
    if (!ok) {
        m_lastError = CURLE_BAD_FUNCTION_ARGUMENT;
        return false;
    }
    // The deadline grows by one second for every kSlowestUploadBytesPerSecond bytes of body, on
    // top of the request deadline.
    m_deadline = std::chrono::steady_clock::now() + m_requestDeadline +
                 std::chrono::seconds(transfer.bodyLength / kSlowestUploadBytesPerSecond);
    return true;
}

bool HttpClient::performUpload() {
    if (!limitToDeadline()) return false;
    CURL* easy = m_handles->easy.get();
    Transfer& transfer = *m_transfer;
    // libcurl reads the server's answer to finish the request; the answer
    // itself is not examined (the exchange's next request tells the outcome).
    const CURLcode result = curl_easy_perform(easy);
    // The descriptor belongs to the caller. Clearing it keeps the transfer from holding it after
    // this request.
    transfer.file = -1;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    m_statusCode = static_cast<int32_t>(code);
    if (result == CURLE_OK) return true;
    // After a read failure, onRead's CURLE_READ_ERROR is kept instead of libcurl's result.
    if (!transfer.readFailed) m_lastError = result;
    // Once the upload has begun, its end is told like any other.
    return transfer.readStarted || code > 0 || result == CURLE_ABORTED_BY_CALLBACK;
}

}  // namespace core
