#include "server/upload_exchange.h"

#include "app/little_endian.h"
#include "app/text.h"
#include "app/unique_fd.h"
#include "app/write_all.h"
#include "server/gallery_contents.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <numeric>
#include <vector>

namespace server {

namespace {

namespace fs = std::filesystem;
using core::UniqueFd;
using core::writeAll;

constexpr auto kSweepInterval = std::chrono::minutes(1);
// A resume without the package's hash sends this much of what is held again, to be compared.
constexpr int64_t kResumeCheckBytes = 64 * 1024;
constexpr size_t kMostResumeChecks = 10000;

ExchangeReply reply(std::string text, std::string note = {}) { return {std::move(text), std::move(note)}; }

std::string nameDigest(const std::u16string& galleryName) {
    const std::string bytes = core::utf16LittleEndian(galleryName);
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       nullptr, 0);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

// An e-mail as it may appear in the log: one line, no spaces, bounded.
std::string loggable(std::string text) {
    if (text.size() > 254) text.resize(254);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) c = '?';
    }
    return text.empty() ? "?" : text;
}

// A part file, locked for the one request that writes or publishes it.
struct LockedPart {
    UniqueFd fd;
    int64_t held = 0;
};

std::optional<LockedPart> lockPart(const fs::path& part, int flags) {
    LockedPart locked{UniqueFd(::open(part.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600))};
    struct stat info {};
    if (!locked.fd.valid() || ::flock(locked.fd.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(locked.fd.get(), &info) != 0 ||
        !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    locked.held = info.st_size;
    return locked;
}

// One unfinished upload, from its file name "<digest>-<size>[-<sha256>].part".
struct PartInfo {
    fs::path path;
    int64_t size = 0;
    std::string hash;
};

std::optional<PartInfo> readPartName(const fs::path& part) {
    const std::string stem = part.stem().string();
    const size_t dash = stem.find('-');
    if (part.extension() != ".part" || dash == std::string::npos) return std::nullopt;
    const size_t hashDash = stem.find('-', dash + 1);
    const std::string size = stem.substr(dash + 1, hashDash == std::string::npos ? std::string::npos : hashDash - dash - 1);
    if (size.empty() || size.size() > 12 || size.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return PartInfo{part, std::stoll(size), hashDash == std::string::npos ? std::string() : stem.substr(hashDash + 1)};
}

// The unfinished uploads in `folder`; with a digest, only those of that gallery name.
std::vector<PartInfo> partsIn(const fs::path& folder, const std::string& digest = {}) {
    std::vector<PartInfo> parts;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (!digest.empty() && !it->path().filename().string().starts_with(digest + "-")) continue;
        if (auto part = readPartName(it->path())) parts.push_back(std::move(*part));
    }
    return parts;
}

// The SHA-256 of an open file as lower-case hex; empty when it cannot be read.
std::string fileSha256(int fd) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<unsigned char> buffer(1 << 20);
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {};
        if (got == 0) break;
        crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(got));
        offset += got;
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

// INIT's "OK" as a client that sent the package's hash reads it: with the
// offer of the contents exchange, which echoes that hash (no server that
// does not know the exchange can say it).
std::string offerContents(std::string ok, const UploadHeaders& headers, const ServerConfig& config) {
    if (!config.offerContents || headers.packageHash.empty() || headers.contentsPackage) return ok;
    return ok + "\r\nCONTENTS " + headers.packageHash;
}

// Appends a PUT's body to its part file, never beyond the package's size.
// When the body starts before the end of what is held (a resume the client
// is asked to prove), the bytes up to that end are compared, not written: a
// difference means the held bytes are of another package, which is dropped.
class PartWriter : public UploadBody {
public:
    using RememberCheck = std::function<void(const fs::path& part, int64_t from)>;

    PartWriter(LockedPart part, fs::path path, int64_t size, int64_t checkFrom, RememberCheck remember)
        : m_part(std::move(part)), m_path(std::move(path)), m_size(size), m_checkAt(checkFrom),
          m_checkEnd(m_part.held), m_remember(std::move(remember)) {}

    bool take(const char* data, size_t length) override {
        m_received += length;
        if (m_checkAt < m_checkEnd && !compareHeld(data, length)) return false;
        const auto room = static_cast<size_t>(std::max<int64_t>(0, m_size - m_part.held));
        const size_t keep = std::min(room, length);
        m_overflow = m_overflow || keep < length;
        if (keep > 0 && !m_writeFailed) {
            m_writeFailed = !writeAll(m_part.fd.get(), data, keep);
            if (!m_writeFailed) m_part.held += static_cast<int64_t>(keep);
        }
        return !m_writeFailed && !m_overflow;
    }

    ExchangeReply finish(bool complete) override {
        if (m_differs) {
            std::error_code ec;
            fs::remove(m_path, ec);  // the next INIT starts afresh
            return reply("ERR03", "resumed bytes differ from those held: the upload was of another package");
        }
        // Cut off before the comparison ended: the next PUT must prove the rest.
        if (m_checkAt < m_checkEnd) m_remember(m_path, m_checkAt);
        // What arrived is on disk before the answer, also when the body was cut short.
        if (::fdatasync(m_part.fd.get()) != 0) m_writeFailed = true;
        if (m_writeFailed) return reply("ERR02", "cannot write " + m_path.string());
        if (m_overflow) return reply("ERR03", "more bytes than the package size");
        // What each PUT brought is logged: it tells how much a publish really sent.
        const std::string received = "received " + std::to_string(m_received) + " bytes";
        return reply("OK", complete ? received : received + ", body cut off after " + std::to_string(m_part.held) + " bytes");
    }

private:
    // Compares the body's first bytes with those held; moves `data` past them.
    bool compareHeld(const char*& data, size_t& length) {
        const auto count = static_cast<size_t>(std::min<int64_t>(m_checkEnd - m_checkAt, static_cast<int64_t>(length)));
        std::string held(count, '\0');
        const ssize_t got = ::pread(m_part.fd.get(), held.data(), count, static_cast<off_t>(m_checkAt));
        if (got != static_cast<ssize_t>(count) || std::memcmp(held.data(), data, count) != 0) {
            m_differs = true;
            return false;
        }
        m_checkAt += static_cast<int64_t>(count);
        data += count;
        length -= count;
        return true;
    }

    LockedPart m_part;
    fs::path m_path;
    int64_t m_size = 0;
    int64_t m_checkAt = 0;   // the next held byte the body must match
    int64_t m_checkEnd = 0;  // what was held when the body began
    RememberCheck m_remember;
    uint64_t m_received = 0;
    bool m_differs = false;
    bool m_overflow = false;
    bool m_writeFailed = false;
};

// The body of WANT, the manifest, kept in memory up to `limit` bytes and
// answered once it is whole.
class ManifestBody : public UploadBody {
public:
    using Answer = std::function<ExchangeReply(const std::string& manifest)>;
    ManifestBody(size_t limit, Answer answer) : m_limit(limit), m_answer(std::move(answer)) {}

    bool take(const char* data, size_t length) override {
        m_tooLong = m_tooLong || m_text.size() + length > m_limit;
        if (!m_tooLong) m_text.append(data, length);
        return !m_tooLong;
    }
    ExchangeReply finish(bool complete) override {
        if (m_tooLong) return reply("ERR03", "a manifest larger than the server takes");
        if (!complete) return reply("ERR03", "the manifest was cut off");
        return m_answer(m_text);
    }

private:
    size_t m_limit = 0;
    Answer m_answer;
    std::string m_text;
    bool m_tooLong = false;
};

uint64_t packageBytes(const PackageCheck& check) {
    return std::accumulate(check.entries.begin(), check.entries.end(), uint64_t{0},
                           [](uint64_t sum, const CheckedEntry& entry) { return sum + entry.size; });
}

// A public gallery's folder: the name itself, or with "-2", "-3", ... when another gallery has it.
std::string freePublicFolder(const fs::path& accountPages, const std::string& base) {
    std::error_code ec;
    std::string folder = base;
    for (int suffix = 2; fs::exists(accountPages / folder, ec) || fs::exists(accountPages / (folder + ".old"), ec);
         ++suffix) {
        folder = base + "-" + std::to_string(suffix);
    }
    return folder;
}

}  // namespace

