/*
 * Tests where the program keeps a user's files. If the program folder has no installed marker
 * file, it is used directly and nothing is made in the data home. With the marker, a subfolder of
 * XDG_DATA_HOME is used, or of HOME/.local/share when that variable is unset or relative, and it
 * is created with owner-only permissions. The last test saves settings through this path and reads
 * them back, while templates still come from the program folder.
 */
#include "app/app_context.h"
#include "settings/settings.h"
#include "support/test_support.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using testing_support::ScopedEnvironment;
using testing_support::TempDir;

namespace {

// Gives the permission and special bits of a path, masking out the file-type bits. It returns 0 if
// stat fails, so a missing folder fails the 0700 check instead of breaking the test.
mode_t permissionsOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

}  // namespace

TEST(UserFolder, APortableProgramFolderKeepsTheUsersFilesBesideTheProgram) {
    TempDir program;
    TempDir data;
    ScopedEnvironment dataHome("XDG_DATA_HOME", data.path().string());
    // With no marker, the result is the program folder itself, even though XDG_DATA_HOME points
    // elsewhere.
    EXPECT_EQ(core::userFolderFor(program.path()), program.path());
    EXPECT_FALSE(fs::exists(data / "Corvanta"));
}

TEST(UserFolder, AnInstalledProgramFolderUsesThePrivateDataFolder) {
    TempDir program;
    testing_support::writeFile(program / core::kInstalledMarkerName, "");
    TempDir data;

    struct Case {
        const char* label;
        std::optional<std::string> xdgDataHome;
        fs::path expected;
    };
    const Case cases[] = {
        {"XDG_DATA_HOME set", (data / "xdg").string(), data / "xdg" / "Corvanta"},
        {"XDG_DATA_HOME relative", std::string("relative/data"), data / "home" / ".local" / "share" / "Corvanta"},
        {"XDG_DATA_HOME unset", std::nullopt, data / "home" / ".local" / "share" / "Corvanta"},
    };
    // HOME points into the temporary folder, so the fallback cases create their folder there and
    // not in the real home.
    ScopedEnvironment home("HOME", (data / "home").string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedEnvironment dataHome("XDG_DATA_HOME", c.xdgDataHome);
        // The expected path gets an empty last component, which makes the returned folder end with
        // a separator.
        EXPECT_EQ(core::userFolderFor(program.path()), c.expected / "");
        EXPECT_TRUE(fs::is_directory(c.expected));
        // Mode 0700 means only the owner can list or write the user's folder.
        EXPECT_EQ(permissionsOf(c.expected), 0700u);
    }
}

TEST(UserFolder, SettingsOfAnInstalledProgramAreSavedAndLoadedInTheDataFolder) {
    TempDir program;
    testing_support::writeFile(program / core::kInstalledMarkerName, "");
    fs::create_directories(program / "html" / "Paper");
    TempDir data;
    ScopedEnvironment dataHome("XDG_DATA_HOME", data.path().string());

    core::Settings settings;
    settings.thumbWidth = 123;
    settings.userEmail = u"user@example.org";
    ASSERT_TRUE(core::saveSettings(program.path(), settings));

    // The settings file appears only in the data folder. The program folder, which an installed
    // copy may not be able to write, stays untouched.
    EXPECT_FALSE(fs::exists(program / "options.cfg"));
    EXPECT_TRUE(fs::exists(data / "Corvanta" / "options.cfg"));
    const core::Settings loaded = core::loadSettings(program.path());
    EXPECT_EQ(loaded.thumbWidth, 123);
    EXPECT_EQ(loaded.userEmail, u"user@example.org");
    ASSERT_EQ(loaded.templateNames.size(), 1u);  // templates still come from the program folder
    EXPECT_EQ(loaded.templateNames[0], u"Paper");
}
