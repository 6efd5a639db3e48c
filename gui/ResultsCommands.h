#pragma once

#include "gui/ResultsRow.h"

#include <QString>
#include <QStringList>

#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace trelvane::gui {

class MailHandOff;

// The commands of the results window's finished rows: open, delete to the trash, details, the
// enabling of the row commands, the File popup of menu 192 and the row menu built from it, and
// sorting. They work on the rows' ResultsRow records only; the window keeps its list view in step
// with the records (columnText) after a command changed them. Every call runs on the GUI thread.
//
// How the results window uses them, with `selected` the records of the selected rows in list
// order and `rows` the records of every row in list order:
//   click or key in the list, after Delete, when the run ends:
//       CommandStates s = commandStates(selected); applyCommandStates(menuBar's File popup, s);
//       Email (1146) and Zip && Email (1147) buttons enabled = s.email, s.zipEmail
//   Open popup (32788/32789/32790):  openFiles(selected, OpenWhich::Both / Original / Compressed)
//   Delete popup (32783/32784):      if (deleteFiles(this, selected, DeleteWhich::...)) refresh
//                                    columns 2 to 4 of the selected rows; then update the commands
//   Details (32787), double click:   detailsKind(item) says which dialog shows the row
//   right button over selected rows: createRowMenu(this->window(), commandStates(selected))->popup
//   header click after the run:      sortByColumn(rows, column), then reorder the list view

// Command numbers of menu 192 (each action carries its number in the property "commandId").
enum ResultsCommand {
    CloseCommand = 1,
    DeleteOriginalCommand = 32783,
    DeleteCompressedCommand = 32784,
    EmailCommand = 32785,
    ZipEmailCommand = 32786,
    DetailsCommand = 32787,
    OpenBothCommand = 32788,
    OpenOriginalCommand = 32789,
    OpenCompressedCommand = 32790,
    FaqCommand = 32776,
    AboutCommand = 32772,
};

// Which row commands are enabled for a selection, once the run has finished (while files are
// still being processed the window leaves everything disabled and does not ask).
struct CommandStates {
    bool openPopup = false;        // "Open" popup
    bool openBoth = false;         // "Both" in "Open"
    bool openOriginal = false;     // "Original" in "Open"
    bool openCompressed = false;   // "Compressed" in "Open"
    bool deletePopup = false;      // "Delete" popup
    bool deleteOriginal = false;   // "Original" in "Delete"
    bool deleteCompressed = false; // "Compressed" in "Delete"
    bool details = false;
    bool email = false;    // menu item and button 1146
    bool zipEmail = false; // menu item and button 1147
    bool close = true;
};

// The rules: with no original and no compressed file among the selected rows nothing but Close;
// otherwise Details for exactly one finished row (Compressed, Failed, NotReduced, Cancelled), and
// the popups, Email and Zip && Email for one such row or more than one row, with Open's items by
// which files the rows have, "Both" when both kinds are there, and "Original" in "Delete" only when
// the selection has compressed files too (an original is deleted only beside its compressed file).
CommandStates commandStates(const std::vector<const ResultsRow*>& selected);
CommandStates commandStates(const std::vector<ResultsRow*>& selected);

enum class OpenWhich { Both, Original, Compressed };

// Opens, for each row in order, the original when asked and its originalSize is not 0, then the
// compressed file when asked and its compressedSize is not 0, with desktop().openUrl. Returns the
// number of files handed to the desktop.
int openFiles(const std::vector<ResultsRow*>& selected, OpenWhich which);

enum class DeleteWhich { Original, Compressed };

// The paths Delete would move to the trash: for Original the input of each row that has both an
// original and a compressed file; for Compressed the output of each row with a compressed file.
QStringList deletePaths(const std::vector<ResultsRow*>& selected, DeleteWhich which);

// Moves deletePaths to the trash (desktop().moveToTrash) after asking the user to confirm
// (question icon, Yes and No, owned by owner). Files that could not be moved are named in one
// warning. After a confirmed delete each selected row is checked: for Original, a row whose input
// now cannot be opened or is empty shows "Deleted" (187) and gets originalSize 0; for Compressed,
// a row that is not Failed whose output now cannot be opened or is empty shows "Deleted" and "-"
// and gets compressedSize 0 and reduction 0. Returns true when the rows were checked (the window
// then refreshes them and its commands); false when there was nothing to delete or the user said No.
bool deleteFiles(QWidget* owner, const std::vector<ResultsRow*>& selected, DeleteWhich which);

// Which dialog Details shows for a row: none for Pending and Running, the successful-file dialog
// (input, output and the texts of columns 2 to 4) for Compressed and NotReduced, the failed-file
// dialog (input and description) for Failed and Cancelled.
enum class DetailsKind { None, Successful, Failed };
DetailsKind detailsKind(const ResultsRow& item);

// The files Email attaches, in row order: the compressed file when there is one, otherwise the
// original when there is one (usedOriginal is then set, and the window shows message 182 first).
struct EmailFiles {
    QStringList paths;
    bool usedOriginal = false;
};
EmailFiles emailFiles(const std::vector<ResultsRow*>& selected);
// Email: nothing without a selection or a file; message 182 (warning) when an original is
// attached; then the files are handed to the e-mail program by a MailHandOff owned by `owner`
// (it lists files that are gone, shows 193 or 194 when the message cannot be made, and deletes
// itself after its finished()). The hand-off when the mail helper was started, otherwise null.
MailHandOff* emailSelected(QWidget* owner, const std::vector<ResultsRow*>& selected);

// The "&File" popup of menu 192: "Open" ("Both", "Original", "Compressed"), "Delete" ("Original",
// "Compressed"), "Details", separator, "Email", "Zip && Email", separator, "Close"; every item
// grayed as the menu resource has it, except Close. The actions are not connected.
QMenu* createResultsFileMenu(QWidget* parent);
// Menu 192 as the results window's menu bar: the File popup above and "Help" with "&Frequently
// asked questions (online)" (32776), separator, "&About Trelvane File Compressor" (32772).
QMenuBar* createResultsMenuBar(QWidget* parent);
// Sets the items of a File popup made by createResultsFileMenu (with or without its last two
// entries) as the states say.
void applyCommandStates(QMenu* filePopup, const CommandStates& states);
// The row menu: the File popup without its seventh entry (the separator before "Close") and
// without "Close", its items set as the states say. The caller shows it at the mouse position;
// it is deleted when it closes.
QMenu* createRowMenu(QWidget* parent, const CommandStates& states);
// The action with this command number in a menu or its popups, or null.
QAction* findCommand(const QMenu* menu, int commandId);

// Sorting. Every column has a process-wide direction that starts true and is flipped before each
// sort by that column, so the first click sorts names A to Z and the other columns from the
// highest value to the lowest, and each further click reverses the order. Keys: 0 the state,
// 1 the input's file name ignoring letter case, 2 originalSize, 3 compressedSize, 4 reduction.
// Columns 0, 2, 3, 4 sort ascending when the direction is true; column 1 descending.
bool sortDirection(int column);
// Flips the column's direction and returns the new one.
bool flipSortDirection(int column);
// Sets every direction back to true (tests).
void resetSortDirections();
// Whether a comes before b when sorting by column with that direction (equal keys: false).
bool rowLess(const ResultsRow& a, const ResultsRow& b, int column, bool direction);
// Flips the column's direction and sorts rows by it (stable). Columns outside 0 to 4: nothing.
void sortByColumn(std::vector<ResultsRow*>& rows, int column);

} // namespace trelvane::gui