UploadExchange::UploadExchange(const ServerConfig& config, AccountDirectory& accounts)
    : m_config(config),
      m_accounts(accounts),
      m_layout{config.dataFolder},
      m_store(std::make_unique<FolderContentStore>(m_layout.contents())) {}

fs::path UploadExchange::partFile(const Account& account, const UploadHeaders& headers) const {
    std::string name = nameDigest(headers.galleryName) + "-" + std::to_string(headers.fileSize.value_or(0));
    if (!headers.packageHash.empty()) name += "-" + headers.packageHash;
    return m_layout.uploads(account.name) / (name + ".part");
}

std::string UploadExchange::galleryAddress(const Account& account, const std::string& folder) const {
    return m_config.publicUrl + "/" + account.name + "/" + folder + "/";
}

std::mutex& UploadExchange::accountLock(const std::string& account, AccountStep step) {
    std::lock_guard lock(m_locksMutex);
    std::unique_ptr<std::mutex>& mutex = m_accountLocks[{account, step}];
    if (!mutex) mutex = std::make_unique<std::mutex>();
    return *mutex;
}

ExchangeStep UploadExchange::handle(const UploadHeaders& headers, const std::string& clientAddress) {
    if (!headers.accountReadable) return {reply("ERR01", "login failed from " + clientAddress + " for account ?")};
    const LoginResult login = m_accounts.authenticate(headers.email, headers.password, clientAddress);
    const std::string who = " from " + clientAddress + " for account " + loggable(login.email);
    switch (login.outcome) {
    case LoginOutcome::Busy:
        return {{"BUSY", "login refused" + who + ": every password check is taken", 503}};
    case LoginOutcome::HeldBack:
        return {reply("ERR01", "login held back" + who + " for " + std::to_string(login.wait.count()) +
                                   " s after repeated failures")};
    case LoginOutcome::Refused: return {reply("ERR01", "login failed" + who)};
    case LoginOutcome::Accepted: break;
    }
    const Account& account = *login.account;
    if (headers.command != "INIT" && headers.command != "PUT" && headers.command != "END" &&
        (headers.command != "WANT" || !m_config.offerContents)) {
        return {reply("ERR04", "unknown command")};
    }
    if (!headers.nameReadable) return {reply("ERR04", "unreadable gallery name")};
    if (!headers.hashReadable) return {reply("ERR04", "unreadable package hash")};
    if (headers.command == "INIT") return {init(account, headers)};
    if (headers.command == "PUT") return put(account, headers);
    if (headers.command == "WANT") return want(account, headers);
    return {end(account, headers)};
}

