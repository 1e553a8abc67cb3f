// The window's way to the desktop, with real processes: an xdg-open that
// gives up (no browser, or one refusing to run), one that succeeds, and none.
#include "support/test_support.h"
#include "ui/dialog_provider.h"

#include <QObject>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnvironment;
using testing_support::TempDir;

TEST(OpenExternally, TellsWhenNoBrowserCouldShowThePage) {
    const struct {
        const char* what;
        const char* opener;  // the script put in PATH as xdg-open; nullptr: none
        bool fails;
    } cases[] = {
        {"every browser refuses", "exit 3", true},
        {"a browser opened it", "exit 0", false},
        {"no xdg-utils", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir bin;
        const fs::path asked = bin / "asked";
        if (c.opener) {
            testing_support::writeFile(bin / "xdg-open",
                                       "#!/bin/sh\necho \"$1\" > '" + asked.string() + "'\n" + c.opener + "\n");
            ::chmod((bin / "xdg-open").c_str(), 0755);
        }
        const ScopedEnvironment path("PATH", bin.path().string());
        const ScopedEnvironment browser("BROWSER", std::nullopt);

        QObject context;
        int failures = 0;
        ui::QtDialogProvider dialogs;
        dialogs.openExternally(QUrl::fromLocalFile("/some/gallery/index.html"), &context, [&] { ++failures; });
        if (c.fails) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return failures > 0; }, 10000));
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(asked); }, 10000));
            QTest::qWait(300);  // the opener's end arrives and must not count as a failure
        }
        EXPECT_EQ(failures, c.fails ? 1 : 0);
        if (c.opener) EXPECT_EQ(testing_support::readFile(asked), "/some/gallery/index.html\n");
    }

    // A window closed meanwhile is not told.
    TempDir bin;
    testing_support::writeFile(bin / "xdg-open", "#!/bin/sh\nsleep 0.2\nexit 3\n");
    ::chmod((bin / "xdg-open").c_str(), 0755);
    const ScopedEnvironment path("PATH", bin.path().string());
    int failures = 0;
    auto context = std::make_unique<QObject>();
    ui::QtDialogProvider dialogs;
    dialogs.openExternally(QUrl("https://www.example.org/download"), context.get(), [&] { ++failures; });
    context.reset();
    QTest::qWait(1000);
    EXPECT_EQ(failures, 0);
}

}  // namespace
