#include "server/login_throttle.h"

#include <algorithm>

namespace server {

namespace {

constexpr size_t kForgetAbove = 100000;  // keys kept before quiet ones are dropped
constexpr auto kTrustFor = std::chrono::hours(24 * 30);

}  // namespace

std::chrono::seconds LoginThrottle::waitFor(const std::string& key, int freeFailures, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    const auto found = m_failures.find(key);
    if (found == m_failures.end()) return std::chrono::seconds(0);
    const Failures& failures = found->second;
    if (now - failures.last >= m_lockout) {
        m_failures.erase(found);
        return std::chrono::seconds(0);
    }
    if (failures.count < freeFailures) return std::chrono::seconds(0);
    const int doublings = std::min(failures.count - freeFailures, 30);
    const auto delay = std::min<std::chrono::seconds>(std::chrono::seconds(1ll << doublings), m_lockout);
    const auto left = std::chrono::ceil<std::chrono::seconds>(failures.last + delay - now);
    return std::max(left, std::chrono::seconds(0));
}

void LoginThrottle::failed(const std::string& key, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    if (m_failures.size() >= kForgetAbove) forgetQuietKeys(now);
    Failures& failures = m_failures[key];
    if (failures.count > 0 && now - failures.last >= m_lockout) failures.count = 0;
    ++failures.count;
    failures.last = now;
}

void LoginThrottle::succeeded(const std::string& key) {
    std::lock_guard lock(m_mutex);
    m_failures.erase(key);
}

void LoginThrottle::trust(const std::string& place, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    if (m_trusted.size() >= kForgetAbove) {
        std::erase_if(m_trusted, [now](const auto& entry) { return now - entry.second >= kTrustFor; });
        if (m_trusted.size() >= kForgetAbove) m_trusted.clear();
    }
    m_trusted[place] = now;
}

bool LoginThrottle::trusted(const std::string& place, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    const auto found = m_trusted.find(place);
    return found != m_trusted.end() && now - found->second < kTrustFor;
}

void LoginThrottle::forgetQuietKeys(Clock::time_point now) {
    std::erase_if(m_failures, [this, now](const auto& entry) { return now - entry.second.last >= m_lockout; });
}

}  // namespace server
