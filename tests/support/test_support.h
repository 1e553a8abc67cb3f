#pragma once
// Fixtures shared by the test programs.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Sets (or, given nothing, removes) an environment variable for one test and
// puts the old value back afterwards; child processes see it too.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, std::optional<std::string> value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Runs `action` in a child process whose files cannot grow past `limitBytes`
// (as on a full disk, and effective for root too); gives what it returned.
bool runWithFileSizeLimit(size_t limitBytes, const std::function<bool()>& action);

// Runs `action` in a child process as an unprivileged user (under root the
// child becomes nobody/nogroup, so file permissions bind it as they bind a
// user); gives what it returned. Files it must reach have to be open to others.
bool runAsUnprivilegedUser(const std::function<bool()>& action);

// The built program folder (with albumtool, app.dat and html/).
std::filesystem::path programFolder();

// Copies the built program's templates and texts into `folder` and makes it
// the program folder of this process (its text table loaded); false when the
// copy fails.
bool useProgramCopy(const std::filesystem::path& folder);

void writeFile(const std::filesystem::path& path, std::string_view bytes);
std::string readFile(const std::filesystem::path& path);

// UTF-16LE bytes of a text, for building files in tests.
std::string utf16le(std::u16string_view text);
// Bytes from a list of values 0..255.
std::string bytes(std::initializer_list<int> values);

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    long peakMemoryKb = 0;  // the program's peak resident memory
};

// Runs a program with arguments (no shell) and collects its output; `input`,
// when given, is its standard input (else it inherits the test's).
CommandResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::optional<std::string>& input = std::nullopt);
// albumtool from the program folder.
CommandResult runAlbumtool(const std::vector<std::string>& args);

}  // namespace testing_support
