#pragma once
// What the window asks of the user and of the desktop: file and folder
// dialogs, message boxes, and opening a file or address with the user's
// default program. The program uses QtDialogProvider; widget tests answer
// through a provider of their own. All calls are made on the GUI thread.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QWidget;

namespace ui {

struct FileFilter {
    QString name;      // the text the user sees
    QString patterns;  // ";"-separated, e.g. "*.jpg;*.jpeg"
};

struct FileDialogRequest {
    QString caption;           // empty: the dialog's own caption
    QString folder;            // initial folder; empty: the dialog's choice
    QList<FileFilter> filters;
    QString defaultSuffix;     // added when the user types a name without one; no dot
};

enum class MessageIcon { Information, Warning, Critical };

class DialogProvider {
public:
    virtual ~DialogProvider() = default;

    // Several files chosen at once, in the order the dialog gives them;
    // empty when the user cancels.
    virtual QStringList chooseFilesToOpen(QWidget* owner, const FileDialogRequest& request) = 0;
    // One file; empty when the user cancels.
    virtual QString chooseFileToOpen(QWidget* owner, const FileDialogRequest& request) = 0;
    virtual QString chooseFileToSave(QWidget* owner, const FileDialogRequest& request) = 0;
    virtual QString chooseFolder(QWidget* owner, const QString& caption, const QString& startFolder) = 0;

    // A message box with an OK button.
    virtual void showMessage(QWidget* owner, const QString& text, MessageIcon icon) = 0;
    // A question with Yes and No buttons; true for Yes.
    virtual bool askYesNo(QWidget* owner, const QString& text) = 0;
    // The same question where No is the default button, for questions whose
    // Yes throws something away: Enter or a hasty click on the default keeps it.
    virtual bool askYesNoDefaultNo(QWidget* owner, const QString& text) { return askYesNo(owner, text); }

    // The desktop's default action on a file or address. When no program can
    // be started for it, or the one started gives up at once (no browser, or a
    // browser that refuses to run), `onFailure` runs on the GUI thread, maybe
    // after this call has returned, and only while `context` lives. Without a
    // context, failures are silent.
    virtual void openExternally(const QUrl& url, QObject* context, std::function<void()> onFailure) = 0;
    void openExternally(const QUrl& url) { openExternally(url, nullptr, {}); }
};

// Qt's own dialogs and QDesktopServices.
class QtDialogProvider : public DialogProvider {
public:
    QStringList chooseFilesToOpen(QWidget* owner, const FileDialogRequest& request) override;
    QString chooseFileToOpen(QWidget* owner, const FileDialogRequest& request) override;
    QString chooseFileToSave(QWidget* owner, const FileDialogRequest& request) override;
    QString chooseFolder(QWidget* owner, const QString& caption, const QString& startFolder) override;
    void showMessage(QWidget* owner, const QString& text, MessageIcon icon) override;
    bool askYesNo(QWidget* owner, const QString& text) override;
    bool askYesNoDefaultNo(QWidget* owner, const QString& text) override;
    using DialogProvider::openExternally;
    void openExternally(const QUrl& url, QObject* context, std::function<void()> onFailure) override;
};

// A filter in Qt's form: the name, then the patterns in parentheses separated
// by spaces, each also in capitals (file names here are case-sensitive, but
// IMG_0001.JPG is a photo too). "*.*" means every file.
QString qtNameFilter(const FileFilter& filter);

}  // namespace ui
