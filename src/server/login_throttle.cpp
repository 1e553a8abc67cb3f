/*
 * Counts failed password tries per key and turns the counts into waits, and keeps trusted places
 * as digests with their last sign-in time, all under one mutex. enter() looks at every key's wait
 * and, when none must wait, counts a failure for each key before the password check runs.
 * failedNow() restarts the wait from the confirmed failure, while succeeded() and refund() remove
 * or take back counts. The trusted places are read from the file at construction and the whole set
 * is rewritten on a trust that is not fresh; both maps forget old entries once they hold
 * kForgetAbove keys.
 */
#include "server/login_throttle.h"

#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace server {

namespace {

constexpr size_t kForgetAbove = 100000;  // keys kept before quiet ones are dropped
constexpr auto kTrustFor = std::chrono::hours(24 * 30);
// A place already trusted is written again only when its time is this old.
constexpr auto kTrustRefresh = std::chrono::hours(24);

// The trust file keeps digests, not e-mails and addresses.
std::string placeDigest(const std::string& place) {
    // A 16-byte digest becomes 32 hex characters plus the terminator, the length that loadTrust()
    // insists on.
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(place.data()), place.size(),
                       nullptr, 0);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

}  // namespace

LoginThrottle::LoginThrottle(std::chrono::seconds lockout, std::filesystem::path trustFile)
    : m_lockout(lockout), m_trustFile(std::move(trustFile)) {
    // loadTrust() expects m_mutex held.
    std::lock_guard lock(m_mutex);
    loadTrust();
}

// Caller holds m_mutex. Example: freeFailures 3, count 5, lockout 300 s: doublings 2, delay 4 s,
// and the result is last + 4 s − now, rounded up. At count 40 the doublings stop at 30, so the
// shift stays in range and the delay becomes the lockout.
std::chrono::seconds LoginThrottle::waitLocked(const KeyRule& rule, Clock::time_point now) {
    const auto found = m_failures.find(rule.key);
    if (found == m_failures.end()) return std::chrono::seconds(0);
    const Failures& failures = found->second;
    // A key quiet for the whole lockout is dropped here, so its next failure counts from one.
    if (now - failures.last >= m_lockout) {
        m_failures.erase(found);
        return std::chrono::seconds(0);
    }
    std::chrono::seconds delay{0};
    if (rule.mostFailures > 0 && failures.count >= rule.mostFailures) {
        delay = m_lockout;
    } else if (failures.count >= rule.freeFailures) {
        const int doublings = std::min(failures.count - rule.freeFailures, 30);
        delay = std::min<std::chrono::seconds>(std::chrono::seconds(1ll << doublings), m_lockout);
    } else {
        return std::chrono::seconds(0);
    }
    // Rounded up, so 0.2 s left reports 1 s, not zero.
    const auto left = std::chrono::ceil<std::chrono::seconds>(failures.last + delay - now);
    return std::max(left, std::chrono::seconds(0));
}

std::chrono::seconds LoginThrottle::waitFor(std::initializer_list<KeyRule> keys, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    std::chrono::seconds wait{0};
    for (const KeyRule& rule : keys) wait = std::max(wait, waitLocked(rule, now));
    return wait;
}

std::chrono::seconds LoginThrottle::enter(std::initializer_list<KeyRule> keys, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    std::chrono::seconds wait{0};
    for (const KeyRule& rule : keys) wait = std::max(wait, waitLocked(rule, now));
    // A refused try is not counted, so waiting out a wait is never lengthened by early tries.
    if (wait.count() > 0) return wait;
    if (m_failures.size() >= kForgetAbove) forgetQuietKeys(now);
    for (const KeyRule& rule : keys) {
        Failures& failures = m_failures[rule.key];
        if (failures.count > 0 && now - failures.last >= m_lockout) failures.count = 0;
        ++failures.count;
        failures.last = now;
    }
    return wait;
}

void LoginThrottle::failedNow(std::initializer_list<std::string> keys, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    for (const std::string& key : keys) {
        if (const auto found = m_failures.find(key); found != m_failures.end()) found->second.last = now;
    }
}

void LoginThrottle::succeeded(const std::string& key) {
    std::lock_guard lock(m_mutex);
    m_failures.erase(key);
}

void LoginThrottle::refund(const std::string& key) {
    std::lock_guard lock(m_mutex);
    const auto found = m_failures.find(key);
    // At zero the entry goes, as if the key had never failed.
    if (found != m_failures.end() && --found->second.count <= 0) m_failures.erase(found);
}

void LoginThrottle::trust(const std::string& place) {
    const auto now = WallClock::now();
    std::lock_guard lock(m_mutex);
    auto& since = m_trusted[placeDigest(place)];
    // A new entry holds the clock's epoch, so it is never fresh and is always saved.
    const bool fresh = now - since < kTrustRefresh;
    since = now;
    if (fresh) return;
    // Expired trusts are dropped first; if the set is still full, every trust is forgotten.
    if (m_trusted.size() >= kForgetAbove) {
        std::erase_if(m_trusted, [now](const auto& entry) { return now - entry.second >= kTrustFor; });
        if (m_trusted.size() >= kForgetAbove) m_trusted.clear();
    }
    saveTrust();
}

bool LoginThrottle::trusted(const std::string& place) {
    std::lock_guard lock(m_mutex);
    const auto found = m_trusted.find(placeDigest(place));
    // Entries are pruned only when the set is full, so expiry is checked on each lookup.
    return found != m_trusted.end() && WallClock::now() - found->second < kTrustFor;
}

void LoginThrottle::forgetQuietKeys(Clock::time_point now) {
    std::erase_if(m_failures, [this, now](const auto& entry) { return now - entry.second.last >= m_lockout; });
}

void LoginThrottle::loadTrust() {
    if (m_trustFile.empty()) return;
    std::ifstream in(m_trustFile);
    std::string digest;
    long long seconds = 0;
    const auto now = WallClock::now();
    // Expired or wrong-length digests are skipped; reading stops at the first line that does not
    // parse.
    while (in >> digest >> seconds) {
        const WallClock::time_point since{std::chrono::seconds(seconds)};
        if (digest.size() == 32 && now - since < kTrustFor) m_trusted[digest] = since;
    }
}

void LoginThrottle::saveTrust() {
    if (m_trustFile.empty()) return;
    std::ostringstream text;
    for (const auto& [digest, since] : m_trusted) {
        text << digest << ' ' << std::chrono::duration_cast<std::chrono::seconds>(since.time_since_epoch()).count()
             << '\n';
    }
    // Replaced in one step; a lost write costs a trust, nothing more.
    const std::filesystem::path next = m_trustFile.string() + ".new";
    {
        std::ofstream out(next, std::ios::trunc);
        out << text.str();
        // On a failed write the old file stays as it was.
        if (!out.flush()) return;
    }
    std::error_code ec;
    // The error_code form keeps a failed rename from throwing.
    std::filesystem::rename(next, m_trustFile, ec);
}

}  // namespace server
