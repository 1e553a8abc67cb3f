#pragma once
// One HTTP request on libcurl for a worker thread: a GET whose body is
// collected in memory (publishing exchange, update check) or a PUT whose body
// is streamed from a file from a given offset (the package upload).
//
// Use each object for one request, from one thread: set the URL, sink, stop
// flag (and for uploads startOffset and chunkSize), add header lines, open(),
// then one get() or putFile(). Reports go to the JobSink, synchronously, from
// the calling thread. The stop flag is read between send attempts, before
// each upload piece and by libcurl's progress callback, so a stop also cuts a
// transfer that is waiting on the network.
//
// TLS certificates and host names are always verified, against the system's
// trust store unless a CA file is set. A connection that moves no byte for
// the stall time-out (60 s) fails, and so does a request that is not done by
// its overall deadline, however slowly it moves; a GET whose body grows past
// kMaxReplyBytes fails like one that got no answer.
#include "app/job_control.h"
#include "app/job_sink.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The parts of a URL as libcurl's parser sees them; nothing when it does not parse.
struct UrlParts {
    std::string scheme;  // "http", "https", or "nonsupported"
    std::string host;
    std::string object;  // path and query, starting with "/"
    std::string port;    // decimal; the scheme's default when the URL names none
};
std::optional<UrlParts> splitUrl(const std::string& url);

class HttpClient {
public:
    static constexpr int kMaxSendAttempts = 11;
    static constexpr int kMaxRedirects = 10;
    static constexpr int kMissingUrl = -1;  // lastError() when get() had no URL
    // Every answer the program reads is a few status words or a short list;
    // a longer one is not an answer, and must not grow memory without end.
    static constexpr size_t kMaxReplyBytes = 64 * 1024;
    // A GET (with its retries and redirects) is done within this time: a
    // server that drips its answer a byte at a time cannot hold a job forever.
    static constexpr std::chrono::seconds kDefaultRequestDeadline{120};
    // A PUT gets the same time plus one second for every this many bytes of
    // its body, so an upload may be slow but not endless.
    static constexpr uint64_t kSlowestUploadBytesPerSecond = 4096;

    HttpClient();
    explicit HttpClient(JobSink& sink);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void setUrl(std::string url) { m_url = std::move(url); }
    const std::string& url() const { return m_url; }
    // Receiver of status texts and upload progress; none = no reports.
    void setSink(JobSink* sink) { m_sink = sink; }
    void setStopFlag(const StopFlag* flag) { m_stopFlag = flag; }
    void setStartOffset(int64_t offset) { m_startOffset = offset; }
    int64_t startOffset() const { return m_startOffset; }
    void setChunkSize(int32_t bytes) { m_chunkSize = bytes > 0 ? bytes : 1; }
    int32_t chunkSize() const { return m_chunkSize; }
    void setUserAgent(std::string agent) { m_userAgent = std::move(agent); }
    const std::string& userAgent() const { return m_userAgent; }
    // Certificates to trust instead of the system's store (empty: the system's).
    void setCaFile(std::filesystem::path file) { m_caFile = std::move(file); }
    void setStallTimeout(std::chrono::seconds timeout) { m_stallTimeout = timeout; }
    void setRequestDeadline(std::chrono::milliseconds deadline) { m_requestDeadline = deadline; }
    // The longest reply accepted (kMaxReplyBytes unless a request expects a list).
    void setMaxReplyBytes(size_t bytes) { m_maxReplyBytes = bytes; }

    // Checks that url() is an http or https URL and prepares the library's
    // handle. False when the URL does not parse or the handle cannot be made.
    bool open();

    // Appends one header line ("Name: value\r\n"). A line replaces an earlier
    // one of the same name in place; lines go out in the order added.
    void addHeader(const std::string& line);
    const std::vector<std::string>& headerLines() const { return m_headerLines; }

    // GET `url` with the header lines, following status 301 (at most
    // kMaxRedirects times) with the same lines. The body of any other final
    // status, error statuses included, is the reply. Nothing on failure
    // (lastError() says why). The pointer is valid until releaseReply().
    const std::string* get(const std::string& url);

    // PUT the file from startOffset to its end, declared with its length, read
    // in chunkSize pieces with transferProgress after each piece that changes
    // the percentage (job::Progress). False only when the request could not be prepared or
    // started; a stop or a failure later still gives true. A missing file
    // sends nothing.
    bool putFile(const std::string& url, const std::filesystem::path& file);

    // PUT `body` (no progress reports) and collect the answer's body like
    // get(); nothing when the request failed or no answer came.
    const std::string* putBody(const std::string& url, std::string_view body);

    const std::string* reply() const { return m_reply ? &*m_reply : nullptr; }
    int32_t replyLength() const { return m_reply ? static_cast<int32_t>(m_reply->size()) : 0; }
    void releaseReply() { m_reply.reset(); }

    int32_t statusCode() const { return m_statusCode; }
    // libcurl's CURLcode of the last failed step, or kMissingUrl.
    int32_t lastError() const { return m_lastError; }

private:
    struct Transfer;  // per-request state seen by libcurl's callbacks

    bool stopRequested() const { return m_stopFlag && m_stopFlag->load(); }
    bool prepareRequest(const UrlParts& parts, const std::vector<std::string>& extraLines);
    bool installHeaders(const std::vector<std::string>& extraLines);  // the lines, then `extraLines`
    bool setTransferOptions(const std::string& target);                // false when libcurl refuses one
    bool sendRequest();  // GET with redirects and retries; fills m_reply's buffer
    // The URL of the next hop of a GET, checked; nothing (with lastError set)
    // when it is missing, does not parse, or would leave TLS.
    std::optional<UrlParts> hopTarget(bool& wasSecure);
    // Sends the prepared GET, again when a send fails. libcurl's result when
    // the server answered, nothing (with lastError set) when it did not.
    std::optional<int32_t> performWithRetries();
    // Sets up the PUT of `file` (open, `length` bytes) from startOffset.
    bool prepareUpload(int file, uint64_t length);
    // Sends the prepared PUT; false when it never began.
    bool performUpload();
    void status(const char16_t* key);
    // Sets libcurl's time limit to what is left until m_deadline; false
    // (with lastError set) when nothing is left.
    bool limitToDeadline();
    // Whether a time-out from libcurl was the request's deadline running out
    // rather than a stalled connection.
    bool deadlinePassed() const;

    std::string m_url;
    int64_t m_startOffset = 0;
    JobSink* m_sink = nullptr;
    int32_t m_chunkSize = 2048;
    std::string m_userAgent = "Corvanta Client";
    int32_t m_statusCode = 0;
    const StopFlag* m_stopFlag = nullptr;
    std::vector<std::string> m_headerLines;
    int32_t m_lastError = 0;
    std::optional<std::string> m_reply;
    std::filesystem::path m_caFile;
    std::chrono::seconds m_stallTimeout{60};
    std::chrono::milliseconds m_requestDeadline{kDefaultRequestDeadline};
    size_t m_maxReplyBytes = kMaxReplyBytes;
    std::chrono::steady_clock::time_point m_deadline;  // of the request under way

    struct Handles;
    std::unique_ptr<Handles> m_handles;
    std::unique_ptr<Transfer> m_transfer;
};

}  // namespace core
