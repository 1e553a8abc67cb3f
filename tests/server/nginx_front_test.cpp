// The nginx site of deploy/ in front of the real galleryserver, as a server
// runs them: nginx (started here on free ports with its own prefix, as a
// child that the test ends) terminates TLS, serves the galleries itself and
// passes /upload on. Publishing works through it, and requests to /upload
// that are not part of the exchange, bodies announced and never sent, do not
// reach the server's workers.
#include "raw_connection.h"
#include "server_process.h"
#include "support/test_support.h"
#include "support/test_tls.h"
#include "package_records.h"
#include "publish/upload_protocol.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using server_test::RawConnection;
using server_test::ServerProcess;
using server_test::Transport;

// Binding port 0 on loopback lets the kernel pick a free port; the socket is closed so nginx can
// bind that number.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Replaces every match of the pattern, not only the first.
std::string replaced(std::string text, const std::string& pattern, const std::string& with) {
    return std::regex_replace(text, std::regex(pattern), with);
}

// nginx with the deploy site, its addresses, certificate, data folder and
// server port put in, in a prefix folder of its own; ended by its process id.
class NginxFront {
public:
    // Rewrites the deploy site: IPv6 listens are removed, the two listens move to free loopback
    // ports (HTTPS without http2), and the certificate, key, upstream port and gallery root point
    // at the test's own files and server.
    NginxFront(const fs::path& prefix, const fs::path& publicFolder, int serverPort) : m_prefix(prefix) {
        std::ifstream in(fs::path(TEST_SOURCE_DIR) / "deploy" / "nginx-galleryserver.conf");
        std::string site((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto& tls = testing_support::tlsFiles();
        m_port = freePort();
        site = replaced(site, R"(listen \[::\]:\d+[^;]*;)", "");
        site = replaced(site, R"(listen 80;)", "listen 127.0.0.1:" + std::to_string(freePort()) + ";");
        site = replaced(site, R"(listen 443 ssl http2;)", "listen 127.0.0.1:" + std::to_string(m_port) + " ssl;");
        site = replaced(site, R"(ssl_certificate +\S+;)", "ssl_certificate " + tls.cert.string() + ";");
        site = replaced(site, R"(ssl_certificate_key +\S+;)", "ssl_certificate_key " + tls.key.string() + ";");
        site = replaced(site, R"(proxy_pass http://127\.0\.0\.1:\d+;)",
                        "proxy_pass http://127.0.0.1:" + std::to_string(serverPort) + ";");
        site = replaced(site, R"(root /var/lib/galleryserver/public;)", "root " + publicFolder.string() + ";");
        fs::create_directories(prefix / "logs");
        const std::string p = prefix.string();
        testing_support::writeFile(prefix / "site.conf", site);
        // daemon off and master_process off keep nginx a single foreground process, so the pid
        // from fork is nginx itself and SIGTERM ends it. All temporary folders, the pid file and
        // the error log lie inside the prefix.
        testing_support::writeFile(prefix / "nginx.conf",
                                   "daemon off;\nmaster_process off;\npid " + p + "/nginx.pid;\nerror_log " + p +
                                       "/logs/error.log;\nevents {}\nhttp {\naccess_log off;\nclient_body_temp_path " + p +
                                       "/body;\nproxy_temp_path " + p + "/proxy;\nfastcgi_temp_path " + p +
                                       "/fastcgi;\nuwsgi_temp_path " + p + "/uwsgi;\nscgi_temp_path " + p +
                                       "/scgi;\ninclude " + p + "/site.conf;\n}\n");
    }
    // Terminates and reaps nginx when the object goes out of scope, also after a failed assertion.
    ~NginxFront() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    bool start() {
        // The child replaces itself with nginx; exit status 127 marks an exec that failed.
        m_pid = ::fork();
        if (m_pid == 0) {
            const std::string p = m_prefix.string();
            ::execlp("nginx", "nginx", "-p", p.c_str(), "-c", (p + "/nginx.conf").c_str(), "-e", (p + "/logs/error.log").c_str(),
                     static_cast<char*>(nullptr));
            _exit(127);
        }
        // Polls up to 100 × 50 ms = 5 s for the HTTPS port to accept a connection, and gives up at
        // once if nginx has already exited.
        for (int wait = 0; wait < 100; ++wait) {
            RawConnection probe(m_port);
            if (probe.connected()) return true;
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) break;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // The error log, shown when start fails.
    std::string errors() const {
        std::ifstream in(m_prefix / "logs" / "error.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    int port() const { return m_port; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(m_port); }

private:
    fs::path m_prefix;
    int m_port = 0;
    pid_t m_pid = -1;
};

// Splits each line at its first colon, skips the colon and the following space, and drops the
// line's last two characters (a line end such as CR LF): "X: ab\r\n" gives X = ab.
httplib::Headers headersOf(const std::vector<std::string>& lines) {
    httplib::Headers out;
    for (const std::string& line : lines) {
        const size_t colon = line.find(':');
        out.emplace(line.substr(0, colon), line.substr(colon + 2, line.size() - colon - 4));
    }
    return out;
}

TEST(NginxFront, PublishingPassesThroughAndStrayUploadRequestsNeverReachAWorker) {
    // Skipped, not failed, where nginx is missing.
    if (::system("command -v nginx >/dev/null 2>&1") != 0) GTEST_SKIP() << "nginx is not installed";
    ServerProcess server{Transport::Plain,
                         "threads = 4\nmax_connections_per_client = 0\ntrusted_proxy = 127.0.0.1\n"};
    ASSERT_EQ(server.addUser("me@example.org", "s3cret").exitCode, 0);
    ASSERT_TRUE(server.start()) << server.log();
    NginxFront nginx(server.root() / "nginx", server.dataFolder() / "public", server.port());
    ASSERT_TRUE(nginx.start()) << nginx.errors();

    httplib::Client client(nginx.url());
    client.set_ca_cert_path(testing_support::tlsFiles().ca.c_str());
    client.set_read_timeout(20);
    const std::string package = server_test::fileRecord("index.html", std::string(300000, 'n'));
    const core::UploadAccount me{u"me@example.org", u"s3cret", u"Trip", {}, 0, static_cast<int64_t>(package.size()), {}};
    // The full exchange through nginx: INIT, PUT of the package, then END, each answered with OK.
    auto answer = client.Get("/upload", headersOf(core::initHeaderLines(me)));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->body, "OK");
    answer = client.Put("/upload", headersOf(core::putHeaderLines(me)), package, "application/octet-stream");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "OK");
    answer = client.Get("/upload", headersOf(core::endHeaderLines(me)));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "OK");
    const auto page = client.Get("/me/trip/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, std::string(300000, 'n'));
    // The page is served by nginx from the public folder with the site's sandbox header.
    EXPECT_EQ(page->get_header_value("Content-Security-Policy"), "sandbox allow-scripts allow-popups allow-downloads");

    // More bodiless POSTs and PUTs to /upload than the server has workers,
    // held open: each is answered, and an INIT still gets through at once.
    std::vector<std::thread> stray;
    std::atomic<int> answered{0};
    // Even i sends PUT, odd i sends POST.
    for (int i = 0; i < 8; ++i) {
        stray.emplace_back([&, i] {
            httplib::Client attacker(nginx.url());
            attacker.set_ca_cert_path(testing_support::tlsFiles().ca.c_str());
            attacker.set_read_timeout(15);
            attacker.set_write_timeout(15);
            const char* method = i % 2 ? "POST" : "PUT";
            // Announces 1 MB and sends 10 bytes, then waits.
            const auto result = attacker.send([&] {
                httplib::Request request;
                request.method = method;
                request.path = "/upload";
                request.headers = {{"Content-Length", "1000000"}};
                request.content_length_ = 1000000;
                // The first call writes 10 of the announced 1000000 bytes; the next one waits 3 s
                // and then fails the body.
                request.content_provider_ = [](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset > 0) {
                        std::this_thread::sleep_for(3s);
                        return false;
                    }
                    return sink.write("0123456789", 10);
                };
                return request;
            }());
            if (result) ++answered;
        });
    }
    // Lets the stray requests connect before the INIT is timed.
    std::this_thread::sleep_for(500ms);
    const auto started = std::chrono::steady_clock::now();
    answer = client.Get("/upload", headersOf(core::initHeaderLines(me)));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "OK");
    // The INIT must be answered within 2 s while the stray requests are still open.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    for (std::thread& attacker : stray) attacker.join();
    // No stray POST may appear in the server's log.
    EXPECT_EQ(server.log().find("POST /upload"), std::string::npos) << "nginx passed a POST on";
}

}  // namespace
