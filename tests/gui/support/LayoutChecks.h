#pragma once

#include <QStringList>

class QWidget;

namespace trelvane::test {

// What is wrong with how a window built with layouts places its controls, one line per fault;
// empty when nothing is. The window is shown and made as small as its layout lets it be, and then:
// - no two visible controls overlap (the parts of a composite control, such as a spin box's edit,
//   count as that control);
// - every label, button, check box and radio button is wide and tall enough for its text (a
//   word-wrapped label for all its lines; a label that elides its text is exempt);
// - every label whose text has a mnemonic or ends in ':' has a visible buddy in the same window;
// - every list, line edit, combo box and spin box has an accessible name, and one that is a
//   label's buddy has that label's text without the '&'.
QStringList layoutProblems(QWidget* window);

// The mnemonics of the window's labels and buttons: no letter is used twice, and Alt with a
// label's letter, pressed in the shown and active window, moves the focus to its buddy. One line
// per fault; empty when none. (Buttons are not pressed: that would run their commands.)
QStringList mnemonicProblems(QWidget* window);

} // namespace trelvane::test
