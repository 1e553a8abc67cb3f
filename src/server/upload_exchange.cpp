#include "server/upload_exchange.h"

#include "app/little_endian.h"
#include "app/text.h"
#include "app/unique_fd.h"
#include "app/write_all.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace server {

namespace {

namespace fs = std::filesystem;
using core::UniqueFd;
using core::writeAll;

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

// The size a part file was started for, from its name "<digest>-<size>.part".
std::optional<int64_t> partSize(const fs::path& part, const std::string& digest) {
    const std::string stem = part.stem().string();
    if (part.extension() != ".part" || !stem.starts_with(digest + "-")) return std::nullopt;
    const std::string size = stem.substr(digest.size() + 1);
    if (size.empty() || size.size() > 12 || size.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stoll(size);
}

}  // namespace

UploadExchange::UploadExchange(const ServerConfig& config, AccountRegistry& accounts)
    : m_config(config), m_accounts(accounts), m_layout{config.dataFolder} {}

fs::path UploadExchange::partFile(const Account& account, const std::u16string& galleryName, int64_t size) const {
    return m_layout.uploads(account.name) / (nameDigest(galleryName) + "-" + std::to_string(size) + ".part");
}

ExchangeReply UploadExchange::handle(const UploadHeaders& headers, const BodyReader& readBody) {
    if (!headers.accountReadable) return reply("ERR01", "unreadable account headers");
    const std::optional<Account> account = m_accounts.authenticate(headers.email, headers.password);
    if (!account) return reply("ERR01", "unknown account or wrong password");
    if (headers.command != "INIT" && headers.command != "PUT" && headers.command != "END") {
        return reply("ERR04", "unknown command");
    }
    if (!headers.nameReadable) return reply("ERR04", "unreadable gallery name");
    if (headers.command == "INIT") return init(*account, headers);
    if (headers.command == "PUT") return put(*account, headers, readBody);
    return end(*account, headers);
}

ExchangeReply UploadExchange::init(const Account& account, const UploadHeaders& headers) {
    if (!headers.fileSize || *headers.fileSize <= 0 ||
        static_cast<uint64_t>(*headers.fileSize) > m_config.maxPackageBytes) {
        return reply("ERR02", "package size missing or above the limit");
    }
    const fs::path part = partFile(account, headers.galleryName, *headers.fileSize);
    const std::string uploadKey = part.stem().string();
    std::error_code ec;
    if (!fs::exists(part, ec)) {
        for (const GalleryRecord& record : readGalleries(m_layout, account.name)) {
            if (record.uploadKey == uploadKey) return reply("DONE");
        }
    }
    // A new size means a new package: what was held of an older one is useless now.
    const std::string digest = nameDigest(headers.galleryName);
    for (fs::directory_iterator it(m_layout.uploads(account.name), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (it->path() != part && partSize(it->path(), digest) && lockPart(it->path(), O_RDONLY)) {
            fs::remove(it->path(), ec);
        }
    }
    fs::create_directories(m_layout.uploads(account.name), ec);
    UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) return reply("ERR02", "cannot create " + part.string());
    return reply(info.st_size > 0 ? "OK" + std::to_string(info.st_size) : "OK");
}

ExchangeReply UploadExchange::put(const Account& account, const UploadHeaders& headers, const BodyReader& readBody) {
    // PUT names no size: the part file that INIT started for this gallery says it.
    const std::string digest = nameDigest(headers.galleryName);
    std::optional<int64_t> size;
    fs::path part;
    std::error_code ec;
    for (fs::directory_iterator it(m_layout.uploads(account.name), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (auto found = partSize(it->path(), digest)) {
            size = found;
            part = it->path();
        }
    }
    const auto discardBody = [&readBody] { readBody([](const char*, size_t) { return true; }); };
    std::optional<LockedPart> locked = size ? lockPart(part, O_WRONLY | O_APPEND) : std::nullopt;
    if (!locked) {
        discardBody();
        return reply("ERR02", size ? "the upload is busy in another request" : "PUT without INIT");
    }
    bool overflow = false;
    bool writeFailed = false;
    int64_t held = locked->held;
    const bool complete = readBody([&](const char* data, size_t length) {
        const auto room = static_cast<size_t>(std::max<int64_t>(0, *size - held));
        const size_t keep = std::min(room, length);
        overflow = overflow || keep < length;
        if (keep > 0 && !writeFailed) {
            writeFailed = !writeAll(locked->fd.get(), data, keep);
            if (!writeFailed) held += static_cast<int64_t>(keep);
        }
        return !writeFailed;
    });
    // What arrived is on disk before the answer, also when the body was cut short.
    if (::fdatasync(locked->fd.get()) != 0) writeFailed = true;
    if (writeFailed) return reply("ERR02", "cannot write " + part.string());
    if (overflow) return reply("ERR03", "more bytes than the package size");
    return reply("OK", complete ? std::string() : "body cut off after " + std::to_string(held) + " bytes");
}

ExchangeReply UploadExchange::end(const Account& account, const UploadHeaders& headers) {
    if (!headers.fileSize || *headers.fileSize <= 0) return reply("ERR03", "END without a package size");
    const fs::path part = partFile(account, headers.galleryName, *headers.fileSize);
    std::optional<LockedPart> locked = lockPart(part, O_RDONLY);
    if (!locked) {
        // An END repeated after a success finds its gallery published.
        for (const GalleryRecord& record : readGalleries(m_layout, account.name)) {
            if (record.uploadKey == part.stem().string()) return reply("OK");
        }
        return reply("ERR03", "END before the package arrived");
    }
    if (locked->held != *headers.fileSize) {
        return reply("ERR03", "END with " + std::to_string(locked->held) + " of " +
                                  std::to_string(*headers.fileSize) + " bytes");
    }
    std::error_code ec;
    const PackageCheck check = checkPackageFile(part);
    if (!check.sound()) {
        fs::remove(part, ec);  // a retry must start afresh, not resume a bad package
        return reply("ERR03", "package refused: " + check.problem);
    }

    GalleryRecord record;
    const std::string alias = core::utf16ToUtf8(core::cp1252ToUtf16(headers.alias));
    record.name = core::utf16ToUtf8(headers.galleryName);
    record.folder = safeFolderName(alias.empty() ? record.name : alias);
    record.uploadKey = part.stem().string();
    record.privateGallery = headers.privateGallery;
    record.picture = firstPicture(check);

    std::lock_guard lock(m_publishing);
    const auto published = readGalleries(m_layout, account.name);
    const bool replaces = std::any_of(published.begin(), published.end(),
                                      [&record](const GalleryRecord& r) { return r.folder == record.folder; });
    if (!replaces && static_cast<int>(published.size()) >= m_config.maxGalleriesPerAccount) {
        return reply("ERR02", "the account has the most galleries allowed");
    }
    std::string error;
    const PublishResult result = publishGallery(m_layout, account.name, record, part, check, error);
    if (result == PublishResult::CannotWrite) return reply("ERR02", error);
    fs::remove(part, ec);
    if (result == PublishResult::IndexFailed || !writeSiteIndex()) {
        return reply("ERR07", error.empty() ? "cannot write the site index" : error);
    }
    return reply("OK", "published " + account.name + "/" + record.folder);
}

bool UploadExchange::writeSiteIndex() {
    std::vector<std::string> names;
    for (const Account& account : m_accounts.accounts()) names.push_back(account.name);
    return server::writeSiteIndex(m_layout, names);
}

}  // namespace server
