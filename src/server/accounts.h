#pragma once
// Accounts of the gallery server: e-mail, the public name under which the
// account's galleries are served, and an Argon2id hash of the password with
// its own salt (libsodium's string form). The accounts file holds one account
// per line, the three fields separated by tabs; no password is ever stored.
#include <filesystem>
#include <mutex>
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
// A public name made from the e-mail's local part, unique among `accounts`.
std::string accountNameFor(std::string_view email, const std::vector<Account>& accounts);

// The accounts in the file; an empty list when the file does not exist yet,
// nothing (with `error`) when it cannot be read or a line is damaged.
std::optional<std::vector<Account>> readAccounts(const std::filesystem::path& file, std::string& error);
// Replaces the file atomically, readable by its owner only.
bool writeAccounts(const std::filesystem::path& file, const std::vector<Account>& accounts, std::string& error);

// The server's view of the accounts file: re-read when the file changes (the
// add-user and remove-user commands edit it while the server runs), and a
// check of e-mail and password that any thread may call.
class AccountRegistry {
public:
    explicit AccountRegistry(std::filesystem::path file);

    // The account when e-mail and password match; the bytes are Windows-1252
    // as the client sends them.
    std::optional<Account> authenticate(std::string_view email, std::string_view password);
    std::vector<Account> accounts();

private:
    void reloadIfChanged();  // with m_mutex held

    const std::filesystem::path m_file;
    std::mutex m_mutex;
    std::vector<Account> m_accounts;
    std::string m_fileStamp;
    // Keyed digests of e-mail and password pairs that passed Argon2id since
    // the file was last read, so that each request of an upload does not pay
    // for (and hold the memory of) a full hash again.
    std::set<std::string> m_verified;
    std::string m_cacheKey;
    // Argon2id takes 64 MiB per check: at most two run at once.
    std::counting_semaphore<2> m_hashing{2};
};

}  // namespace server
