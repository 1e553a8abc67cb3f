#pragma once
// Slows down password guessing: after a number of free failed logins for one
// key (an account's e-mail, or a client address), each further try must wait
// twice as long as the one before (1 s, 2 s, 4 s, ...) up to the lockout; a
// key that stays quiet for the lockout starts afresh. A try that comes too
// early is refused without checking the password at all. Any thread may call.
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

private:
    struct Failures {
        int count = 0;
        Clock::time_point last;
    };
    void forgetQuietKeys(Clock::time_point now);  // with m_mutex held

    const std::chrono::seconds m_lockout;
    std::mutex m_mutex;
    std::unordered_map<std::string, Failures> m_failures;
};

}  // namespace server
