// albumbuilder: the album editor window.
#include "ui/application.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication qtApplication(argc, argv);
    ui::Application application;
    application.startUp();
    application.run();
    application.shutDown();
    return 0;
}
