#include "ui/options_dialog.h"

#include "app/app_context.h"
#include "app/text.h"
#include "settings/number_entry.h"
#include "ui/dialog_controls.h"
#include "ui/dialog_provider.h"
#include "ui/template_preview.h"
#include "ui/window_look.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace ui {

namespace {

struct Caption {
    int id;
    const char16_t* key;
    int x, y, w, h;
};

// Group boxes first: they are drawn behind the controls they frame.
constexpr Caption kGroups[] = {
    {1024, u"PageParam", 7, 7, 223, 25},     {1010, u"ThumbParam", 7, 33, 223, 25},
    {1017, u"ImageParam", 7, 59, 223, 25},   {1031, u"LargeParam", 7, 85, 332, 25},
    {1050, u"UploadParam", 7, 111, 332, 25},
};

// The width, height and quality labels, and those of the column count, the
// server address, the e-mail address and the password, reach to their edits
// so that their captions fit.
constexpr Caption kLabels[] = {
    {1025, u"RowsNum", 15, 20, 19, 8},   {1027, u"ColsNum", 65, 20, 32, 8},   {1035, u"Template", 124, 20, 30, 8},
    {1012, u"Width", 13, 46, 32, 8},     {1013, u"Height", 87, 46, 34, 8},    {1015, u"Quality", 163, 46, 34, 8},
    {1019, u"Width", 13, 72, 32, 8},     {1020, u"Height", 87, 72, 34, 8},    {1022, u"Quality", 163, 72, 34, 8},
    {1032, u"Width", 13, 98, 32, 8},     {1034, u"Height", 87, 98, 34, 8},    {1037, u"Quality", 163, 98, 34, 8},
    {1039, u"PublishCgi", 11, 124, 20, 8}, {1051, u"UserEmail", 117, 124, 23, 8}, {1042, u"Password", 208, 124, 40, 8},
};

struct NumberEdit {
    int id;
    int32_t core::Settings::*field;
    int x, y, w;
};

// In the order the Tab key visits them.
constexpr NumberEdit kNumberEdits[] = {
    {1026, &core::Settings::rowsNum, 39, 16, 21},        {1028, &core::Settings::colsNum, 98, 16, 21},
    {1011, &core::Settings::thumbWidth, 47, 42, 26},     {1014, &core::Settings::thumbHeight, 123, 42, 26},
    {1016, &core::Settings::thumbQuality, 199, 42, 26},  {1018, &core::Settings::imageWidth, 47, 68, 26},
    {1021, &core::Settings::imageHeight, 123, 68, 26},   {1023, &core::Settings::imageQuality, 199, 68, 26},
    {1033, &core::Settings::largeWidth, 47, 94, 26},     {1036, &core::Settings::largeHeight, 123, 94, 26},
    {1038, &core::Settings::largeQuality, 199, 94, 26},
};
constexpr int kLargeEditIds[] = {1033, 1036, 1038};
constexpr int kEditHeight = 12;

// The texts of the large-picture choices; position = LargeImageMode.
constexpr const char16_t* kLargeModeKeys[] = {u"DefaultImg", u"ResizeImg", u"NoImg"};

QString qs(const std::u16string& value) { return QString::fromStdU16String(value); }
std::u16string u16(const QString& value) { return value.toStdU16String(); }

QLineEdit* textEdit(QWidget* parent, int id, int x, int y, int w) {
    auto* edit = placeControl(new QLineEdit(parent), id, x, y, w, kEditHeight);
    edit->setMaxLength(32767);  // any length: the file keeps what fits
    return edit;
}

QComboBox* dropDownList(QWidget* parent, int id, int x, int y, int w, int listHeight) {
    auto* list = placeControl(new QComboBox(parent), id, x, y, w, kEditHeight + 2);
    // The dropped list shows as many rows as its height in dialog units holds.
    list->setMaxVisibleItems(std::max(1, (listHeight - kEditHeight) / 8));
    return list;
}

}  // namespace

