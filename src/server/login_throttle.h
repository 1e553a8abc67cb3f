#pragma once
// Slows down password guessing: after a number of free failed logins for one
// key (an account's e-mail, or a client address), each further try must wait
// twice as long as the one before (1 s, 2 s, 4 s, ...) up to the lockout; a
// key that stays quiet for the lockout starts afresh. A try that comes too
// early is refused without checking the password at all. Any thread may call.
//
// So that guessing at an account cannot lock its owner out, a place (an
// account at a client address) where the right password was given is
// remembered for a while; the caller may let such a place skip the
// account's wait (the address's own count still holds).
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit LoginThrottle(std::chrono::seconds lockout) : m_lockout(lockout) {}

    // How long `key` must still wait before a try is checked; zero when it may try now.
    std::chrono::seconds waitFor(const std::string& key, int freeFailures, Clock::time_point now);
    void failed(const std::string& key, Clock::time_point now);
    void succeeded(const std::string& key);
    void trust(const std::string& place, Clock::time_point now);
    bool trusted(const std::string& place, Clock::time_point now);

private:
    struct Failures {
        int count = 0;
        Clock::time_point last;
    };
    void forgetQuietKeys(Clock::time_point now);  // with m_mutex held

    const std::chrono::seconds m_lockout;
    std::mutex m_mutex;
    std::unordered_map<std::string, Failures> m_failures;
    std::unordered_map<std::string, Clock::time_point> m_trusted;  // place: when the right password was last given
};

}  // namespace server
