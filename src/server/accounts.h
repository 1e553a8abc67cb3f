#pragma once
// Accounts of the gallery server: e-mail, the public name under which the
// account's galleries are served, and an Argon2id hash of the password with
// its own salt (libsodium's string form). The accounts file holds one account
// per line, the three fields separated by tabs; no password is ever stored.
#include "server/login_throttle.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <functional>
#include <optional>
#include <semaphore>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace server {

struct Account {
    std::string email;         // UTF-8, ASCII letters in lower case
    std::string name;          // folder and URL name of the account's galleries
    std::string passwordHash;  // "$argon2id$..."
};

// Must run once before hashing (initialises libsodium); false when it cannot.
bool initialiseCrypto();

// The password's Argon2id hash with a fresh salt; nothing when out of memory.
std::optional<std::string> hashPassword(std::string_view password);
bool verifyPassword(const std::string& hash, std::string_view password);

// An e-mail as compared: trimmed, ASCII letters in lower case.
std::string normaliseEmail(std::string_view email);
// Why an e-mail cannot be an account's, or empty when it can.
std::string emailProblem(std::string_view email);
// Why a public name cannot be used, or empty when it can.
std::string accountNameProblem(std::string_view name);
// A public name made from the e-mail's local part, one that `taken` does not refuse.
std::string accountNameFor(std::string_view email, const std::function<bool(const std::string&)>& taken);

// The accounts in the file; an empty list when the file does not exist yet,
// nothing (with `error`) when it cannot be read or a line is damaged.
std::optional<std::vector<Account>> readAccounts(const std::filesystem::path& file, std::string& error);
// Replaces the file atomically, readable by its owner only.
bool writeAccounts(const std::filesystem::path& file, const std::vector<Account>& accounts, std::string& error);

struct LoginPolicy {
    int freeFailures = 5;                   // per account at an address; four times as many per address
    std::chrono::seconds lockout{900};
    int checkQueue = 8;                     // password checks that may wait for a free slot
    std::filesystem::path trustFile;        // where trusted places are kept; empty: in memory only
};

enum class LoginOutcome {
    Accepted,
    Refused,   // unknown e-mail or wrong password
    HeldBack,  // too many failures lately: not checked at all
    Busy,      // every password check slot and queue place is taken
};

struct LoginResult {
    LoginOutcome outcome = LoginOutcome::Refused;
    std::optional<Account> account;  // Accepted only
    std::string email;               // the e-mail as compared, UTF-8, for the log
    std::chrono::seconds wait{0};    // HeldBack: how long until the next try is checked
};

// What the upload exchange needs of the accounts, wherever they are kept
// (a file now, a database later). Any thread may call.
class AccountDirectory {
public:
    virtual ~AccountDirectory() = default;
    // Checks e-mail and password (Windows-1252 bytes, as the client sends
    // them) for a request from `clientAddress`.
    virtual LoginResult authenticate(std::string_view email, std::string_view password,
                                     const std::string& clientAddress) = 0;
    virtual std::vector<Account> accounts() = 0;
};

// The server's view of the accounts file: re-read when the file changes (the
// add-user and remove-user commands edit it while the server runs), and a
// check of e-mail and password that any thread may call.
class AccountRegistry : public AccountDirectory {
public:
    AccountRegistry(std::filesystem::path file, LoginPolicy policy);

    // Makes the stand-in hash that unknown e-mails are checked against, so
    // that they take as long as a wrong password; false when out of memory.
    bool prepare();
    LoginResult authenticate(std::string_view email, std::string_view password,
                             const std::string& clientAddress) override;
    std::vector<Account> accounts() override;

private:
    void reloadIfChanged();  // with m_mutex held
    // Argon2id in one of the two slots, or nothing when the queue is full.
    std::optional<bool> verifyInSlot(const std::string& hash, std::string_view password);

    const std::filesystem::path m_file;
    const LoginPolicy m_policy;
    std::mutex m_mutex;
    std::vector<Account> m_accounts;
    std::string m_fileStamp;
    // Keyed digests of e-mail and password pairs that passed Argon2id since
    // the file was last read, so that each request of an upload does not pay
    // for (and hold the memory of) a full hash again.
    std::set<std::string> m_verified;
    std::string m_cacheKey;
    std::string m_standInHash;
    // Argon2id takes 64 MiB per check: at most two run at once, and only a
    // few more may wait; beyond that a login is refused as busy at once.
    std::counting_semaphore<2> m_hashing{2};
    std::atomic<int> m_checksWaiting{0};
    LoginThrottle m_throttle;
};

}  // namespace server
