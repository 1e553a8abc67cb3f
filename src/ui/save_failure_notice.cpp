/*
 * Decides when a save failure is reported and builds its message: the target path, a reason by
 * failure kind, and for automatic saves a note that the album stays open.
 */
#include "ui/save_failure_notice.h"

#include "app/text.h"
#include "app/text_table.h"

namespace ui {

namespace {

QString text(const char16_t* key) { return QString::fromStdU16String(core::lookupText(key)); }

QString reasonText(core::WriteFailure failure) {
    switch (failure) {
        case core::WriteFailure::NotPermitted: return text(u"SaveNotPermitted");
        case core::WriteFailure::DiskFull: return text(u"SaveDiskFull");
        default: return text(u"SaveWriteError");
    }
}

}  // namespace

bool SaveFailureNotice::shouldTell(core::WriteFailure failure) {
    if (failure == core::WriteFailure::None) {
        m_told.clear();
        return false;
    }
    // insert reports true only for a kind not yet in the set: DiskFull then DiskFull gives true,
    // false; a success in between clears it.
    return m_told.insert(failure).second;
}

QString saveFailureText(const std::filesystem::path& target, core::WriteFailure failure, SaveKind kind) {
    QString message = text(u"SaveFailed") + u'\n' + QString::fromStdU16String(core::fromPath(target)) +
                      QStringLiteral("\n\n") + reasonText(failure);
    if (kind == SaveKind::Automatic) message += QStringLiteral("\n") + text(u"SaveKeptInWindow");
    return message;
}

}  // namespace ui
