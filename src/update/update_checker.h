#pragma once
// The weekly update check. Once seven days have passed since the last
// successful check, one GET to the update server asks whether a newer version
// exists; the answer also carries the promotion list that the window's link
// line rotates. A successful check stores the list and the time for the user
// and reloads the list into the context.
//
// Threads: check() runs on a worker; it may be called from several at once,
// but only one check talks to the server at a time (a second call returns
// Busy). loadPromotions() and the context's list and time are guarded by the
// context's promotionsMutex.
#include "app/app_context.h"
#include "app/job_control.h"
#include "update/promotion_text.h"
#include "update/system_identity.h"
#include "update/update_servers.h"
#include "update/update_store.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace core {

enum class UpdateOutcome {
    NotDue,       // the last successful check is less than a week old
    Busy,         // another check is talking to the server
    NoAnswer,     // no usable answer: unreachable, refused, error status, too short or too long
    UpToDate,     // the answer was stored; no new version
    NewVersion,   // the answer was stored and announced a new version
};

enum class CheckTiming { WhenDue, Now };

class UpdateChecker {
public:
    static constexpr uint32_t kCheckInterval = 604800;      // seconds: one week
    static constexpr size_t kMinAnswerUnits = 10;           // shorter answers change nothing
    static constexpr size_t kMaxAnswerBytes = 64 * 1024;    // longer answers are not the server's list
    static constexpr std::u16string_view kNewVersionMark = u"NEWVERSION";

    using Clock = std::function<uint32_t()>;  // seconds since 1970, as 32 bits

    UpdateChecker(AppContext& context, UpdateServers servers, UpdateStore store, QueryIdentity identity,
                  Clock clock = systemClock);

    // The checker for the running program: servers from the program folder's
    // "update.conf", values in the user's configuration folder, this system's identity.
    static std::unique_ptr<UpdateChecker> forProgram(AppContext& context);
    static uint32_t systemClock();

    // A stop cuts a transfer short (the check then counts as failed). Set before checks start.
    void setStopFlag(const StopFlag* flag) { m_stopFlag = flag; }
    // Trusted certificates instead of the system's store (tests).
    void setCaFile(std::filesystem::path file) { m_caFile = std::move(file); }

    // Reads the stored values: sets the context's lastCheckTime (0 when none is
    // stored) and adds the stored list, or the built-in one when the stored
    // text is missing or shorter than 10 characters, to its promotions.
    void loadPromotions();

    UpdateOutcome check(CheckTiming timing = CheckTiming::WhenDue);
    // True when the server announced a newer version.
    bool checkForUpdate() { return check() == UpdateOutcome::NewVersion; }

    std::string queryUrl() const;
    std::string downloadPageUrl() const { return m_servers.downloadPageUrl(); }
    const UpdateServers& servers() const { return m_servers; }
    const UpdateStore& store() const { return m_store; }

private:
    bool isDue(uint32_t now) const;
    void apply(const StoredUpdateValues& values);
    // The answer's text, or nothing when it is no usable answer.
    std::optional<std::u16string> fetchAnswer();

    AppContext& m_context;
    UpdateServers m_servers;
    UpdateStore m_store;
    QueryIdentity m_identity;
    Clock m_clock;
    const StopFlag* m_stopFlag = nullptr;
    std::filesystem::path m_caFile;
    std::atomic<bool> m_checking{false};
};

inline constexpr std::u16string_view kNewVersionQuestion =
    u"New version of the Pictavo is available. Do you want to download it?";

// The update thread's work: one check; when it announces a new version the
// question goes to `askYesNo` (which asks on the GUI thread; true for Yes) and
// on Yes `openAddress` opens the download page. Returns the check's outcome.
UpdateOutcome runUpdateCheck(UpdateChecker& checker, const std::function<bool(const std::u16string&)>& askYesNo,
                             const std::function<void(const std::string& address)>& openAddress);

}  // namespace core
