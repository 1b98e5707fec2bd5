// The select-and-copy view: the layers are bitmaps, so "select and copy" lays
// a read-only text box (Memo1) over them holding a snapshot of the screen's
// text in the display font, where the operator selects and copies it.
#pragma once

#include <QString>

class CellFont;
class QMenu;
class QPlainTextEdit;

namespace CopyView {

// The select-and-copy view's work on the box, once the model has taken the snapshot (and
// set CopyViewShown, which keeps the popup menu and the keys away from the
// remote side): sized to the layers, the display font, black on silver, no
// margins, the snapshot as its text, enabled, shown on top and focused.
// At `zoom` the box and its characters are that many times the cell size.
void Open(QPlainTextEdit& memo, const CellFont& font, const QString& snapshot, int zoom = 1);
// Empties, disables and hides the box, once the keyboard has closed the view
// in the model (on the release of Enter or Esc).
void Close(QPlainTextEdit& memo);
bool IsOpen(const QPlainTextEdit& memo);

// Puts the selection on the clipboard as plain text only, the characters the
// box shows with LF line breaks. Ctrl+C and the box's own context menu do this
// once the box has been opened.
void CopySelection(const QPlainTextEdit& memo);
// The box's context menu, its Copy item going through CopySelection. The
// caller owns the menu.
QMenu* ContextMenu(QPlainTextEdit& memo);

} // namespace CopyView
