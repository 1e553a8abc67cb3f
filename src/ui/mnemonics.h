#pragma once
// Keyboard mnemonics (Alt+letter) for captions that come from the text
// table, whatever language it is in: each caption gets the first letter that
// no caption before it has taken, at the start of a word if one is free.
#include <QStringList>

namespace ui {

// The captions in Qt's mnemonic form, in the same order; earlier captions
// choose first. An "&" in a caption stays a plain "&" ("&&"); a caption whose
// letters are all taken gets no mnemonic.
QStringList withMnemonics(const QStringList& captions);

}  // namespace ui