OptionsDialog::OptionsDialog(const std::filesystem::path& programFolder, DialogProvider& dialogs, QWidget* parent)
    : QDialog(parent), m_programFolder(programFolder), m_dialogs(dialogs),
      m_settings(core::loadSettings(programFolder)) {
    setObjectName(QStringLiteral("146"));
    setFont(dialogFont());
    setWindowTitle(tableText(u"OptionsCap"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    setFixedSize(dialogUnitSize(346, 160));
    createControls();
    fillControls();
}

void OptionsDialog::createControls() {
    for (const Caption& group : kGroups) {
        placeControl(new QGroupBox(tableText(group.key), this), group.id, group.x, group.y, group.w, group.h)->lower();
    }
    for (const Caption& label : kLabels) {
        placeControl(new QLabel(tableText(label.key), this), label.id, label.x, label.y, label.w, label.h);
    }
    m_preview = placeControl(new TemplatePreview(this), 1043, 235, 11, 103, 73);

    // Created in the order the Tab key visits them.
    for (const NumberEdit& number : kNumberEdits) {
        auto* edit = textEdit(this, number.id, number.x, number.y, number.w);
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (number.id == 1028) m_templates = dropDownList(this, 1030, 156, 16, 70, 53);
    }
    m_largeMode = dropDownList(this, 1049, 235, 94, 100, 41);
    m_publishCgi = textEdit(this, 1040, 32, 120, 78);
    m_userEmail = textEdit(this, 1052, 141, 120, 61);
    m_password = textEdit(this, 1041, 249, 120, 28);
    // Shown as dots; Qt also refuses to copy or drag the text out of it.
    m_password->setEchoMode(QLineEdit::Password);
    m_private = placeControl(new QCheckBox(tableText(u"PrivateDesc"), this), 1053, 287, 120, 46, 12);

    // Neither button is a default button: Enter closes the dialog without
    // saving unless a button has the focus (keyPressEvent).
    auto* save = placeControl(new QPushButton(tableText(u"Save"), this), 1009, 127, 141, 50, 12);
    auto* cancel = placeControl(new QPushButton(tableText(u"Cancel"), this), 1029, 188, 141, 50, 12);
    for (QPushButton* button : {save, cancel}) button->setAutoDefault(false);
    connect(save, &QPushButton::clicked, this, &OptionsDialog::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    connect(m_templates, &QComboBox::currentIndexChanged, this, &OptionsDialog::showTemplatePreview);
    connect(m_largeMode, &QComboBox::currentIndexChanged, this, &OptionsDialog::updateLargeEditsEnabled);
}

void OptionsDialog::fillControls() {
    for (const NumberEdit& number : kNumberEdits) numberEdit(number.id)->setText(QString::number(m_settings.*number.field));
    m_publishCgi->setText(qs(m_settings.publishCgi));
    m_userEmail->setText(qs(m_settings.userEmail));
    m_password->setText(qs(m_settings.password));
    m_private->setChecked(m_settings.privateGallery != 0);

    for (const char16_t* key : kLargeModeKeys) m_largeMode->addItem(tableText(key));
    // A stored value that names no choice leaves the list without a selection.
    m_largeMode->setCurrentIndex(m_settings.largeImageMode >= 0 && m_settings.largeImageMode < m_largeMode->count()
                                     ? m_settings.largeImageMode
                                     : -1);
    updateLargeEditsEnabled();

    // templateNames is sorted already, so a list position is a templateIndex.
    for (const std::u16string& name : m_settings.templateNames) m_templates->addItem(qs(name));
    m_templates->setCurrentIndex(m_settings.templateIndex >= 0 && m_settings.templateIndex < m_templates->count()
                                     ? m_settings.templateIndex
                                     : -1);
    showTemplatePreview();
}

QLineEdit* OptionsDialog::numberEdit(int id) const { return findChild<QLineEdit*>(QString::number(id)); }

void OptionsDialog::showTemplatePreview() {
    const int index = m_templates->currentIndex();
    if (index < 0) {
        m_preview->setPicturePath({});
        return;
    }
    m_preview->setPicturePath(m_programFolder / "html" / core::toPath(u16(m_templates->itemText(index))) /
                              "preview.jpg");
}

void OptionsDialog::updateLargeEditsEnabled() {
    const bool resize = m_largeMode->currentIndex() == core::storedValue(core::LargeImageMode::ResizeImg);
    for (int id : kLargeEditIds) numberEdit(id)->setEnabled(resize);
}

void OptionsDialog::save() {
    // The large edits are read and corrected even while disabled.
    for (const core::NumberRule& rule : core::numberRules()) {
        const auto edit = std::find_if(std::begin(kNumberEdits), std::end(kNumberEdits),
                                       [&](const NumberEdit& number) { return number.field == rule.field; });
        const int32_t entered = core::parseEnteredNumber(u16(numberEdit(edit->id)->text()));
        m_settings.*rule.field = core::correctedNumber(rule, entered);
    }
    m_settings.publishCgi = u16(m_publishCgi->text());
    m_settings.userEmail = u16(m_userEmail->text());
    m_settings.password = u16(m_password->text());
    m_settings.templateIndex = m_templates->currentIndex();
    m_settings.largeImageMode = m_largeMode->currentIndex();
    m_settings.privateGallery = m_private->isChecked() ? 1 : 0;

    if (!core::saveSettings(m_programFolder, m_settings)) {
        const QString file = qs(core::fromPath(core::userFolderFor(m_programFolder) / "options.cfg"));
        m_dialogs.showMessage(this, tableText(u"OptionsNotSaved") + u'\n' + file, MessageIcon::Critical);
        return;
    }
    accept();
}

void OptionsDialog::keyPressEvent(QKeyEvent* event) {
    // Enter is the dialog's OK, which saves nothing; on a focused push button
    // it presses that button, as the Space key does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
        } else {
            reject();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace ui
