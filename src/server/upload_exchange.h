#pragma once
// The server's side of the publishing exchange. Every request names the
// account (checked first), the command and the gallery:
//   INIT  "DONE" when this gallery was published from a package of this
//         size already; "OK" + bytes held when part of it arrived before;
//         "OK" when it starts afresh.
//   PUT   the body is appended to what is held, flushed to disk before the
//         answer, so an upload resumes after a cut or a server restart.
//   END   the complete package is checked, unpacked and published: "OK".
// Errors: "ERR01" wrong account, "ERR02" the target cannot be opened (or
// is not accepted), "ERR03" the package is not complete or not sound,
// "ERR04" unknown command, "ERR07" the gallery index cannot be written.
// Any thread may call handle(); uploads of one gallery are kept apart by
// file locks, publishing runs one gallery at a time.
#include "server/accounts.h"
#include "server/gallery_site.h"
#include "server/server_config.h"
#include "server/upload_headers.h"

#include <functional>
#include <mutex>
#include <string>

namespace server {

// Feeds the request body to `receive` piece by piece; false when the body
// could not be read to its end (the connection was cut).
using BodyReceiver = std::function<bool(const char* data, size_t length)>;
using BodyReader = std::function<bool(const BodyReceiver& receive)>;

struct ExchangeReply {
    std::string text;      // the status word the client reads
    std::string logNote;   // what went wrong, for the server's log (never a secret)
};

class UploadExchange {
public:
    UploadExchange(const ServerConfig& config, AccountRegistry& accounts);

    // `readBody` is used by PUT only; other commands leave the body unread.
    ExchangeReply handle(const UploadHeaders& headers, const BodyReader& readBody);

    // Rewrites the site index from the accounts file.
    bool writeSiteIndex();

private:
    ExchangeReply init(const Account& account, const UploadHeaders& headers);
    ExchangeReply put(const Account& account, const UploadHeaders& headers, const BodyReader& readBody);
    ExchangeReply end(const Account& account, const UploadHeaders& headers);
    // The file that collects the package of one gallery name and size.
    std::filesystem::path partFile(const Account& account, const std::u16string& galleryName, int64_t size) const;

    const ServerConfig& m_config;
    AccountRegistry& m_accounts;
    DataLayout m_layout;
    std::mutex m_publishing;
};

}  // namespace server
