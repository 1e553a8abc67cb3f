#include "update/update_checker.h"

#include "app/user_folders.h"
#include "publish/http_client.h"

#include <ctime>

namespace core {

namespace {

// Clears the flag when the check ends, however it ends.
class CheckGuard {
public:
    explicit CheckGuard(std::atomic<bool>& flag) : m_flag(flag), m_owned(!flag.exchange(true)) {}
    ~CheckGuard() {
        if (m_owned) m_flag.store(false);
    }
    CheckGuard(const CheckGuard&) = delete;
    CheckGuard& operator=(const CheckGuard&) = delete;
    bool owned() const { return m_owned; }

private:
    std::atomic<bool>& m_flag;
    bool m_owned;
};

}  // namespace

UpdateChecker::UpdateChecker(AppContext& context, UpdateServers servers, UpdateStore store, QueryIdentity identity,
                             Clock clock)
    : m_context(context),
      m_servers(std::move(servers)),
      m_store(std::move(store)),
      m_identity(std::move(identity)),
      m_clock(std::move(clock)) {}

std::unique_ptr<UpdateChecker> UpdateChecker::forProgram(AppContext& context) {
    return std::make_unique<UpdateChecker>(context, loadUpdateServers(context.programFile(kUpdateServersFileName)),
                                           UpdateStore(userConfigFolder()), systemQueryIdentity(context));
}

uint32_t UpdateChecker::systemClock() { return static_cast<uint32_t>(std::time(nullptr)); }

std::string UpdateChecker::queryUrl() const { return m_servers.updateQueryUrl(m_identity.queryFields()); }

void UpdateChecker::loadPromotions() { apply(m_store.read()); }

void UpdateChecker::apply(const StoredUpdateValues& values) {
    const bool storedListUsable = values.ad && values.ad->size() >= kMinAnswerUnits;
    const std::u16string text = storedListUsable ? *values.ad : builtInPromotionText(m_servers);
    std::lock_guard lock(m_context.promotionsMutex);
    m_context.lastCheckTime = values.time.value_or(0);
    addPromotions(text, m_servers, m_context.promotions);
}

bool UpdateChecker::isDue(uint32_t now) const {
    std::lock_guard lock(m_context.promotionsMutex);
    // Unsigned: a last check that lies in the future gives a huge difference, so it is due.
    return static_cast<uint32_t>(now - m_context.lastCheckTime) >= kCheckInterval;
}

std::optional<std::u16string> UpdateChecker::fetchAnswer() {
    HttpClient client;
    client.setUrl(queryUrl());
    client.setStopFlag(m_stopFlag);
    if (!m_caFile.empty()) client.setCaFile(m_caFile);
    if (!client.open()) return std::nullopt;
    const std::string* reply = client.get(client.url());
    // An error page (a proxy's, a server's) is not the list: storing it would
    // replace the promotions with nothing and silence the check for a week.
    if (!reply || client.statusCode() != 200 || reply->size() > kMaxAnswerBytes) return std::nullopt;
    return decodeUtf16le(*reply);
}

UpdateOutcome UpdateChecker::check(CheckTiming timing) {
    const CheckGuard guard(m_checking);
    if (!guard.owned()) return UpdateOutcome::Busy;
    const uint32_t now = m_clock();
    if (timing == CheckTiming::WhenDue && !isDue(now)) return UpdateOutcome::NotDue;

    std::optional<std::u16string> answer = fetchAnswer();
    if (!answer || answer->size() < kMinAnswerUnits) return UpdateOutcome::NoAnswer;
    const bool newVersion = answer->starts_with(kNewVersionMark);
    if (newVersion) answer->erase(0, kNewVersionMark.size());

    const StoredUpdateValues values{*answer, now};
    if (m_store.write(*answer, now)) {
        loadPromotions();
    } else {
        // Nothing could be stored (no home folder, a read-only one): this run
        // still knows the answer, so it neither asks again nor loses the list.
        apply(values);
    }
    return newVersion ? UpdateOutcome::NewVersion : UpdateOutcome::UpToDate;
}

UpdateOutcome runUpdateCheck(UpdateChecker& checker, const std::function<bool(const std::u16string&)>& askYesNo,
                             const std::function<void(const std::string& address)>& openAddress) {
    const UpdateOutcome outcome = checker.check();
    if (outcome == UpdateOutcome::NewVersion && askYesNo(std::u16string(kNewVersionQuestion))) {
        openAddress(checker.downloadPageUrl());
    }
    return outcome;
}

}  // namespace core
