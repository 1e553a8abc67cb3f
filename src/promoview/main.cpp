// promoview: shows one of the promotion pages installed beside the program,
// chosen at random, in a small window. Started by albumbuilder when it exits.
#include "promoview/page_choice.h"
#include "promoview/promo_window.h"

#include <QApplication>
#include <QFile>

#include <unistd.h>

#include <ctime>

int main(int argc, char** argv) {
    // Chromium's sandbox refuses to run as root; everyone else keeps it.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Qt WebEngine shares its OpenGL context with the window system's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvanta"));

    const std::filesystem::path advFolder =
        std::filesystem::path(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString()) / "adv";
    const int index = promoview::choosePage(promoview::countPages(advFolder), std::time(nullptr),
                                            promoview::cRuntimeGenerator());

    promoview::PromoWindow window;
    window.showPage(QFile::decodeName(promoview::pageFile(advFolder, index).c_str()));
    window.show();
    return QApplication::exec();
}
