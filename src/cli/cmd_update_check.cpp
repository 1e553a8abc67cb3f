// albumtool update-check [--force]: one update check as the window runs it
// every week, then the promotion list the window would rotate.
#include "app/app_context.h"
#include "app/text.h"
#include "cli/command.h"
#include "update/update_checker.h"

#include <ctime>

namespace cli {

namespace {

// Formats seconds since the epoch as a UTC date and time; for example 0 becomes "1970-01-01
// 00:00:00 UTC". gmtime_r fills the local tm rather than a shared buffer.
std::string utcText(uint32_t seconds) {
    const std::time_t time = seconds;
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

// Busy and NoAnswer share one error line that names the query address, and the other outcomes go
// to standard output. For NotDue, the next check time shown is lastCheck plus kCheckInterval.
void printOutcome(core::UpdateOutcome outcome, const core::UpdateChecker& checker, uint32_t lastCheck) {
    switch (outcome) {
    case core::UpdateOutcome::NotDue:
        printLine(core::utf8ToUtf16("update check: not due (last check " + utcText(lastCheck) + ", next after " +
                                    utcText(lastCheck + core::UpdateChecker::kCheckInterval) +
                                    "; --force checks now)"));
        break;
    case core::UpdateOutcome::Busy:
    case core::UpdateOutcome::NoAnswer:
        printError("no usable answer from " + checker.queryUrl());
        break;
    case core::UpdateOutcome::UpToDate:
        printLine(u"update check: no new version");
        break;
    case core::UpdateOutcome::NewVersion:
        printLine(core::utf8ToUtf16("update check: a new version is available at " + checker.downloadPageUrl()));
        break;
    }
}

}  // namespace

int runUpdateCheck(const CommandContext& context) {
    const Command& command = commandNamed("update-check");
    core::CheckTiming timing = core::CheckTiming::WhenDue;
    for (const std::string& arg : context.args) {
        // Any argument other than --force is a usage error. --force, even given more than once,
        // only switches the timing from when-due to now.
        if (arg != "--force") return usageError(command);
        timing = core::CheckTiming::Now;
    }

    core::AppContext& app = core::appContext();
    const auto checker = core::UpdateChecker::forProgram(app);
    checker->loadPromotions();
    const core::UpdateOutcome outcome = checker->check(timing);

    // The promotions mutex is held while lastCheckTime and the promotion list are read, since both
    // live in the shared AppContext.
    std::lock_guard lock(app.promotionsMutex);
    printOutcome(outcome, *checker, app.lastCheckTime);
    for (const auto& [address, title] : app.promotions) printLine(u"promotion\t" + title + u'\t' + address);
    // Only Busy and NoAnswer fail; NotDue, UpToDate and NewVersion all exit with success.
    return outcome == core::UpdateOutcome::NoAnswer || outcome == core::UpdateOutcome::Busy ? kExitFailure
                                                                                             : kExitSuccess;
}

}  // namespace cli
