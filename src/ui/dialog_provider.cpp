#include "ui/dialog_provider.h"

#include "app/text_table.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>

namespace ui {

namespace {

// An opener that ends with a failure later than this was a browser the user
// has used and closed, not one that could not start.
constexpr qint64 kOpenFailureWindowMs = 15000;

QString caption() { return QString::fromStdU16String(core::lookupText(u"ProgName")); }

QStringList runFileDialog(QWidget* owner, const FileDialogRequest& request, QFileDialog::AcceptMode mode,
                          QFileDialog::FileMode fileMode) {
    QFileDialog dialog(owner, request.caption, request.folder);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(fileMode);
    // The filter names carry their own pattern lists; Qt need not repeat them.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    QStringList filters;
    for (const FileFilter& filter : request.filters) filters << qtNameFilter(filter);
    dialog.setNameFilters(filters);
    if (!request.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.defaultSuffix);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

}  // namespace

QString qtNameFilter(const FileFilter& filter) {
    QStringList patterns;
    for (const QString& pattern : filter.patterns.split(u';', Qt::SkipEmptyParts)) {
        if (pattern == u"*.*") {
            patterns << QStringLiteral("*");
            continue;
        }
        patterns << pattern;
        if (pattern.toUpper() != pattern) patterns << pattern.toUpper();
    }
    return filter.name + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

QStringList QtDialogProvider::chooseFilesToOpen(QWidget* owner, const FileDialogRequest& request) {
    return runFileDialog(owner, request, QFileDialog::AcceptOpen, QFileDialog::ExistingFiles);
}

QString QtDialogProvider::chooseFileToOpen(QWidget* owner, const FileDialogRequest& request) {
    const QStringList files = runFileDialog(owner, request, QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
    return files.isEmpty() ? QString() : files.first();
}

QString QtDialogProvider::chooseFileToSave(QWidget* owner, const FileDialogRequest& request) {
    const QStringList files = runFileDialog(owner, request, QFileDialog::AcceptSave, QFileDialog::AnyFile);
    return files.isEmpty() ? QString() : files.first();
}

QString QtDialogProvider::chooseFolder(QWidget* owner, const QString& title, const QString& startFolder) {
    return QFileDialog::getExistingDirectory(owner, title, startFolder);
}

void QtDialogProvider::showMessage(QWidget* owner, const QString& text, MessageIcon icon) {
    const QMessageBox::Icon qtIcon = icon == MessageIcon::Information ? QMessageBox::Information
                                     : icon == MessageIcon::Warning   ? QMessageBox::Warning
                                                                      : QMessageBox::Critical;
    QMessageBox box(qtIcon, caption(), text, QMessageBox::Ok, owner);
    box.exec();
}

bool QtDialogProvider::askYesNo(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::Question, caption(), text, QMessageBox::Yes | QMessageBox::No, owner);
    return box.exec() == QMessageBox::Yes;
}

bool QtDialogProvider::askYesNoDefaultNo(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::Question, caption(), text, QMessageBox::Yes | QMessageBox::No, owner);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
void QtDialogProvider::openExternally(const QUrl& url, QObject* context, std::function<void()> onFailure) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        // Without xdg-utils, Qt's own ways ($BROWSER, the desktop portal) are left.
        if (!QDesktopServices::openUrl(url) && context && onFailure) onFailure();
        return;
    }
    // xdg-open runs the browser itself when no desktop takes the address, and
    // ends with a failure when every browser refuses. It is watched, not waited
    // for. It has no parent: a browser it became must outlive the window, and
    // a QProcess ends its process when destroyed.
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString()});
    process->setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) process->deleteLater();
    });
    if (context && onFailure) {
        QElapsedTimer started;
        started.start();
        const auto failed = [started, onFailure] {
            if (started.elapsed() < kOpenFailureWindowMs) onFailure();
        };
        QObject::connect(process, &QProcess::finished, context, [failed](int exitCode, QProcess::ExitStatus status) {
            if (status != QProcess::NormalExit || exitCode != 0) failed();
        });
        QObject::connect(process, &QProcess::errorOccurred, context, [failed](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) failed();
        });
    }
    process->start();
}

}  // namespace ui
