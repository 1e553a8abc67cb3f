#include "ui/options_dialog.h"

#include "app/app_context.h"
#include "app/text.h"
#include "publish/upload_address.h"
#include "settings/number_entry.h"
#include "ui/dialog_controls.h"
#include "ui/dialog_provider.h"
#include "ui/mnemonics.h"
#include "ui/template_preview.h"
#include "ui/window_look.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

namespace {

struct NumberEdit {
    int id;
    int32_t core::Settings::*field;
};

// The three picture sizes: group box, its caption, and the width, height and
// quality edits with their labels, in the order the Tab key visits them.
struct SizeGroup {
    int groupId;
    const char16_t* key;
    NumberEdit width, height, quality;
    int widthLabel, heightLabel, qualityLabel;
};
constexpr SizeGroup kSizeGroups[] = {
    {1010, u"ThumbParam", {1011, &core::Settings::thumbWidth}, {1014, &core::Settings::thumbHeight},
     {1016, &core::Settings::thumbQuality}, 1012, 1013, 1015},
    {1017, u"ImageParam", {1018, &core::Settings::imageWidth}, {1021, &core::Settings::imageHeight},
     {1023, &core::Settings::imageQuality}, 1019, 1020, 1022},
    {1031, u"LargeParam", {1033, &core::Settings::largeWidth}, {1036, &core::Settings::largeHeight},
     {1038, &core::Settings::largeQuality}, 1032, 1034, 1037},
};
constexpr NumberEdit kRows{1026, &core::Settings::rowsNum};
constexpr NumberEdit kColumns{1028, &core::Settings::colsNum};
constexpr int kLargeEditIds[] = {1033, 1036, 1038};

// The texts of the large-picture choices; position = LargeImageMode.
constexpr const char16_t* kLargeModeKeys[] = {u"DefaultImg", u"ResizeImg", u"NoImg"};

// What the edits make room for: numbers of seven digits (four for the grid),
// a whole upload address and e-mail address, a password of 20 characters.
const QString kNumberRoom = QStringLiteral("0000000");
const QString kGridRoom = QStringLiteral("0000");
const QString kAddressRoom = QStringLiteral("https://gallery.example.org:18201/cgi-bin/upload");
const QString kEmailRoom = QStringLiteral("firstname.lastname@example.org");
constexpr int kPasswordRoom = 20;

QString qs(const std::u16string& value) { return QString::fromStdU16String(value); }
std::u16string u16(const QString& value) { return value.toStdU16String(); }

template <typename Control>
Control* named(Control* control, int id) {
    control->setObjectName(QString::number(id));
    return control;
}

enum class Width { AtLeast, Exactly };

// An edit as wide as `sample` needs in the dialog's font and style, frame
// and text margins included.
QLineEdit* textEdit(QWidget* parent, int id, const QString& sample, Width width = Width::AtLeast) {
    auto* edit = named(new QLineEdit(parent), id);
    edit->setMaxLength(32767);  // any length: the file keeps what fits
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    // The text margins (2 pixels on each side) and the cursor.
    const QSize text(edit->fontMetrics().horizontalAdvance(sample) + 6, edit->fontMetrics().height());
    const int room = edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, edit).width();
    if (width == Width::Exactly) {
        edit->setFixedWidth(room);
    } else {
        edit->setMinimumWidth(room);
    }
    return edit;
}

