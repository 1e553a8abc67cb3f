#pragma once
// Slows down password guessing. A guess counts when its password check is
// queued, before the check runs, so a burst of guesses cannot get a queue of
// checks past the limit. Keys are a place (an account at a client address)
// and a client address:
//  - after a number of free failed tries for a key, each further try must
//    wait twice as long as the one before (1 s, 2 s, 4 s, ...) up to the
//    lockout, and a key with `mostFailures` failures waits out the lockout
//    since its last one; a key that stays quiet for the lockout starts afresh;
//  - a try that comes too early is refused without checking the password.
// Guesses from elsewhere never hold back an account's owner: the count is of
// the account at one address. Places where the right password was given are
// trusted for a while (and the trust is kept in a file across restarts): the
// caller lets them skip their address's wait, so that neighbours behind the
// same address cannot lock the owner out either. Any thread may call.
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    // `trustFile` keeps the trusted places (as digests); empty: kept in memory only.
    LoginThrottle(std::chrono::seconds lockout, std::filesystem::path trustFile = {});

    struct KeyRule {
        std::string key;
        int freeFailures = 0;
        int mostFailures = 0;  // > 0: with that many failures the key waits out the whole lockout
    };
    // How long the keys must still wait before a try is checked; zero when it may try now.
    std::chrono::seconds waitFor(std::initializer_list<KeyRule> keys, Clock::time_point now);
    // As waitFor(), and when no key must wait, the try is counted as a failure
    // of each at once (so that tries at the same moment cannot all pass).
    std::chrono::seconds enter(std::initializer_list<KeyRule> keys, Clock::time_point now);
    // The failures counted by enter() have just been confirmed: the waits run from now.
    void failedNow(std::initializer_list<std::string> keys, Clock::time_point now);
    // Takes back one failure counted ahead of a check that then passed or never ran.
    void refund(const std::string& key);
    // Forgets the key's failures (its owner gave the right password).
    void succeeded(const std::string& key);
    void trust(const std::string& place);
    bool trusted(const std::string& place);

private:
    struct Failures {
        int count = 0;
        Clock::time_point last;
    };
    using WallClock = std::chrono::system_clock;
    void forgetQuietKeys(Clock::time_point now);  // with m_mutex held
    std::chrono::seconds waitLocked(const KeyRule& rule, Clock::time_point now);
    void loadTrust();                              // with m_mutex held
    void saveTrust();                              // with m_mutex held

    const std::chrono::seconds m_lockout;
    const std::filesystem::path m_trustFile;
    std::mutex m_mutex;
    std::unordered_map<std::string, Failures> m_failures;
    std::unordered_map<std::string, WallClock::time_point> m_trusted;  // digest of a place: when its owner last signed in
};

}  // namespace server
