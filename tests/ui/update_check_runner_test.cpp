// The window's update check: a worker per tick, the question on the GUI
// thread, against a local update server.
#include "app/text_table.h"
#include "support/test_support.h"
#include "ui/application.h"
#include "ui/dialog_provider.h"
#include "ui/update_check_runner.h"
#include "update/update_checker.h"
#include "update/update_server.h"

#include <QApplication>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using testing_support::utf16le;

// Answers Yes/No questions and records them with the thread they came on.
class QuestionDialogs : public ui::DialogProvider {
public:
    QStringList chooseFilesToOpen(QWidget*, const ui::FileDialogRequest&) override { return {}; }
    QString chooseFileToOpen(QWidget*, const ui::FileDialogRequest&) override { return {}; }
    QString chooseFileToSave(QWidget*, const ui::FileDialogRequest&) override { return {}; }
    QString chooseFolder(QWidget*, const QString&, const QString&) override { return {}; }
    void showMessage(QWidget*, const QString& text, ui::MessageIcon) override { messages << text; }
    bool askYesNo(QWidget*, const QString& text) override {
        questions << text;
        // Once any question arrives off the GUI thread the flag stays false, so one stray call is
        // enough to fail the check.
        onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
        return answer;
    }
    void openExternally(const QUrl& url, QObject* context, std::function<void()> onFailure) override {
        opened << url;
        // The failure callback runs synchronously, and only when openFails is set and both a
        // context and a callback are given.
        if (openFails && context && onFailure) onFailure();
    }
    bool openFails = false;  // as without a browser that can start

    bool answer = true;
    bool onGuiThread = true;
    QStringList questions;
    QStringList messages;
    QList<QUrl> opened;
};

class UpdateCheckRunnerTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so server, folder and context already exist when the
    // body builds the checker against the local server and a fixed web site.
    UpdateCheckRunnerTest() {
        core::UpdateServers servers;
        servers.updateServer = server.base();
        servers.webSite = "http://www.test";
        checker = std::make_unique<core::UpdateChecker>(context, servers, core::UpdateStore(folder / "Corvanta"),
                                                        core::QueryIdentity{12, 1033, 5, 1, u"2.01"});
        // The promotions are read from the store under the temporary folder, which starts empty.
        checker->loadPromotions();
    }

    update_test::UpdateServer server;
    testing_support::TempDir folder;
    core::AppContext context;
    std::unique_ptr<core::UpdateChecker> checker;
    QuestionDialogs dialogs;
};

TEST_F(UpdateCheckRunnerTest, AsksOnTheGuiThreadAndOpensTheDownloadPage) {
    // The reply is delayed by half a second, so the second start call lands while the first check
    // is still running.
    server.answer(utf16le(u"NEWVERSION1,http://a.test/,Alpha"), 200, 500ms);
    ui::UpdateCheckRunner runner(*checker, dialogs, nullptr);
    runner.start();
    // A start during a running check must not begin a second one; the single server target checked
    // below confirms this.
    runner.start();  // a tick during the running check
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.opened.isEmpty(); }, 10000));
    EXPECT_EQ(dialogs.questions, QStringList{"New version of the Pictavo is available. Do you want to download it?"});
    EXPECT_TRUE(dialogs.onGuiThread);
    // The page opened is the web site's download.html, not the address that came in the server's
    // reply.
    EXPECT_EQ(dialogs.opened, QList<QUrl>{QUrl("http://www.test/download.html")});
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(server.targets().size(), 1u);

    // Later ticks within the week send nothing and ask nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runner.isRunning(); }, 5000));
    // The first check stored its time, so this start falls within the week and sends no query.
    runner.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runner.isRunning(); }, 5000));
    EXPECT_EQ(server.targets().size(), 1u);
    EXPECT_EQ(dialogs.questions.size(), 1);
}

TEST_F(UpdateCheckRunnerTest, WithoutABrowserTheDownloadAddressIsGiven) {
    server.answer(utf16le(u"NEWVERSION1,http://a.test/,Alpha"), 200);
    dialogs.openFails = true;
    ui::UpdateCheckRunner runner(*checker, dialogs, nullptr);
    runner.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages.isEmpty(); }, 10000));
    // The message is the looked-up text with the download address on its own line, so the user can
    // open it by hand.
    EXPECT_EQ(dialogs.messages, QStringList{QString::fromStdU16String(core::lookupText(u"DownloadPageCannotOpen")) +
                                            "\nhttp://www.test/download.html"});
}

TEST_F(UpdateCheckRunnerTest, ClosingDuringASlowCheckNeitherWaitsLongNorAsks) {
    // The three-second delay outlasts the runner's scope, so the runner is destroyed while the
    // check is still waiting for its reply.
    server.answer(utf16le(u"NEWVERSION"), 200, 3000ms);
    const auto closed = [&] {
        ui::UpdateCheckRunner runner(*checker, dialogs, nullptr);
        runner.start();
        // EXPECT is used here because gtest's ASSERT macros can only be used in functions that
        // return void, and this lambda returns a time.
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.targets().size() == 1; }, 5000));
        return std::chrono::steady_clock::now();
    }();
    // The runner was destroyed when the lambda returned; less than two seconds means its
    // destruction did not wait out the three-second reply.
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 2s);
    // This short wait gives any queued question a turn of the event loop, so the empty lists below
    // mean something.
    QTest::qWait(100);
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_TRUE(dialogs.opened.isEmpty());
}

TEST(UpdateStartup, StartUpLoadsTheUsersStoredPromotions) {
    testing_support::TempDir program, config;
    // The config home is redirected, so start-up reads the store written here and not the user's
    // own.
    const testing_support::ScopedEnvironment configHome("XDG_CONFIG_HOME", config.path().string());
    ASSERT_TRUE(core::UpdateStore(config / "Corvanta").write(u"31,http://p.test/,Stored product", 1'800'000'000));
    {
        ui::Application application(program.path());
        application.startUp();
        const core::AppContext& context = core::appContext();
        // The promotions are read under their mutex because the context is shared with the update
        // worker.
        std::lock_guard lock(context.promotionsMutex);
        EXPECT_EQ(context.lastCheckTime, 1'800'000'000u);
        EXPECT_EQ(context.promotions.at(u"https://track.corvanta.example/cgi-bin/c?a=31&u=http://p.test/"),
                  u"Stored product");
    }
}

}  // namespace
