// How long the album editor window takes to answer a key press typed right
// after the user selects a large photo. The selection and the key press are
// queued together, as a user's quick click-and-type arrives; the figure is
// the time from queuing both to the description field taking the key.
// Prints the median and the maximum over the runs, and the time until the
// preview shows the photo.
//
// Usage: key_latency PROGRAM_FOLDER BIG.jpg SMALL.jpg RUNS
#include "album/album_file.h"
#include "app/app_context.h"
#include "app/text.h"
#include "app/text_table.h"
#include "ui/main_window.h"
#include "ui/picture_frame.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the event loop until `done` or the limit. It sleeps between events
// (a 5 ms tick wakes it), so that it takes no processor time from a decode
// on another thread.
void waitFor(const std::function<bool()>& done, double limitMs) {
    QTimer tick;
    tick.start(5);
    const auto start = Clock::now();
    while (!done() && millisecondsSince(start) < limitMs) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

std::string peakMemory() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return line.substr(6);
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: key_latency PROGRAM_FOLDER BIG.jpg SMALL.jpg RUNS\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const std::filesystem::path folder = argv[1];
    const int runs = std::stoi(argv[4]);
    core::AppContext& context = core::appContext();
    context.programFolder = folder / "";
    context.textTable = core::loadTextTable(folder / "app.dat");

    core::Album album;
    album.entries = {{core::fromPath(argv[2]), 0}, {core::fromPath(argv[3]), 0}};
    core::saveAlbum(folder / "photo.gal", album);
    ui::MainWindow window;
    window.loadInitialAlbum(folder / "photo.gal");
    window.show();
    QCoreApplication::processEvents();
    auto* list = window.findChild<QListWidget*>(QStringLiteral("1000"));
    auto* description = window.findChild<QLineEdit*>(QStringLiteral("1001"));
    auto* frame = window.findChild<ui::PictureFrame*>(QStringLiteral("1003"));

    std::vector<double> latencies;
    for (int run = 0; run < runs; ++run) {
        // Start from the small photo, fully shown, so that the big one is decoded anew.
        list->setCurrentRow(1);
        waitFor([&] { return !frame->picture().isNull(); }, 60000);
        const QSize smallShown = frame->picture().size();

        Clock::time_point keyQueued;
        bool keyHandled = false;
        double latency = 0;
        const auto connection = QObject::connect(description, &QLineEdit::textEdited, [&] {
            if (!keyHandled) latency = millisecondsSince(keyQueued);
            keyHandled = true;
        });
        // The selection change and the key press are queued together, in this
        // order: a window that decodes on its own thread answers the key only
        // once the decode is over.
        const auto selected = Clock::now();
        keyQueued = selected;
        QMetaObject::invokeMethod(list, [list] { list->setCurrentRow(0); }, Qt::QueuedConnection);
        QCoreApplication::postEvent(description, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
        waitFor([&] { return keyHandled; }, 60000);
        QObject::disconnect(connection);
        latencies.push_back(latency);
        // The preview itself: until the picture area holds the big photo.
        waitFor([&] { return !frame->picture().isNull() && frame->picture().size() != smallShown; }, 60000);
        std::printf("run %d: key answered after %.1f ms; preview after %.0f ms\n", run + 1, latency,
                    millisecondsSince(selected));
        std::fflush(stdout);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("key press during the decode: median %.1f ms, max %.1f ms over %d runs; peak memory%s\n",
                latencies[latencies.size() / 2], latencies.back(), runs, peakMemory().c_str());
    return 0;
}
