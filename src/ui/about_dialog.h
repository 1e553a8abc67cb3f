#pragma once
// The About box (dialog 21000): program name, version, rights notice and the
// contact address as a link that opens a mail to it.
#include "ui/link_label.h"

#include <QDialog>

namespace ui {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    // `opener` opens the contact link (see LinkLabel); empty keeps the default.
    explicit AboutDialog(QWidget* parent = nullptr, LinkLabel::Opener opener = {});
};

}  // namespace ui