ExchangeReply UploadExchange::init(const Account& account, const UploadHeaders& headers) {
    if (!headers.fileSize || *headers.fileSize <= 0 ||
        static_cast<uint64_t>(*headers.fileSize) > m_config.maxPackageBytes) {
        return reply("ERR02", "package size missing or above the limit");
    }
    removeExpiredUploads();
    std::lock_guard lock(accountLock(account.name, AccountStep::Uploads));
    const fs::path part = partFile(account, headers);
    struct stat info {};
    if (::lstat(part.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        if (info.st_size == 0 || !headers.packageHash.empty()) {
            return reply(offerContents(info.st_size > 0 ? "OK" + std::to_string(info.st_size) : "OK", headers, m_config));
        }
        // Without a hash nothing says that what is held is of this package:
        // the client is asked to send the last bytes held again, and the
        // upload goes on only if they are the same.
        const int64_t from = std::max<int64_t>(0, info.st_size - kResumeCheckBytes);
        rememberResumeCheck(part, from);
        return reply(from > 0 ? "OK" + std::to_string(from) : "OK");
    }
    // Another size or hash means another package: what was held of an older
    // one is useless now. An unfinished contents package stays for a client
    // offered the exchange: it comes back to it after this INIT.
    const bool offers = offerContents({}, headers, m_config) != std::string();
    for (const PartInfo& older : partsIn(m_layout.uploads(account.name), nameDigest(headers.galleryName))) {
        std::error_code ec;
        if (offers && isContentsPackage(older.path)) continue;
        if (lockPart(older.path, O_RDONLY)) fs::remove(older.path, ec);
    }

    const std::string name = core::utf16ToUtf8(headers.galleryName);
    const auto galleries = readGalleries(m_layout, account.name);
    const bool replacesOne =
        std::any_of(galleries.begin(), galleries.end(), [&name](const GalleryRecord& r) { return r.name == name; });
    if (!replacesOne && static_cast<int>(galleries.size()) >= m_config.maxGalleriesPerAccount) {
        return reply("ERR02", account.name + " has the most galleries allowed");
    }
    auto uploads = partsIn(m_layout.uploads(account.name));
    // Only the account makes its uploads, and the newest is the one it wants:
    // at the limit, the longest untouched ones that no request is writing give way.
    if (static_cast<int>(uploads.size()) >= m_config.maxUploadsPerAccount) {
        std::vector<std::pair<fs::file_time_type, fs::path>> byAge;
        for (const PartInfo& upload : uploads) {
            std::error_code ec;
            byAge.emplace_back(fs::last_write_time(upload.path, ec), upload.path);
        }
        std::sort(byAge.begin(), byAge.end());
        for (const auto& aged : byAge) {
            if (static_cast<int>(uploads.size()) < m_config.maxUploadsPerAccount) break;
            const fs::path& path = aged.second;
            std::error_code ec;
            if (lockPart(path, O_RDONLY) && fs::remove(path, ec)) {
                std::erase_if(uploads, [&path](const PartInfo& upload) { return upload.path == path; });
            }
        }
    }
    if (static_cast<int>(uploads.size()) >= m_config.maxUploadsPerAccount) {
        return reply("ERR02", account.name + " has the most unfinished uploads allowed, all of them being written");
    }
    const uint64_t used = bytesBesides(account, name, headers.galleryName);
    if (used + static_cast<uint64_t>(*headers.fileSize) > m_config.maxAccountBytes) {
        return reply("ERR02", account.name + " would go above its byte limit");
    }
    std::error_code ec;
    fs::create_directories(m_layout.uploads(account.name), ec);
    UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return reply("ERR02", "cannot create " + part.string());
    return reply(offerContents("OK", headers, m_config));
}

ExchangeStep UploadExchange::put(const Account& account, const UploadHeaders& headers) {
    // PUT names no size: the part file that INIT started for this gallery (and hash) says it.
    std::optional<PartInfo> target;
    for (PartInfo& part : partsIn(m_layout.uploads(account.name), nameDigest(headers.galleryName))) {
        if (headers.packageHash.empty() || part.hash == headers.packageHash) target = std::move(part);
    }
    std::optional<LockedPart> locked = target ? lockPart(target->path, O_RDWR | O_APPEND) : std::nullopt;
    if (!locked) return {reply("ERR02", target ? "the upload is busy in another request" : "PUT without INIT")};
    const int64_t checkFrom = takeResumeCheck(target->path).value_or(locked->held);
    return {{},
            std::make_unique<PartWriter>(std::move(*locked), std::move(target->path), target->size, checkFrom,
                                         [this](const fs::path& part, int64_t from) { rememberResumeCheck(part, from); })};
}

ExchangeReply UploadExchange::end(const Account& account, const UploadHeaders& headers) {
    if (!headers.fileSize || *headers.fileSize <= 0) return reply("ERR03", "END without a package size");
    const fs::path part = partFile(account, headers);
    std::optional<LockedPart> locked = lockPart(part, O_RDONLY);
    if (!locked) {
        // An END repeated after a success finds its gallery published, when
        // the hash says that it is the same package.
        if (!headers.packageHash.empty()) {
            for (const GalleryRecord& record : readGalleries(m_layout, account.name)) {
                if (record.uploadKey == part.stem().string()) return reply("OK\r\n" + galleryAddress(account, record.folder));
            }
        }
        return reply("ERR03", "END before the package arrived");
    }
    if (locked->held != *headers.fileSize) {
        return reply("ERR03", "END with " + std::to_string(locked->held) + " of " +
                                  std::to_string(*headers.fileSize) + " bytes");
    }
    std::error_code ec;
    if (!headers.packageHash.empty() && fileSha256(locked->fd.get()) != headers.packageHash) {
        fs::remove(part, ec);  // a retry must start afresh, not resume what does not match
        return reply("ERR03", "the package's SHA-256 is not the one announced");
    }
    PackageLimits limits;
    limits.maxEntries = static_cast<size_t>(m_config.maxPackageEntries);
    if (headers.contentsPackage) {
        std::string problem;
        const auto contents = readContentsPackage(locked->fd.get(), static_cast<uint64_t>(locked->held), limits, problem);
        if (!contents) {
            fs::remove(part, ec);
            return reply("ERR03", problem);
        }
        return publish(account, headers, part, Upload{nullptr, &*contents});
    }
    const PackageCheck check = checkPackageFile(part, limits);
    if (!check.sound()) {
        fs::remove(part, ec);  // a retry must start afresh, not resume a bad package
        return reply("ERR03", "package refused: " + check.problem);
    }
    return publish(account, headers, part, Upload{&check, nullptr});
}

ExchangeReply UploadExchange::publish(const Account& account, const UploadHeaders& headers, const fs::path& part,
                                      const Upload& upload) {
    const PackageCheck check = upload.whole ? *upload.whole : plannedEntries(upload.contents->plan);
    GalleryRecord record;
    const std::string alias = core::utf16ToUtf8(core::cp1252ToUtf16(headers.alias));
    record.name = core::utf16ToUtf8(headers.galleryName);
    const std::string base = safeFolderName(alias.empty() ? record.name : alias);
    record.identity = alias.empty() ? "name:" + record.name : "alias:" + base;
    record.uploadKey = part.stem().string();
    record.privateGallery = headers.privateGallery;
    record.picture = firstPicture(check);
    record.bytes = packageBytes(check);
    record.entries = check.entries.size();

    std::lock_guard lock(accountLock(account.name, AccountStep::Publishing));
    const auto published = readGalleries(m_layout, account.name);
    const auto existing = std::find_if(published.begin(), published.end(), [&](const GalleryRecord& r) {
        return r.identity == record.identity || (r.identity.empty() && r.folder == base);
    });
    const bool replaces = existing != published.end();
    if (!replaces && static_cast<int>(published.size()) >= m_config.maxGalleriesPerAccount) {
        return reply("ERR02", account.name + " has the most galleries allowed");
    }
    const auto removeUnused = [&] {
        removeUnusedContents(*m_store, m_layout, account.name,
                             std::chrono::duration_cast<std::chrono::seconds>(m_config.uploadExpiry));
    };
    ExchangeReply refusal;
    const std::optional<GalleryPlan> plan = storeUpload(account, part, upload, refusal);
    if (!plan) {
        removeUnused();
        return refusal;
    }
    if (!withinAccountLimits(account, record, *plan, published, replaces ? existing->folder : std::string(), part)) {
        removeUnused();
        return reply("ERR02", account.name + " would go above its limit of bytes or entries");
    }
    // A gallery keeps its folder while it keeps its privacy; a private one
    // gets an unguessable folder, and the other one is taken down below.
    const fs::path pages = m_layout.accountPages(account.name);
    if (replaces && existing->privateGallery == record.privateGallery) {
        record.folder = existing->folder;
    } else {
        record.folder = record.privateGallery ? privateFolderName(base) : freePublicFolder(pages, base);
    }
    std::string error;
    const GalleryFill fill = [&](const fs::path& staged, std::string& fillError) {
        if (!assembleGallery(*m_store, account.name, *plan, staged, fillError)) return false;
        if (writeGalleryManifest(m_layout, account.name, record.folder, plan->manifest)) return true;
        fillError = "cannot write the manifest of " + account.name + "/" + record.folder;
        return false;
    };
    const PublishResult result = publishGallery(m_layout, account.name, record, fill, error);
    if (result == PublishResult::CannotWrite) {
        removeUnused();
        return reply("ERR02", error);
    }
    removeUploadsOf(account, headers.galleryName, part);
    unpinContents(m_layout, account.name, nameDigest(headers.galleryName), core::formatManifest(plan->manifest));
    const bool takenDown = !replaces || existing->folder == record.folder ||
                           takeDown(account, existing->folder, result == PublishResult::Published);
    // After the swap: what the replaced version alone had goes now.
    removeUnused();
    if (!takenDown) return reply("ERR07", "cannot write the gallery index of " + account.name);
    if (result == PublishResult::IndexFailed || !writeSiteIndex()) {
        return reply("ERR07", error.empty() ? "cannot write the site index" : error);
    }
    // Only clients that sent the hash read the address line; older ones expect exactly "OK".
    const std::string address = galleryAddress(account, record.folder);
    return reply(headers.packageHash.empty() ? "OK" : "OK\r\n" + address, "published " + address);
}

bool UploadExchange::withinAccountLimits(const Account& account, const GalleryRecord& record, const GalleryPlan& plan,
                                         const std::vector<GalleryRecord>& published, const std::string& replaced,
                                         const fs::path& part) const {
    // A content several galleries hold counts once; the replaced gallery's go when this one takes its place.
    uint64_t bytes = galleryBytes(m_layout, account.name, published, replaced, &plan.manifest);
    uint64_t entries = record.entries;
    for (const GalleryRecord& other : published) {
        if (other.folder != replaced) entries += other.entries;
    }
    for (const PartInfo& upload : partsIn(m_layout.uploads(account.name))) {
        if (upload.path != part) bytes += static_cast<uint64_t>(upload.size);
    }
    return bytes <= m_config.maxAccountBytes && entries <= m_config.maxAccountEntries;
}

void UploadExchange::removeUploadsOf(const Account& account, const std::u16string& galleryName, const fs::path& part) {
    std::error_code ec;
    fs::remove(part, ec);
    // Older unfinished uploads of this gallery are of no use now (one that was
    // busy when INIT started this upload would otherwise wait for its expiry).
    for (const PartInfo& older : partsIn(m_layout.uploads(account.name), nameDigest(galleryName))) {
        if (lockPart(older.path, O_RDONLY)) fs::remove(older.path, ec);
    }
}

bool UploadExchange::takeDown(const Account& account, const std::string& folder, bool rewriteIndex) {
    std::error_code ec;
    const fs::path aside = m_layout.staging() / (account.name + "-" + folder + "-replaced");
    fs::create_directories(m_layout.staging(), ec);
    fs::rename(m_layout.accountPages(account.name) / folder, aside, ec);
    fs::remove_all(aside, ec);
    fs::remove(m_layout.galleryInfo(account.name) / (folder + ".info"), ec);
    removeGalleryManifest(m_layout, account.name, folder);
    return !rewriteIndex || writeAccountIndex(m_layout, account.name);
}

bool UploadExchange::writeSiteIndex() {
    std::vector<std::string> names;
    for (const Account& account : m_accounts.accounts()) names.push_back(account.name);
    return server::writeSiteIndex(m_layout, names);
}

void UploadExchange::writeAccountIndexes() {
    for (const Account& account : m_accounts.accounts()) {
        std::error_code ec;
        if (fs::exists(m_layout.accountPages(account.name), ec)) writeAccountIndex(m_layout, account.name);
    }
}

void UploadExchange::rememberResumeCheck(const fs::path& part, int64_t from) {
    std::lock_guard lock(m_resumeMutex);
    if (m_resumeChecks.size() >= kMostResumeChecks) m_resumeChecks.clear();
    m_resumeChecks[part] = from;
}

std::optional<int64_t> UploadExchange::takeResumeCheck(const fs::path& part) {
    std::lock_guard lock(m_resumeMutex);
    const auto found = m_resumeChecks.find(part);
    if (found == m_resumeChecks.end()) return std::nullopt;
    const int64_t from = found->second;
    m_resumeChecks.erase(found);
    return from;
}

void UploadExchange::removeExpiredUploads() {
    {
        std::lock_guard lock(m_sweepMutex);
        const auto now = std::chrono::steady_clock::now();
        if (m_lastSweep != std::chrono::steady_clock::time_point{} && now - m_lastSweep < kSweepInterval) return;
        m_lastSweep = now;
    }
    const auto oldest = fs::file_time_type::clock::now() - m_config.uploadExpiry;
    std::error_code ec;
    for (fs::directory_iterator account(m_layout.root / "uploads", ec); !ec && account != fs::directory_iterator();
         account.increment(ec)) {
        for (const PartInfo& part : partsIn(account->path())) {
            std::error_code step;
            if (fs::last_write_time(part.path, step) < oldest && !step && lockPart(part.path, O_RDONLY)) {
                fs::remove(part.path, step);
            }
        }
    }
}

ExchangeStep UploadExchange::want(const Account& account, const UploadHeaders& headers) {
    // A manifest line is at most a name, a hash and a size.
    const size_t limit = static_cast<size_t>(m_config.maxPackageEntries) * (PackageLimits{}.maxNameBytes + 90) + 64;
    return {{}, std::make_unique<ManifestBody>(limit, [this, account, headers](const std::string& text) {
                return wantAnswer(account, headers, text);
            })};
}

ExchangeReply UploadExchange::wantAnswer(const Account& account, const UploadHeaders& headers, const std::string& text) {
    core::ManifestLimits manifestLimits;
    manifestLimits.maxEntries = static_cast<size_t>(m_config.maxPackageEntries);
    core::ManifestParse parsed = core::parseManifest(text, manifestLimits);
    std::string problem = parsed.problem;
    const std::optional<GalleryPlan> plan =
        parsed.manifest ? planOfManifest(std::move(*parsed.manifest), PackageLimits{}, problem) : std::nullopt;
    if (!plan) return reply("ERR03", "manifest refused: " + problem);
    // Pinned and looked up under the publishing lock, so that no removal of
    // unused contents falls between the answer and the pin.
    std::lock_guard lock(accountLock(account.name, AccountStep::Publishing));
    std::error_code ec;
    fs::create_directories(m_layout.uploads(account.name), ec);
    if (!pinContents(m_layout, account.name, nameDigest(headers.galleryName), text)) {
        return reply("ERR02", "cannot keep the manifest of " + account.name);
    }
    const std::vector<ContentKey> missing = missingContents(*m_store, account.name, *plan);
    std::string answer = "WANT " + std::to_string(missing.size()) + "\r\n";
    for (const ContentKey& key : missing) answer += key.sha256 + " " + std::to_string(key.size) + "\r\n";
    return reply(std::move(answer));
}

std::optional<GalleryPlan> UploadExchange::storeUpload(const Account& account, const fs::path& part,
                                                       const Upload& upload, ExchangeReply& refusal) {
    UniqueFd fd(::open(part.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) {
        refusal = reply("ERR03", "the package cannot be read");
        return std::nullopt;
    }
    std::error_code ec;
    std::string problem;
    if (upload.whole) {
        auto plan = storeWholePackage(*m_store, account.name, fd.get(), *upload.whole, problem);
        if (!plan) refusal = reply("ERR02", problem);
        return plan;
    }
    // Contents that do not match, or a manifest naming contents neither sent
    // nor held: the upload is of no use, and the client sends the whole package.
    const GalleryPlan& plan = upload.contents->plan;
    if (!storeContents(*m_store, account.name, fd.get(), *upload.contents, problem)) {
        fs::remove(part, ec);
        refusal = reply("ERR03", problem);
        return std::nullopt;
    }
    const std::vector<ContentKey> missing = missingContents(*m_store, account.name, plan);
    if (!missing.empty()) {
        fs::remove(part, ec);
        refusal = reply("ERR03", "the manifest names " + std::to_string(missing.size()) +
                                     " contents neither sent nor held, first " + missing.front().sha256);
        return std::nullopt;
    }
    return plan;
}

uint64_t UploadExchange::bytesBesides(const Account& account, const std::string& name,
                                      const std::u16string& galleryName) const {
    const auto galleries = readGalleries(m_layout, account.name);
    std::string replaced;
    for (const GalleryRecord& gallery : galleries) {
        if (gallery.name == name) replaced = gallery.folder;
    }
    uint64_t used = galleryBytes(m_layout, account.name, galleries, replaced, nullptr);
    // The gallery's own unfinished uploads give way to the one starting.
    const std::string digest = nameDigest(galleryName);
    for (const PartInfo& upload : partsIn(m_layout.uploads(account.name))) {
        if (!upload.path.filename().string().starts_with(digest + "-")) used += static_cast<uint64_t>(upload.size);
    }
    return used;
}

}  // namespace server
