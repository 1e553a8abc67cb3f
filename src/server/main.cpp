// galleryserver: the server that albumbuilder and albumtool publish galleries
// to, and that serves them to visitors.
//   galleryserver [--config FILE]                       serve
//   galleryserver [--config FILE] add-user EMAIL [--name NAME]
//   galleryserver [--config FILE] remove-user EMAIL
//   galleryserver [--config FILE] list-users
//   galleryserver --version
#include "server/account_commands.h"
#include "server/gallery_server.h"
#include "server/server_config.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <iostream>
#include <thread>

namespace {

constexpr const char* kHelp =
    "usage: galleryserver [--config FILE] [COMMAND]\n"
    "       galleryserver --help | --version\n"
    "Without a command, serves galleries and takes uploads until stopped (Ctrl+C or SIGTERM).\n"
    "Commands:\n"
    "  add-user EMAIL [--name NAME]  add an account (or change its password); the password is read\n"
    "                                from the terminal without echo, or from standard input\n"
    "  remove-user EMAIL             remove an account\n"
    "  list-users                    list the accounts' e-mails and names\n"
    "Without --config the server listens on 127.0.0.1:8080 and keeps its data in\n"
    "$XDG_DATA_HOME/corvanta-galleryserver.\n";

// Every connection takes a descriptor, and uploads, unpacking and the files
// being served take more: the soft limit goes up to the hard one, and a limit
// still too small for the connection cap is reported.
void raiseDescriptorLimit(const server::ServerConfig& config) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    const auto needed = static_cast<rlim_t>(config.http.maxConnections) + 256;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        std::cerr << "galleryserver: the descriptor limit (" << limit.rlim_cur << ") is below max_connections ("
                  << config.http.maxConnections << ") plus room for files; raise it (LimitNOFILE) or lower max_connections\n";
    }
}

int serve(const server::ServerConfig& config) {
    // SIGINT and SIGTERM are taken by one thread that stops the server cleanly.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    raiseDescriptorLimit(config);

    server::GalleryServer gallery(config);
    std::string error;
    if (!gallery.start(error)) {
        std::cerr << "galleryserver: " << error << '\n';
        return 1;
    }
    const server::ServerConfig& used = gallery.config();
    std::cerr << "galleryserver: serving galleries from " << used.dataFolder.string() << " on "
              << used.listenAddress << ":" << gallery.port() << (used.tls() ? " (HTTPS)" : "") << "\n"
              << "galleryserver: galleries at " << used.publicUrl << "/, uploads at " << used.uploadUrl()
              << " (the address for the Options dialog)\n"
              << "galleryserver: listening on port " << gallery.port() << std::endl;
    std::thread watcher([&gallery, stopSignals] {
        int signalNumber = 0;
        sigwait(&stopSignals, &signalNumber);
        gallery.stop();
    });
    gallery.run();
    // run() also returns when listening fails; let the watcher go either way.
    pthread_kill(watcher.native_handle(), SIGTERM);
    watcher.join();
    std::cerr << "galleryserver: stopped" << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    server::ServerConfig config = server::completeConfig(server::defaultConfig());
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kHelp;
        return 0;
    }
    if (!args.empty() && args[0] == "--version") {
        std::cout << "galleryserver " << ALBUM_PROGRAM_VERSION << '\n';
        return 0;
    }
    if (!args.empty() && args[0] == "--config") {
        if (args.size() < 2) {
            std::cerr << kHelp;
            return 2;
        }
        const server::ConfigResult loaded = server::loadConfig(args[1]);
        if (!loaded.config) {
            std::cerr << "galleryserver: " << loaded.error << '\n';
            return 1;
        }
        config = *loaded.config;
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return serve(config);
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "add-user") return server::addUser(config, args);
    if (command == "remove-user") return server::removeUser(config, args);
    if (command == "list-users") return server::listUsers(config, args);
    std::cerr << kHelp;
    return 2;
}
