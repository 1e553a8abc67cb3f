#pragma once
// The real galleryserver program for the server tests: a data folder and a
// configuration file in a temporary folder, accounts added with the program's
// own add-user command, and the server process started on a free port of
// 127.0.0.1 (HTTPS with the test CA, or plain HTTP).
#include "support/test_support.h"

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace server_test {

enum class Transport { Plain, Tls };

class ServerProcess {
public:
    explicit ServerProcess(Transport transport = Transport::Tls, std::string extraConfig = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // add-user with the password on standard input; gives the command's result.
    testing_support::CommandResult addUser(const std::string& email, const std::string& password,
                                           std::vector<std::string> extra = {});
    testing_support::CommandResult command(const std::vector<std::string>& args);

    // Starts the server and waits until it listens; false when it did not.
    bool start();
    // SIGTERM and wait; or SIGKILL for a crash.
    void stop();
    void kill();

    int port() const { return m_port; }
    std::string baseUrl() const;
    std::string uploadUrl() const { return baseUrl() + "/upload"; }
    const std::filesystem::path& dataFolder() const { return m_data; }
    const std::filesystem::path& root() const { return m_root.path(); }
    std::string log() const;

private:
    void readLog(int fd);

    testing_support::TempDir m_root;
    std::filesystem::path m_data;
    std::filesystem::path m_config;
    Transport m_transport;
    pid_t m_pid = -1;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::string m_log;
    std::thread m_reader;
};

std::filesystem::path galleryserverProgram();

}  // namespace server_test
