#pragma once
// The information popup (dialog 145): a small bordered window that shows an
// album entry's path, file size and picture size beside the mouse pointer.
// It never takes the focus or the mouse, so the list under it keeps both.
#include <QFrame>
#include <QSize>
#include <QString>

class QLabel;
class QPlainTextEdit;

namespace ui {

// The entry's path, CR LF, then "Size: " bytes "b ", "Width: " w, " Height: " h
// (captions from the text table). A picture's size comes from its header; any
// other file is a movie whose size is `movieSize`. A file whose size cannot be
// read shows -1 bytes.
QString infoText(const QString& path, QSize movieSize);

class InfoPopup : public QFrame {
    Q_OBJECT
public:
    explicit InfoPopup(QWidget* parent = nullptr);

    void setInfo(const QString& info, const QString& closeHelp);
    QString info() const;

private:
    QPlainTextEdit* m_info;
    QLabel* m_closeHelp;
    QString m_infoText;
};

}  // namespace ui
