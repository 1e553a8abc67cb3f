/*
 * Implements the add-user, remove-user and list-users commands of galleryserver on the accounts
 * file and the data folder. Each command that changes accounts takes AccountsLock, reads the whole
 * file, edits the list in memory and writes it back with saveAndIndex, which also rewrites the
 * site index from the account names. remove-user then moves the account's folders into the archive
 * with archiveAccount, and nameTaken consults both the list and those folders, so archived names
 * stay reserved. Each command returns its exit status through failure or usage, with the reason on
 * standard error.
 */
#include "server/account_commands.h"

#include "app/text.h"
#include "app/unique_fd.h"
#include "server/accounts.h"
#include "server/gallery_site.h"
#include "server/password_input.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>

#include <algorithm>
#include <ctime>
#include <iostream>

namespace server {

namespace {

namespace fs = std::filesystem;

int failure(const std::string& text) {
    std::cerr << "galleryserver: " << text << '\n';
    return 1;
}

// Status 2 tells misuse apart from a failed run; the text is the command's own synopsis.
int usage(const char* text) {
    std::cerr << "usage: galleryserver [--config FILE] " << text << '\n';
    return 2;
}

// Holds an exclusive lock beside the accounts file while one command edits it.
class AccountsLock {
public:
    explicit AccountsLock(const fs::path& accountsFile) {
        std::error_code ec;
        // The folder must exist before the lock file can be made beside the accounts file; if it
        // cannot, open fails and the lock reports not locked.
        if (accountsFile.has_parent_path()) fs::create_directories(accountsFile.parent_path(), ec);
        // The lock is a separate FILE.lock because writeAccounts replaces the accounts file by
        // rename, and a lock on the old file would not cover the new one.
        m_fd = core::UniqueFd(::open((accountsFile.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        // LOCK_EX waits until any other command lets go; the lock is held for as long as m_fd
        // keeps the descriptor open.
        m_locked = m_fd.valid() && ::flock(m_fd.get(), LOCK_EX) == 0;
    }
    bool locked() const { return m_locked; }

private:
    core::UniqueFd m_fd;
    bool m_locked = false;
};

bool refreshSiteIndex(const ServerConfig& config, const std::vector<Account>& accounts) {
    std::vector<std::string> names;
    for (const Account& account : accounts) names.push_back(account.name);
    // The index gets the names in the order of the accounts file.
    return writeSiteIndex(DataLayout{config.dataFolder}, names);
}

// A public name stays taken while an account has it or any folder of it is
// left (galleries, records, uploads, or the archive of a removed account), so
// that a new account never inherits what an older one of that name left.
bool nameTaken(const ServerConfig& config, const std::vector<Account>& accounts, const std::string& name) {
    if (std::any_of(accounts.begin(), accounts.end(), [&name](const Account& a) { return a.name == name; })) return true;
    const DataLayout layout{config.dataFolder};
    std::error_code ec;
    // The archive folder is among these, so a removed account's name stays reserved until its
    // archive is deleted.
    for (const fs::path& folder : {layout.accountPages(name), layout.galleryInfo(name), layout.uploads(name),
                                   layout.contents() / name, layout.archive(name)}) {
        if (fs::exists(folder, ec)) return true;
    }
    return false;
}

// Moves an account's galleries, records, unfinished uploads and stored contents into
// archive/NAME/TIME/; false with the reason when one cannot be moved.
bool archiveAccount(const ServerConfig& config, const std::string& name, fs::path& archived, std::string& error) {
    const DataLayout layout{config.dataFolder};
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    // The folder is named by the UTC date and time to the second; two removals within one second
    // get "-2", "-3" and so on appended.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::gmtime(&now));
    archived = layout.archive(name) / stamp;
    std::error_code ec;
    for (int suffix = 2; fs::exists(archived, ec); ++suffix) {
        archived = layout.archive(name) / (std::string(stamp) + "-" + std::to_string(suffix));
    }
    const std::pair<fs::path, const char*> moves[] = {
        {layout.accountPages(name), "public"}, {layout.galleryInfo(name), "galleries"}, {layout.uploads(name), "uploads"},
        {layout.contents() / name, "contents"}};
    // Made before any move, since rename needs the target folder; it exists even when nothing
    // moves, which alone keeps the name taken.
    fs::create_directories(archived, ec);
    for (const auto& [from, to] : moves) {
        // Folders the account never had are skipped.
        if (!fs::exists(from, ec)) continue;
        fs::rename(from, archived / to, ec);
        // The first failed move stops the loop: folders before it stay moved, those after it stay
        // in place.
        if (ec) {
            error = "cannot move " + from.string() + " to " + (archived / to).string() + ": " + ec.message();
            return false;
        }
    }
    return true;
}

int saveAndIndex(const ServerConfig& config, const std::vector<Account>& accounts) {
    std::string error;
    // The accounts file is written before the index, so if the index fails the new accounts
    // already stand.
    if (!writeAccounts(config.accountsFile, accounts, error)) return failure(error);
    if (!refreshSiteIndex(config, accounts)) return failure("cannot write the site index in " + config.dataFolder.string());
    return 0;
}

}  // namespace

int addUser(const ServerConfig& config, const std::vector<std::string>& args) {
    constexpr const char* kUsage = "add-user EMAIL [--name NAME]";
    // One argument, or three with "--name" second; two arguments are refused, whether "--name"
    // without a value or any other word.
    if (args.empty() || args.size() == 2 || args.size() > 3 || (args.size() == 3 && args[1] != "--name")) {
        return usage(kUsage);
    }
    // Normalised first, so the checks and the lookup below see the trimmed, lower-case form that
    // stored e-mails have.
    const std::string email = normaliseEmail(args[0]);
    if (const std::string problem = emailProblem(email); !problem.empty()) return failure(problem);
    // Started before the password is asked for, so no one types a password that could not be
    // hashed.
    if (!initialiseCrypto()) return failure("libsodium cannot start");

    std::string error;
    std::optional<std::string> typed = readNewPassword(error);
    if (!typed) return failure(error);
    // The client sends the password's Windows-1252 bytes, so those are what is hashed.
    std::string password = core::utf16ToCp1252(core::utf8ToUtf16(*typed));
    // The Windows-1252 round trip must give back the typed UTF-8 exactly; a character with no
    // Windows-1252 byte comes back changed.
    const bool sendable = core::utf16ToUtf8(core::cp1252ToUtf16(password)) == *typed;
    // The typed text is wiped here, before either branch, so every path drops it.
    sodium_memzero(typed->data(), typed->size());
    if (password.empty() || !sendable) {
        sodium_memzero(password.data(), password.size());
        return failure(password.empty() ? "the password is empty"
                                        : "the password holds characters that the publishing client cannot send");
    }
    // Hashing runs before the lock is taken, so the slow hash never holds other commands back.
    std::optional<std::string> hash = hashPassword(password);
    sodium_memzero(password.data(), password.size());
    if (!hash) return failure("cannot hash the password (out of memory)");

    const AccountsLock lock(config.accountsFile);
    if (!lock.locked()) return failure("cannot lock " + config.accountsFile.string());
    // The list is read only with the lock held, so the edit starts from the latest file.
    std::optional<std::vector<Account>> accounts = readAccounts(config.accountsFile, error);
    if (!accounts) return failure(error);
    const auto existing = std::find_if(accounts->begin(), accounts->end(),
                                       [&email](const Account& a) { return a.email == email; });
    // A known e-mail only gets a new password; a given --name must match its current name, so no
    // rename happens here.
    if (existing != accounts->end()) {
        if (args.size() == 3 && args[2] != existing->name) {
            return failure(email + " exists already with the name " + existing->name);
        }
        existing->passwordHash = *hash;
        if (const int status = saveAndIndex(config, *accounts); status != 0) return status;
        std::cout << "Changed the password of " << email << ".\n";
        return 0;
    }
    // accountNameFor calls this for "base", "base-2", "base-3" and so on until a name is free.
    const auto taken = [&](const std::string& candidate) { return nameTaken(config, *accounts, candidate); };
    std::string name = args.size() == 3 ? args[2] : accountNameFor(email, taken);
    if (const std::string problem = accountNameProblem(name); !problem.empty()) return failure(problem);
    // A --name goes through the same rules and taken check as a generated one, so it can take
    // neither a live account's name nor an archived one.
    if (taken(name)) return failure("the name " + name + " belongs to another account, or a removed one left folders");
    accounts->push_back({email, name, *hash});
    if (const int status = saveAndIndex(config, *accounts); status != 0) return status;
    std::cout << "Added " << email << "; galleries appear under " << config.publicUrl << "/" << name << "/\n";
    return 0;
}

int removeUser(const ServerConfig& config, const std::vector<std::string>& args) {
    if (args.size() != 1) return usage("remove-user EMAIL");
    const std::string email = normaliseEmail(args[0]);
    const AccountsLock lock(config.accountsFile);
    if (!lock.locked()) return failure("cannot lock " + config.accountsFile.string());
    std::string error;
    std::optional<std::vector<Account>> accounts = readAccounts(config.accountsFile, error);
    if (!accounts) return failure(error);
    const auto found = std::find_if(accounts->begin(), accounts->end(),
                                    [&email](const Account& a) { return a.email == email; });
    // The e-mail was normalised as add-user stores it, so case and surrounding blanks do not
    // matter.
    if (found == accounts->end()) return failure("no account " + email);
    const std::string name = found->name;
    accounts->erase(found);
    // The account goes first, so that no upload of it starts while its folders move.
    if (const int status = saveAndIndex(config, *accounts); status != 0) return status;
    fs::path archived;
    // On failure the account is already gone from the file and index, and folders not yet moved
    // stay where they were.
    if (!archiveAccount(config, name, archived, error)) return failure(error);
    if (!refreshSiteIndex(config, *accounts)) return failure("cannot write the site index in " + config.dataFolder.string());
    std::cout << "Removed " << email << ". Its galleries and unfinished uploads are kept in " << archived.string()
              << " and no longer served; the name " << name << " stays taken until that folder is deleted.\n";
    return 0;
}

int listUsers(const ServerConfig& config, const std::vector<std::string>& args) {
    if (!args.empty()) return usage("list-users");
    std::string error;
    // Takes no lock: writeAccounts replaces the file whole by rename, so this read sees the old
    // list or the new one.
    std::optional<std::vector<Account>> accounts = readAccounts(config.accountsFile, error);
    if (!accounts) return failure(error);
    for (const Account& account : *accounts) std::cout << account.email << '\t' << account.name << '\n';
    return 0;
}

}  // namespace server
