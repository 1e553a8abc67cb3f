#pragma once
// The server's side of the publishing exchange. Every request names the
// account (checked first), the command and the gallery:
//   INIT  "OK" + bytes held when part of this package arrived before (the
//         upload is keyed by gallery name, size and, from clients that send
//         it, the package's SHA-256); "OK" when it starts afresh. The
//         account's limits (galleries, bytes, unfinished uploads) are checked
//         here against the declared size, before anything is sent.
//   PUT   the body is appended to what is held, flushed to disk before the
//         answer, so an upload resumes after a cut or a server restart.
//   END   the complete package is checked (and its SHA-256 compared when one
//         was sent), the limits again, then it is unpacked and published:
//         "OK", followed on a line of its own by the gallery's address for
//         clients that sent the SHA-256 (older clients read exactly "OK").
//         The upload is gone afterwards: publishing again sends it again.
// Errors: "ERR01" wrong account, "ERR02" the target cannot be opened (or
// is not accepted: a limit), "ERR03" the package is not complete or not
// sound, "ERR04" unknown command (or a malformed header), "ERR07" the gallery
// index cannot be written. A login that finds every password check busy is
// answered "BUSY" with status 503.
// INIT never answers "DONE": the server cannot tell from a name and a size
// that nothing changed, and END carries the alias and the privacy setting,
// which a skipped END would lose.
// The contents exchange (docs/galleryserver.md): to a client that sent the
// package's SHA-256, INIT's "OK" is followed by a line "CONTENTS <sha256>"
// (the hash it sent): the server keeps contents by their hash. Such a client
// may then send WANT, a PUT whose body is the gallery's manifest, answered
// with "WANT <count>" and one line "<sha256> <size>" per content the account
// lacks; and upload a contents package (X-PackageForm: contents): the
// manifest, then only those contents. END then makes the gallery from the
// manifest, every file checked against its hash before the swap. Every
// gallery, however it came, is made of the account's stored contents, and
// contents no gallery names any more are removed after each publish.
// Any thread may call handle(); uploads of one gallery are kept apart by
// file locks, and each account publishes one gallery at a time.
#include "server/accounts.h"
#include "server/content_store.h"
#include "server/gallery_assembly.h"
#include "server/gallery_site.h"
#include "server/server_config.h"
#include "server/upload_headers.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace server {

struct ExchangeReply {
    std::string text;      // the status word the client reads
    std::string logNote;   // what went wrong, for the server's log (never a secret)
    int status = 200;
};

// The body of a PUT the exchange has taken: its bytes go to the upload's file
// as they arrive (take() may be called on a thread that must not wait long: a
// file write is all it does), and finish() answers once the body is complete
// or was cut off, after what arrived is on disk.
class UploadBody {
public:
    virtual ~UploadBody() = default;
    // False when the bytes cannot be kept (the answer from finish() says why).
    virtual bool take(const char* data, size_t length) = 0;
    virtual ExchangeReply finish(bool complete) = 0;
};

// An answer, or for an accepted PUT the body's taker (which answers in the end).
struct ExchangeStep {
    ExchangeReply reply{};
    std::unique_ptr<UploadBody> body{};
};

class UploadExchange {
public:
    UploadExchange(const ServerConfig& config, AccountDirectory& accounts);

    // Only a PUT accepted by login and upload state takes a body; any other
    // request's body is left unread. `clientAddress` is the address failed
    // logins are counted against.
    ExchangeStep handle(const UploadHeaders& headers, const std::string& clientAddress);

    // Rewrites the site index from the accounts file.
    bool writeSiteIndex();
    // Rewrites every account's index page from its records.
    void writeAccountIndexes();
    // Removes unfinished uploads untouched for longer than the configured time.
    void removeExpiredUploads();

private:
    ExchangeReply init(const Account& account, const UploadHeaders& headers);
    ExchangeStep put(const Account& account, const UploadHeaders& headers);
    ExchangeReply end(const Account& account, const UploadHeaders& headers);
    // WANT: takes the manifest in the body; wantAnswer() names the contents the account lacks.
    ExchangeStep want(const Account& account, const UploadHeaders& headers);
    ExchangeReply wantAnswer(const Account& account, const UploadHeaders& headers, const std::string& manifest);
    // What END publishes: a whole package, checked, or a contents package.
    struct Upload {
        const PackageCheck* whole = nullptr;
        const ContentsPackage* contents = nullptr;
    };
    ExchangeReply publish(const Account& account, const UploadHeaders& headers, const std::filesystem::path& part,
                          const Upload& upload);
    // Stores the upload's contents; the gallery's plan, or the refusal.
    std::optional<GalleryPlan> storeUpload(const Account& account, const std::filesystem::path& part,
                                           const Upload& upload, ExchangeReply& refusal);
    // Whether the account stays within its bytes and entries with `record`
    // published from `plan` (in the place of the gallery in folder `replaced`, if any).
    bool withinAccountLimits(const Account& account, const GalleryRecord& record, const GalleryPlan& plan,
                             const std::vector<GalleryRecord>& published, const std::string& replaced,
                             const std::filesystem::path& part) const;
    // Bytes the account holds besides the gallery named `name` and its uploads.
    uint64_t bytesBesides(const Account& account, const std::string& name, const std::u16string& galleryName) const;
    // Removes the published upload and the gallery's older unfinished ones.
    void removeUploadsOf(const Account& account, const std::u16string& galleryName, const std::filesystem::path& part);
    // Takes a gallery's folder and record away (it moved to another folder).
    bool takeDown(const Account& account, const std::string& folder, bool rewriteIndex);
    // The file that collects the package of one gallery name, size and hash.
    std::filesystem::path partFile(const Account& account, const UploadHeaders& headers) const;
    std::string galleryAddress(const Account& account, const std::string& folder) const;
    // Per account: one for starting uploads (their count and bytes), one for
    // publishing, so that a long publish does not hold up the account's INITs.
    enum class AccountStep { Uploads, Publishing };
    std::mutex& accountLock(const std::string& account, AccountStep step);

    const ServerConfig& m_config;
    AccountDirectory& m_accounts;
    DataLayout m_layout;
    std::unique_ptr<ContentStore> m_store;
    std::mutex m_locksMutex;
    std::map<std::pair<std::string, AccountStep>, std::unique_ptr<std::mutex>> m_accountLocks;
    // A resume without the package's hash must first send again what is held
    // from this offset on, to be compared (see PartWriter); by part file.
    void rememberResumeCheck(const std::filesystem::path& part, int64_t from);
    std::optional<int64_t> takeResumeCheck(const std::filesystem::path& part);
    std::mutex m_resumeMutex;
    std::map<std::filesystem::path, int64_t> m_resumeChecks;
    std::mutex m_sweepMutex;
    std::chrono::steady_clock::time_point m_lastSweep{};
};

}  // namespace server