QLabel* captionFor(QWidget* parent, int id, const QString& caption, QWidget* buddy) {
    auto* label = named(new QLabel(caption, parent), id);
    label->setBuddy(buddy);  // its mnemonic, when it has one, moves to the edit
    return label;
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
    createControls();
    fillControls();
    // As large as its content needs, and no larger: nothing in it grows.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void OptionsDialog::createControls() {
    // Alt+letter for every caption that names one control or one group; the
    // width, height and quality captions repeat in three groups and are
    // reached through their group's letter. Save and Cancel choose first,
    // then the single fields, then the groups.
    const QStringList marked = withMnemonics({tableText(u"Save"), tableText(u"Cancel"), tableText(u"RowsNum"),
                                              tableText(u"ColsNum"), tableText(u"Template"), tableText(u"PublishCgi"),
                                              tableText(u"UserEmail"), tableText(u"Password"),
                                              tableText(u"PrivateDesc"), tableText(u"PageParam"),
                                              tableText(u"ThumbParam"), tableText(u"ImageParam"),
                                              tableText(u"LargeParam"), tableText(u"UploadParam")});
    enum Caption { Save, Cancel, Rows, Cols, Template, Cgi, Email, Password, Private, Page, Thumb, Image, Large, Upload };
    const auto escaped = [](const QString& caption) { return QString(caption).replace(u'&', QStringLiteral("&&")); };

    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* groups = new QVBoxLayout;
    top->addLayout(groups);
    root->addLayout(top);

    // The page grid and the template.
    auto* page = named(new QGroupBox(marked[Page], this), 1024);
    auto* pageRow = new QHBoxLayout(page);
    auto* rows = textEdit(page, kRows.id, kGridRoom, Width::Exactly);
    auto* columns = textEdit(page, kColumns.id, kGridRoom, Width::Exactly);
    m_templates = named(new QComboBox(page), 1030);
    m_templates->setMaxVisibleItems(5);
    m_templates->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    pageRow->addWidget(captionFor(page, 1025, marked[Rows], rows));
    pageRow->addWidget(rows);
    pageRow->addWidget(captionFor(page, 1027, marked[Cols], columns));
    pageRow->addWidget(columns);
    pageRow->addWidget(captionFor(page, 1035, marked[Template], m_templates));
    pageRow->addWidget(m_templates, 1);
    groups->addWidget(page);
    QList<QWidget*> tabOrder = {rows, columns, m_templates};

    // The three picture sizes; the large one with its kind of picture.
    const Caption sizeCaptions[] = {Thumb, Image, Large};
    for (size_t i = 0; i < std::size(kSizeGroups); ++i) {
        const SizeGroup& size = kSizeGroups[i];
        auto* group = named(new QGroupBox(marked[sizeCaptions[i]], this), size.groupId);
        auto* row = new QHBoxLayout(group);
        const struct {
            NumberEdit edit;
            int label;
            const char16_t* key;
        } fields[] = {{size.width, size.widthLabel, u"Width"},
                      {size.height, size.heightLabel, u"Height"},
                      {size.quality, size.qualityLabel, u"Quality"}};
        for (const auto& field : fields) {
            auto* edit = textEdit(group, field.edit.id, kNumberRoom, Width::Exactly);
            edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row->addWidget(captionFor(group, field.label, escaped(tableText(field.key)), edit));
            row->addWidget(edit);
            tabOrder << edit;
        }
        row->addStretch(1);
        if (size.groupId == 1031) {
            m_largeMode = named(new QComboBox(group), 1049);
            m_largeMode->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            row->addWidget(m_largeMode);
            tabOrder << m_largeMode;
            root->addWidget(group);
        } else {
            groups->addWidget(group);
        }
    }
    m_preview = named(new TemplatePreview(this), 1043);
    m_preview->setMinimumSize(dialogUnitSize(103, 73));
    top->addWidget(m_preview, 1);

    // The upload account: the whole address on a row of its own.
    auto* upload = named(new QGroupBox(marked[Upload], this), 1050);
    auto* account = new QGridLayout(upload);
    m_publishCgi = textEdit(upload, 1040, kAddressRoom);
    m_userEmail = textEdit(upload, 1052, kEmailRoom);
    // Shown as the style's password characters, which are wider than most letters.
    const QChar dot(style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, nullptr));
    m_password = textEdit(upload, 1041, QString(kPasswordRoom, dot));
    // Shown as dots; Qt also refuses to copy or drag the text out of it.
    m_password->setEchoMode(QLineEdit::Password);
    m_private = named(new QCheckBox(marked[Private], upload), 1053);
    account->addWidget(captionFor(upload, 1039, marked[Cgi], m_publishCgi), 0, 0);
    account->addWidget(m_publishCgi, 0, 1, 1, 4);
    account->addWidget(captionFor(upload, 1051, marked[Email], m_userEmail), 1, 0);
    account->addWidget(m_userEmail, 1, 1);
    account->addWidget(captionFor(upload, 1042, marked[Password], m_password), 1, 2);
    account->addWidget(m_password, 1, 3);
    account->addWidget(m_private, 1, 4);
    account->setColumnStretch(1, 1);
    root->addWidget(upload);
    tabOrder << m_publishCgi << m_userEmail << m_password << m_private;

    // Neither button is the default: Enter in a field closes the dialog
    // without saving (keyPressEvent). Save is pressed by click, Alt+letter, or
    // Enter or Space while it has the focus.
    auto* buttons = new QHBoxLayout;
    auto* save = named(new QPushButton(marked[Save], this), 1009);
    auto* cancel = named(new QPushButton(marked[Cancel], this), 1029);
    save->setDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    root->addLayout(buttons);
    tabOrder << save << cancel;
    for (qsizetype i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(save, &QPushButton::clicked, this, &OptionsDialog::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_templates, &QComboBox::currentIndexChanged, this, &OptionsDialog::showTemplatePreview);
    connect(m_largeMode, &QComboBox::currentIndexChanged, this, &OptionsDialog::updateLargeEditsEnabled);
}

void OptionsDialog::fillControls() {
    for (const core::NumberRule& rule : core::numberRules()) {
        numberEdit(editIdFor(rule.field))->setText(QString::number(m_settings.*rule.field));
    }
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

int OptionsDialog::editIdFor(int32_t core::Settings::*field) {
    if (field == kRows.field) return kRows.id;
    if (field == kColumns.field) return kColumns.id;
    for (const SizeGroup& size : kSizeGroups) {
        for (const NumberEdit& edit : {size.width, size.height, size.quality}) {
            if (edit.field == field) return edit.id;
        }
    }
    return 0;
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

void OptionsDialog::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // A focused button takes Enter as its own press; anywhere else Enter is
    // the dialog's OK command, which here transfers nothing.
    if (enter && !qobject_cast<QPushButton*>(focusWidget())) {
        reject();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void OptionsDialog::save() {
    // An address publishing could not use is told now, not after the next build.
    const QString address = m_publishCgi->text();
    if (const char16_t* problem = core::uploadAddressProblemKey(core::checkUploadAddress(u16(address)))) {
        m_dialogs.showMessage(this, tableText(problem) + u'\n' + address, MessageIcon::Warning);
        m_publishCgi->setFocus(Qt::OtherFocusReason);
        m_publishCgi->selectAll();
        return;
    }

    // The large edits are read and corrected even while disabled.
    for (const core::NumberRule& rule : core::numberRules()) {
        const int32_t entered = core::parseEnteredNumber(u16(numberEdit(editIdFor(rule.field))->text()));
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

}  // namespace ui
