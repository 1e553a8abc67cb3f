#include "server/accounts.h"

#include "app/text.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace server {

namespace {

namespace fs = std::filesystem;

// At this size the cache of verified digests is emptied whole, not trimmed.
constexpr size_t kMaxVerifiedCache = 10000;
// Password checks for one account from one address within the lockout, at most.
constexpr int kMostChecksPerPlace = 10;

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A file written elsewhere and renamed in changes the inode even when size and time match; a
// missing file stamps as "missing", unlike any real stamp.
std::string fileStamp(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return "missing";
    std::ostringstream stamp;
    stamp << info.st_ino << ':' << info.st_size << ':' << info.st_mtim.tv_sec << '.' << info.st_mtim.tv_nsec;
    return stamp.str();
}

}  // namespace

// sodium_init gives 1 when already started, so a second call also succeeds.
bool initialiseCrypto() { return sodium_init() >= 0; }

std::optional<std::string> hashPassword(std::string_view password) {
    // The encoded hash holds its own parameters and salt, so verifyPassword needs no settings.
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return std::nullopt;
    }
    return std::string(hash);
}

bool verifyPassword(const std::string& hash, std::string_view password) {
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string normaliseEmail(std::string_view email) {
    const size_t first = email.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    std::string out(email.substr(first, email.find_last_not_of(" \t") - first + 1));
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string emailProblem(std::string_view email) {
    if (email.empty()) return "the e-mail is empty";
    if (email.size() > 254) return "the e-mail is longer than 254 bytes";
    if (std::any_of(email.begin(), email.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
        return "the e-mail holds a control character";
    }
    const size_t at = email.find('@');
    // At least one byte each side of the first "@": "@x", "x@" and "x" are refused; further "@"s
    // are not looked at.
    if (at == 0 || at == std::string_view::npos || at + 1 == email.size()) return "the e-mail has no user@host form";
    // The client sends e-mails in Windows-1252: one that it cannot hold could never sign in.
    if (core::utf16ToUtf8(core::cp1252ToUtf16(core::utf16ToCp1252(core::utf8ToUtf16(email)))) != email) {
        return "the e-mail holds characters that the publishing client cannot send";
    }
    return {};
}

std::string accountNameProblem(std::string_view name) {
    if (name.empty() || name.size() > 64) return "a name takes 1 to 64 characters";
    if (!std::all_of(name.begin(), name.end(), isNameCharacter)) {
        return "a name takes only a-z, 0-9, \"-\" and \"_\"";
    }
    if (name == "upload") return "\"upload\" is the upload address";
    return {};
}

std::string accountNameFor(std::string_view email, const std::function<bool(const std::string&)>& taken) {
    std::string base;
    // Only the part before the first "@" is used (all of it if there is none); each run of other
    // characters becomes one "-", and a leading run adds none: "John.Smith+x" gives
    // "john-smith-x".
    for (char c : email.substr(0, email.find('@'))) {
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (isNameCharacter(lower)) {
            base += lower;
        } else if (!base.empty() && base.back() != '-') {
            base += '-';
        }
    }
    while (!base.empty() && base.back() == '-') base.pop_back();
    // 56 characters leave room for a suffix of up to "-9999999" within the 64 that
    // accountNameProblem allows.
    if (base.size() > 56) base.resize(56);
    if (base.empty() || base == "upload") base = "user";
    std::string name = base;
    // Numbering starts at 2, so a second "john" becomes "john-2".
    for (int suffix = 2; taken(name); ++suffix) name = base + "-" + std::to_string(suffix);
    return name;
}

std::optional<std::vector<Account>> readAccounts(const fs::path& file, std::string& error) {
    std::vector<Account> accounts;
    std::ifstream in(file);
    if (!in) {
        std::error_code ec;
        // A file that does not exist is an empty list, so the first add-user needs none; one that
        // exists but cannot be opened is an error.
        if (!fs::exists(file, ec) && !ec) return accounts;
        error = file.string() + ": cannot be read";
        return std::nullopt;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty()) continue;
        const size_t first = line.find('\t');
        const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos) {
            error = file.string() + ":" + std::to_string(number) + ": expected e-mail, name and hash";
            return std::nullopt;
        }
        // The hash is everything after the second tab; line numbers in errors count blank lines
        // too.
        accounts.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)});
    }
    return accounts;
}

