// albumbuilder: the album editor window.
#include "ui/application.h"

#include "ui/window_jobs.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    QApplication qtApplication(argc, argv);
    // The desktop matches the window to its menu entry and icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.corvanta.Pictavo"));
    ui::Application application;
    application.startUp();
    application.run();
    application.shutDown();
    // A job that did not end in time after the window closed still runs;
    // ending the process now keeps the library teardown from running under it.
    if (ui::WindowJobs::workersLeftRunning() > 0) std::_Exit(0);
    return 0;
}
