#include "ui/mnemonics.h"

#include <QSet>

namespace ui {

namespace {

// Where the caption's mnemonic goes: a free letter starting a word first,
// then any free letter; -1 when none is free.
qsizetype mnemonicPosition(const QString& caption, const QSet<QChar>& taken) {
    qsizetype anyFree = -1;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        const QChar letter = caption[i];
        if (!letter.isLetterOrNumber() || taken.contains(letter.toCaseFolded())) continue;
        if (i == 0 || !caption[i - 1].isLetterOrNumber()) return i;
        if (anyFree < 0) anyFree = i;
    }
    return anyFree;
}

}  // namespace

QStringList withMnemonics(const QStringList& captions) {
    QSet<QChar> taken;
    QStringList result;
    for (const QString& caption : captions) {
        const qsizetype position = mnemonicPosition(caption, taken);
        QString marked;
        for (qsizetype i = 0; i < caption.size(); ++i) {
            if (i == position) marked += u'&';
            marked += caption[i];
            if (caption[i] == u'&') marked += u'&';
        }
        if (position >= 0) taken.insert(caption[position].toCaseFolded());
        result << marked;
    }
    return result;
}

}  // namespace ui
