/*
 * Gives tests process-level helpers: temporary folders and environment variables that their
 * destructors put back, child processes that run an action under a file-size limit or as an
 * unprivileged user, and a runner that starts a program without a shell and captures its output.
 * The forking helpers share one pattern: the child runs the action and exits 0 only when it
 * returned true, and the parent waits and reads that back. Anything the action changes in memory
 * stays in the child; only files and the boolean reach the test. useProgramCopy changes the
 * process-wide app context, so later code in the same process sees the copied folder and its text
 * table.
 */
#include "support/test_support.h"

#include "app/app_context.h"
#include "app/text_table.h"
#include "gallery/gallery_files.h"

#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {

// Only the name pointer is kept, so the string it points to must outlive the object. The old value
// is read before any change so the destructor can restore it.
ScopedEnvironment::ScopedEnvironment(const char* name, std::optional<std::string> value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

// With no old value recorded the variable is removed, so a variable that did not exist before the
// test does not exist after it.
ScopedEnvironment::~ScopedEnvironment() {
    if (m_old) {
        ::setenv(m_name, m_old->c_str(), 1);
    } else {
        ::unsetenv(m_name);
    }
}

TempDir::TempDir() {
    // mkdtemp fills in the trailing XXXXXX in place with a unique suffix and creates the folder. A
    // failure throws, so every constructed TempDir has a real folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "albumtest.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir() {
    // Every error goes into ec and is left unreported, because a destructor must not throw.
    std::error_code ec;
    // Tests make files read-only on purpose; give write access back before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Symbolic links are skipped because changing their permissions would act on their
        // targets, which may lie outside the folder.
        if (!it->is_symlink()) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
    }
    // The iterator visits only the contents, so the top folder gets its write access back here.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

bool runWithFileSizeLimit(size_t limitBytes, const std::function<bool()>& action) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Without this, the default action of SIGXFSZ would kill the child, and the parent would
        // read false before the action could handle its failed write.
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        const rlimit limit{limitBytes, limitBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // _exit skips the static destructors the child shares with the parent, such as the folder
        // held by tlsFiles, so the child cannot remove files the parent still uses.
        _exit(action() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal is not WIFEXITED, so a crash in the action counts as false, the
    // same as a false return.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool runAsUnprivilegedUser(const std::function<bool()>& action) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Only root can switch users; anyone else runs the action as themselves.
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            const group* nogroup = ::getgrnam("nogroup");
            // Exit code 2 reads as false in the parent. Because the child exits before the action
            // whenever a lookup or a privilege drop fails, the action never runs as root.
            if (!nobody || !nogroup) _exit(2);
            // Supplementary groups first, then the group, then the user: after setuid nothing can be changed.
            if (::setgroups(0, nullptr) != 0 || ::setgid(nogroup->gr_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
                _exit(2);
            }
        }
        _exit(action() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::filesystem::path programFolder() { return TEST_PROGRAM_FOLDER; }

bool useProgramCopy(const std::filesystem::path& folder) {
    // Passing an error code makes copy_file report failure by returning false instead of throwing.
    std::error_code error;
    if (!core::copyFolder(programFolder() / "html", folder / "html") ||
        !std::filesystem::copy_file(programFolder() / "app.dat", folder / "app.dat",
                                    std::filesystem::copy_options::overwrite_existing, error)) {
        return false;
    }
    // Both copies must succeed before the shared context changes, so a false return leaves the
    // program folder and text table as they were.
    core::AppContext& context = core::appContext();
    context.programFolder = folder;
    context.textTable = core::loadTextTable(folder / "app.dat");
    return true;
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    // trunc empties an existing file first, so a shorter content never leaves old bytes behind. A
    // failed open or write throws with the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // A file that cannot be opened gives an empty string, not an exception.
    content << in.rdbuf();
    return content.str();
}

std::string utf16le(std::u16string_view text) {
    std::string out;
    for (char16_t unit : text) {
        // Low byte first: u"A" gives 0x41 0x00, and a unit such as 0x20AC gives 0xAC 0x20. A
        // surrogate pair comes out as two units, four bytes.
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    // Each value becomes one char, so bytes({0x47, 0}) is a two-byte string with an embedded zero.
    for (int value : values) out += static_cast<char>(value);
    return out;
}

CommandResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::optional<std::string>& input) {
    // The scratch folder outlives the child because the parent waits before reading it. It is
    // removed when this function returns.
    TempDir scratch;
    const auto outPath = scratch / "out";
    const auto errPath = scratch / "err";
    const auto inPath = scratch / "in";
    if (input) writeFile(inPath, *input);
    const pid_t child = ::fork();
    if (child == 0) {
        // argv is built in the child after fork, from its own copies, because execv takes
        // non-const char pointers and needs a list that ends with nullptr.
        std::vector<char*> argv;
        std::string programText = program.string();
        argv.push_back(programText.data());
        std::vector<std::string> copies(args);
        for (auto& arg : copies) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // Exit code 127 marks a child that could not redirect its output or start the program. A
        // program that itself exits with 127 gives the same code.
        if (!std::freopen(outPath.c_str(), "w", stdout) || !std::freopen(errPath.c_str(), "w", stderr)) _exit(127);
        if (input && !std::freopen(inPath.c_str(), "r", stdin)) _exit(127);
        ::execv(programText.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    // wait4 waits for this child only and fills usage with that child's resource use.
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    CommandResult result;
    // A child ended by a signal gives -1 instead of an exit code.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // On Linux, ru_maxrss is counted in kilobytes.
    result.peakMemoryKb = usage.ru_maxrss;
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

CommandResult runAlbumtool(const std::vector<std::string>& args) {
    return runProgram(programFolder() / "albumtool", args);
}

}  // namespace testing_support