bool writeAccounts(const fs::path& file, const std::vector<Account>& accounts, std::string& error) {
    std::error_code ec;
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    const fs::path temporary = file.string() + ".new";
    {
        // Mask 077 makes the new file readable by its owner only, since it holds password hashes;
        // the old mask is restored right after opening.
        const mode_t oldMask = ::umask(077);
        std::ofstream out(temporary, std::ios::trunc);
        ::umask(oldMask);
        for (const Account& account : accounts) {
            out << account.email << '\t' << account.name << '\t' << account.passwordHash << '\n';
        }
        // Flushed before the check, so a write error shows up in the stream state.
        out.flush();
        if (!out) {
            error = temporary.string() + ": cannot be written";
            fs::remove(temporary, ec);
            return false;
        }
    }
    // The rename swaps the whole file in one step, so no reader sees half a list.
    fs::rename(temporary, file, ec);
    if (ec) {
        error = file.string() + ": " + ec.message();
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

AccountRegistry::AccountRegistry(fs::path file, LoginPolicy policy)
    : m_file(std::move(file)), m_policy(policy), m_throttle(policy.lockout, policy.trustFile) {
    // A random key per process: the cached digests cannot be matched or computed without it.
    m_cacheKey.resize(crypto_generichash_KEYBYTES);
    randombytes_buf(m_cacheKey.data(), m_cacheKey.size());
}

bool AccountRegistry::prepare() {
    // 32 random bytes that nobody knows, hashed with the same settings as real passwords, so a
    // check against it costs the same and never knows the password.
    std::string random(32, '\0');
    randombytes_buf(random.data(), random.size());
    std::optional<std::string> hash = hashPassword(random);
    if (!hash) return false;
    std::lock_guard lock(m_mutex);
    m_standInHash = std::move(*hash);
    return true;
}

void AccountRegistry::reloadIfChanged() {
    // Callers hold m_mutex; a failed read keeps the old accounts and stamp, so the next call tries
    // again.
    const std::string stamp = fileStamp(m_file);
    if (stamp == m_fileStamp) return;
    std::string error;
    if (auto read = readAccounts(m_file, error)) {
        m_accounts = std::move(*read);
        m_fileStamp = stamp;
        m_verified.clear();  // a changed password must be checked afresh
    }
}

std::vector<Account> AccountRegistry::accounts() {
    std::lock_guard lock(m_mutex);
    reloadIfChanged();
    return m_accounts;
}

std::optional<bool> AccountRegistry::verifyInSlot(const std::string& hash, std::string_view password) {
    // The counter admits the two running checks and the queue behind them.
    if (m_checksWaiting.fetch_add(1) >= 2 + m_policy.checkQueue) {
        m_checksWaiting.fetch_sub(1);
        return std::nullopt;
    }
    // The semaphore limits how many checks hash at once; the others wait here, still counted.
    m_hashing.acquire();
    const bool matches = verifyPassword(hash, password);
    m_hashing.release();
    m_checksWaiting.fetch_sub(1);
    return matches;
}

LoginResult AccountRegistry::authenticate(std::string_view email, std::string_view password,
                                          const std::string& clientAddress) {
    LoginResult result;
    // The client's Windows-1252 e-mail becomes UTF-8 and is normalised like stored e-mails.
    result.email = normaliseEmail(core::utf16ToUtf8(core::cp1252ToUtf16(email)));
    const std::string place = "account " + result.email + " at " + clientAddress;
    const std::string addressKey = "address " + clientAddress;
    const auto now = LoginThrottle::Clock::now();
    // Each address has its own count for an account, so guesses from
    // elsewhere never hold back the owner; where the owner signed in before,
    // guesses at other accounts from the same address (a shared NAT) do not either.
    const LoginThrottle::KeyRule placeRule{place, m_policy.freeFailures, kMostChecksPerPlace};
    // A trusted place skips its address's wait but is still counted there.
    const LoginThrottle::KeyRule addressRule{addressKey, m_throttle.trusted(place) ? INT32_MAX : m_policy.freeFailures * 4, 0};
    // Asked before any password work, so a held-back try costs no hashing.
    result.wait = m_throttle.waitFor({placeRule, addressRule}, now);
    if (result.wait.count() > 0) {
        result.outcome = LoginOutcome::HeldBack;
        return result;
    }

    std::optional<Account> account;
    std::string hash;
    {
        std::lock_guard lock(m_mutex);
        reloadIfChanged();
        for (const Account& candidate : m_accounts) {
            // If the file repeats an e-mail, the last account with it wins.
            if (candidate.email == result.email) account = candidate;
        }
        hash = account ? account->passwordHash : m_standInHash;
    }
    std::string digest(crypto_generichash_BYTES, '\0');
    // The digest keys stored hash and password with the process key: a changed hash never finds an
    // old entry, and the password itself is never kept.
    std::string pair = hash + '\n' + std::string(password);
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                       reinterpret_cast<const unsigned char*>(pair.data()), pair.size(),
                       reinterpret_cast<const unsigned char*>(m_cacheKey.data()), m_cacheKey.size());
    sodium_memzero(pair.data(), pair.size());
    bool matches = false;
    {
        std::lock_guard lock(m_mutex);
        matches = account && m_verified.contains(digest);
    }
    if (!matches) {
        // The try counts before its check waits for a slot, and is taken back
        // if it passes: a burst cannot queue checks past the limit. A try
        // refused as busy counts against its address like a failure.
        result.wait = m_throttle.enter({placeRule, addressRule}, LoginThrottle::Clock::now());
        if (result.wait.count() > 0) {  // tries at the same moment took the last free ones
            result.outcome = LoginOutcome::HeldBack;
            return result;
        }
        // An unknown e-mail is checked against the stand-in hash, so that it
        // takes as long as a wrong password for a known one.
        const std::optional<bool> checked = verifyInSlot(hash, password);
        if (!checked) {
            // Takes back the try that enter counted for this account.
            m_throttle.refund(place);
            result.outcome = LoginOutcome::Busy;
            return result;
        }
        matches = account && *checked;
        if (!matches) {
            m_throttle.failedNow({place, addressKey}, LoginThrottle::Clock::now());
            result.outcome = LoginOutcome::Refused;
            return result;
        }
        // The address keeps the counts of other tries: one good login must not clear guesses at others.
        m_throttle.refund(addressKey);
    }
    // Runs for a cache hit as well: this account-and-address pair is cleared and trusted, which
    // later lets it skip its address's wait.
    m_throttle.succeeded(place);
    m_throttle.trust(place);
    std::lock_guard lock(m_mutex);
    if (m_verified.size() >= kMaxVerifiedCache) m_verified.clear();
    m_verified.insert(digest);
    result.outcome = LoginOutcome::Accepted;
    result.account = account;
    return result;
}

}  // namespace server
