// Drives the album editor window on an installed program folder, as the
// installation test runs it under an unprivileged user:
//   installed_window_check PROGRAM_FOLDER add PICTURE   adds the picture (autosaves)
//   installed_window_check PROGRAM_FOLDER expect PICTURE  checks a new start shows it
// Prints where the album was saved; exits 0 when the step did what it should.
#include "../ui/window_fixture.h"

#include <QApplication>

#include <iostream>

namespace {

int fail(const std::string& message) {
    std::cerr << "installed_window_check: " << message << '\n';
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 4) return fail("usage: installed_window_check PROGRAM_FOLDER add|expect PICTURE");
    const std::filesystem::path programFolder = argv[1];
    const std::string step = argv[2];
    const QString picture = QString::fromLocal8Bit(argv[3]);

    core::AppContext& context = core::appContext();
    context.programFolder = programFolder / "";
    context.textTable = core::loadTextTable(context.programFile("app.dat"));
    const std::filesystem::path albumFile = context.userFile("photo.gal");
    std::cout << "album file: " << albumFile.string() << '\n';

    window_testing::ScriptedDialogs dialogs;
    ui::MainWindow window(&dialogs);
    window.loadInitialAlbum(albumFile);
    window.show();
    QCoreApplication::processEvents();

    const QStringList shown = [&] {
        QStringList paths;
        auto* list = window.findChild<ui::AlbumList*>(QStringLiteral("1000"));
        for (int row = 0; list && row < list->count(); ++row) paths << list->item(row)->text();
        return paths;
    }();
    if (step == "add") {
        if (!shown.isEmpty()) return fail("a fresh user's window is not empty");
        dialogs.filesToOpen.push_back({picture});
        window.addItems();
        core::Album saved;
        if (!core::loadAlbum(albumFile, saved) || saved.entries.size() != 1) {
            return fail("the edit was not saved to " + albumFile.string());
        }
        return dialogs.messages.isEmpty() ? 0 : fail("the window reported: " + dialogs.messages.join(' ').toStdString());
    }
    if (step == "expect") {
        return shown == QStringList{picture} ? 0 : fail("the second start shows: " + shown.join(' ').toStdString());
    }
    return fail("unknown step " + step);
}
