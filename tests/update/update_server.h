/*
 * Serves one shared answer to every GET from a background thread. answer() replaces the body,
 * status and delay under a mutex, and the handler copies them under the same mutex and records the
 * target before it sleeps. targets() returns a copy of that record. The constructor binds before
 * it starts the thread and waits until the server runs, so base() is valid and requests are
 * accepted as soon as the object exists. The destructor stops the server and joins the thread.
 */
#pragma once
// A stand-in for the maker's update server on 127.0.0.1: answers every GET
// with the bytes and status the test sets, optionally after a delay, and
// keeps each request's target (path and query).
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace update_test {

class UpdateServer {
public:
    UpdateServer() {
        m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            int status = 200;
            std::string body;
            std::chrono::milliseconds delay{};
            {
                std::lock_guard lock(m_mutex);
                m_targets.push_back(request.target);
                status = m_status;
                body = m_body;
                delay = m_delay;
            }
            // The sleep happens outside the lock, so answer() and targets() can run during a slow
            // response. The target is already recorded, which is what the tests poll for.
            std::this_thread::sleep_for(delay);
            response.status = status;
            response.set_content(body, "application/octet-stream");
        });
        // The system picks a free port, so several servers cannot clash, and base() reports it.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~UpdateServer() {
        m_server.stop();
        m_thread.join();
    }
    // Copying is deleted because the handler and the thread capture this.
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    void answer(std::string body, int status = 200, std::chrono::milliseconds delay = {}) {
        std::lock_guard lock(m_mutex);
        m_body = std::move(body);
        m_status = status;
        m_delay = delay;
    }
    std::vector<std::string> targets() const {
        std::lock_guard lock(m_mutex);
        return m_targets;
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_targets;
    std::string m_body;
    int m_status = 200;
    std::chrono::milliseconds m_delay{};
};

}  // namespace update_test
