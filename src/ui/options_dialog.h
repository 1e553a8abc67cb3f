#pragma once
// The Options dialog (dialog 146): the page grid and template, the three
// picture sizes with their qualities, the kind of large picture and the
// upload account. It shows the settings stored in "options.cfg" among the
// user's files of a program folder (see core::userFolderFor) and writes them
// back there only when the user presses Save; Cancel, Escape, the close box
// and Enter in a field leave the file untouched. Numbers are parsed and held
// to their ranges when saving (settings/number_entry.h); an upload address
// that publishing could not use is refused with a message.
// Runs on the GUI thread; controls carry their resource numbers as names.
#include "settings/settings.h"

#include <QDialog>

#include <filesystem>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace ui {

class DialogProvider;
class TemplatePreview;

class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    // `dialogs` tells the user when the settings cannot be written.
    OptionsDialog(const std::filesystem::path& programFolder, DialogProvider& dialogs, QWidget* parent = nullptr);

    // Reads the controls into the settings, writes "options.cfg" and closes.
    // When the upload address cannot be used or the file cannot be written,
    // the user is told and the dialog stays open, so nothing typed is lost.
    void save();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void createControls();
    void fillControls();
    void showTemplatePreview();
    void updateLargeEditsEnabled();
    QLineEdit* numberEdit(int id) const;
    static int editIdFor(int32_t core::Settings::*field);

    std::filesystem::path m_programFolder;
    DialogProvider& m_dialogs;
    core::Settings m_settings;

    QComboBox* m_templates = nullptr;
    QComboBox* m_largeMode = nullptr;
    QLineEdit* m_publishCgi = nullptr;
    QLineEdit* m_userEmail = nullptr;
    QLineEdit* m_password = nullptr;
    QCheckBox* m_private = nullptr;
    TemplatePreview* m_preview = nullptr;
};

}  // namespace ui
