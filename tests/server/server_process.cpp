/*
 * Runs the galleryserver program as a child process for the tests. The constructor writes a
 * configuration file under a temporary root. start forks and execs the server with its standard
 * error piped to a reader thread, which appends to a shared log under a mutex; start then scans
 * that log for the port the server announces. stop signals and reaps the child and joins the
 * reader, and start calls stop first, so the same object can restart the server on the same data
 * folder.
 */
#include "server_process.h"

#include "support/test_tls.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>

namespace server_test {

namespace fs = std::filesystem;

fs::path galleryserverProgram() { return testing_support::programFolder() / "galleryserver"; }

ServerProcess::ServerProcess(Transport transport, std::string extraConfig)
    : m_data(m_root / "data"), m_config(m_root / "server.conf"), m_transport(transport) {
    // With port = 0 the server chooses its own port, which start reads back from the log;
    // extraConfig is appended after these lines.
    std::string config = "listen_address = 127.0.0.1\nport = 0\ndata_folder = data\nthreads = 8\n";
    if (transport == Transport::Tls) {
        const auto& tls = testing_support::tlsFiles();
        config += "tls_certificate = " + tls.cert.string() + "\ntls_key = " + tls.key.string() + "\n";
    }
    testing_support::writeFile(m_config, config + extraConfig);
}

ServerProcess::~ServerProcess() { stop(); }

testing_support::CommandResult ServerProcess::addUser(const std::string& email, const std::string& password,
                                                      std::vector<std::string> extra) {
    std::vector<std::string> args = {"--config", m_config.string(), "add-user", email};
    args.insert(args.end(), extra.begin(), extra.end());
    // The password reaches add-user on standard input, followed by a newline.
    return testing_support::runProgram(galleryserverProgram(), args, password + "\n");
}

testing_support::CommandResult ServerProcess::command(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--config", m_config.string()};
    all.insert(all.end(), args.begin(), args.end());
    return testing_support::runProgram(galleryserverProgram(), all, std::string());
}

bool ServerProcess::start() {
    stop();
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return false;
    m_port = 0;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        const std::string program = galleryserverProgram().string();
        const std::string config = m_config.string();
        ::execl(program.c_str(), program.c_str(), "--config", config.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails.
        _exit(127);
    }
    ::close(pipeFds[1]);
    // Only text logged after this offset is searched, so a restart cannot pick up the port
    // announced by an earlier run.
    const size_t logStart = log().size();
    m_reader = std::thread([this, fd = pipeFds[0]] { readLog(fd); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        {
            std::lock_guard lock(m_mutex);
            std::smatch found;
            const std::string fresh = m_log.substr(logStart);
            if (std::regex_search(fresh, found, std::regex("listening on port ([0-9]+)"))) {
                m_port = std::stoi(found[1]);
                return true;
            }
        }
        // If the child exits before announcing a port, m_pid is cleared so stop does not signal
        // it.
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Runs on m_reader until read returns 0 (every write end closed) or fails.
void ServerProcess::readLog(int fd) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        std::lock_guard lock(m_mutex);
        m_log.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
}

void ServerProcess::stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    if (m_reader.joinable()) m_reader.join();
}

void ServerProcess::kill() {
    // SIGKILL first, then stop reaps the child and joins the reader.
    if (m_pid > 0) ::kill(m_pid, SIGKILL);
    stop();
}

std::string ServerProcess::baseUrl() const {
    // The port is 0 until start has found the announcement.
    return std::string(m_transport == Transport::Tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

std::string ServerProcess::log() const {
    std::lock_guard lock(m_mutex);
    return m_log;
}

}  // namespace server_test
