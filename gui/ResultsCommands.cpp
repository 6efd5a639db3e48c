/*
 * Works out what can be done with the selected result rows and does it: opening, deleting,
 * mailing, building menus and sorting. A row counts as having an original or a compressed file
 * while the matching size in its record is not 0, and the commands choose their files by that
 * test. deleteFiles sets those sizes to 0, so command states computed before a delete are stale
 * after it. States reach the menus through applyCommandStates, which finds items by the command
 * number and popups by the object name given when the menu was built. The sort directions are the
 * one state kept between calls.
 */
#include "gui/ResultsCommands.h"

#include "gui/Desktop.h"
#include "gui/MailFiles.h"
#include "gui/Texts.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>

#include <algorithm>
#include <array>

namespace trelvane::gui {

namespace {

// A template because a vector of ResultsRow* does not convert to a vector of const ResultsRow*;
// both commandStates overloads end here. The result starts with only Close enabled, and the early
// return keeps it so for an empty selection or rows whose files are all gone.
template <typename Item> CommandStates statesFor(const std::vector<Item*>& selected) {
    CommandStates states;
    bool hasOriginal = false;
    bool hasCompressed = false;
    for (const ResultsRow* item : selected) {
        hasOriginal = hasOriginal || item->originalSize != 0;
        hasCompressed = hasCompressed || item->compressedSize != 0;
    }
    if (!hasOriginal && !hasCompressed)
        return states;
    // The state is looked at only when a single row is selected. One pending row with an original
    // leaves both flags false and so enables nothing, while two rows get the popups and mail
    // commands whatever their states are.
    bool one = false;
    if (selected.size() == 1) {
        const FileState state = selected.front()->state;
        one = state == FileState::Compressed || state == FileState::Failed ||
              state == FileState::NotReduced || state == FileState::Cancelled;
    }
    const bool some = one || selected.size() > 1;
    states.details = one;
    if (some) {
        states.openPopup = states.deletePopup = states.email = states.zipEmail = true;
        states.openOriginal = hasOriginal;
        states.openCompressed = hasCompressed;
        states.openBoth = hasOriginal && hasCompressed;
        states.deleteOriginal = hasOriginal && hasCompressed;
        states.deleteCompressed = hasCompressed;
    }
    return states;
}

// The file can no longer be read, or holds nothing: what the trash left behind counts as deleted.
bool isGoneOrEmpty(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    return file.size() == 0;
}

// Items start disabled, so a command that no CommandStates field controls must be enabled by the
// code that adds it. The commandId property is the key findCommand looks for.
QAction* addCommand(QMenu* menu, const QString& text, int commandId, const char* objectName) {
    QAction* action = menu->addAction(text);
    action->setProperty("commandId", commandId);
    action->setObjectName(QString::fromLatin1(objectName));
    action->setEnabled(false);
    return action;
}

// The popup menu and the action that opens it are separate objects with separate names.
// applyCommandStates looks up the menu by objectName and grays it through menuAction(), which
// carries no commandId.
QMenu* addPopup(QMenu* menu, const QString& title, const char* objectName) {
    QMenu* popup = menu->addMenu(title);
    popup->setObjectName(QString::fromLatin1(objectName));
    popup->menuAction()->setObjectName(QString::fromLatin1(objectName) + QStringLiteral("Popup"));
    popup->menuAction()->setEnabled(false);
    return popup;
}

// A command that is not in the menu is skipped, which lets the same code serve a row menu that has
// lost its Close item.
void setEnabled(const QMenu* menu, int commandId, bool enabled) {
    if (QAction* action = findCommand(menu, commandId))
        action->setEnabled(enabled);
}

// The initializer lists one true per column. A column added without another true would start false
// here, yet become true after resetSortDirections.
std::array<bool, statusColumnCount>& sortDirections() {
    // Shared by every results window of the program run; only the GUI thread sorts.
    static std::array<bool, statusColumnCount> directions{true, true, true, true, true};
    return directions;
}

bool isColumn(int column) {
    return column >= 0 && column < statusColumnCount;
}

// Uses only operator< and returns -1, 0 or 1, so rowLess can reverse an order by testing the sign.
template <typename Key> int compareKeys(const Key& a, const Key& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

CommandStates commandStates(const std::vector<const ResultsRow*>& selected) {
    return statesFor(selected);
}

CommandStates commandStates(const std::vector<ResultsRow*>& selected) {
    return statesFor(selected);
}

// A row can count twice. With Both, a row with sizes 500 and 200 and a row with 300 and 0 give 3.
// The count goes up without looking at what openUrl did.
int openFiles(const std::vector<ResultsRow*>& selected, OpenWhich which) {
    const bool original = which != OpenWhich::Compressed;
    const bool compressed = which != OpenWhich::Original;
    int opened = 0;
    for (const ResultsRow* item : selected) {
        if (original && item->originalSize != 0) {
            desktop().openUrl(QUrl::fromLocalFile(item->inputPath));
            ++opened;
        }
        if (compressed && item->compressedSize != 0) {
            desktop().openUrl(QUrl::fromLocalFile(item->outputPath));
            ++opened;
        }
    }
    return opened;
}

// The original is tested against the compressed file of its own row, whereas statesFor looks at
// the selection as a whole. The list can therefore be empty even though the menu item was enabled.
QStringList deletePaths(const std::vector<ResultsRow*>& selected, DeleteWhich which) {
    QStringList paths;
    for (const ResultsRow* item : selected) {
        if (which == DeleteWhich::Original) {
            if (item->originalSize != 0 && item->compressedSize != 0)
                paths.append(item->inputPath);
        } else if (item->compressedSize != 0) {
            paths.append(item->outputPath);
        }
    }
    return paths;
}

// The paths are collected before any size changes, because deletePaths depends on the sizes.
// Nothing is touched until the user answers Yes, and a file that cannot be moved does not stop the
// others.
bool deleteFiles(QWidget* owner, const std::vector<ResultsRow*>& selected, DeleteWhich which) {
    const QStringList paths = deletePaths(selected, which);
    if (paths.isEmpty())
        return false;
    // A single file is asked about by name, several by their number.
    const QString question =
        paths.size() == 1 ? uiText(502).arg(fileNamePart(paths.front())) : uiText(503).arg(paths.size());
    if (desktop().showMessage(owner, MessageKind::Question, question, Buttons::YesNo) != Answer::Yes)
        return false;
    QStringList notMoved;
    for (const QString& path : paths)
        if (!desktop().moveToTrash(path))
            notMoved.append(path);
    if (!notMoved.isEmpty())
        desktop().showMessage(owner, MessageKind::Warning, uiText(504) + notMoved.join(QLatin1Char('\n')),
                              Buttons::Ok);
    // Every selected row is looked at, whether or not its file was in the list: a file that has
    // gone by other means is shown as deleted too.
    for (ResultsRow* item : selected) {
        // The disk decides here, not the result of moveToTrash: a row whose file is still there
        // with content keeps its size and stays available to the commands.
        if (which == DeleteWhich::Original) {
            if (isGoneOrEmpty(item->inputPath)) {
                item->originalDeleted = true;
                item->originalSize = 0;
            }
        } else if (item->state != FileState::Failed && isGoneOrEmpty(item->outputPath)) {
            item->compressedDeleted = true;
            item->compressedSize = 0;
            item->reduction = 0.0;
        }
    }
    return true;
}

DetailsKind detailsKind(const ResultsRow& item) {
    switch (item.state) {
    case FileState::Compressed:
    case FileState::NotReduced:
        return DetailsKind::Successful;
    case FileState::Failed:
    case FileState::Cancelled:
        return DetailsKind::Failed;
    default:
        return DetailsKind::None;
    }
}

// A row adds at most one path and a row with neither file adds none. Sizes 500 and 200 followed by
// 300 and 0 give the first row's output, the second row's input and usedOriginal set.
EmailFiles emailFiles(const std::vector<ResultsRow*>& selected) {
    EmailFiles files;
    for (const ResultsRow* item : selected) {
        if (item->compressedSize != 0) {
            files.paths.append(item->outputPath);
        } else if (item->originalSize != 0) {
            files.paths.append(item->inputPath);
            files.usedOriginal = true;
        }
    }
    return files;
}

MailHandOff* emailSelected(QWidget* owner, const std::vector<ResultsRow*>& selected) {
    const EmailFiles files = emailFiles(selected);
    if (files.paths.isEmpty())
        return nullptr;
    if (files.usedOriginal)
        desktop().showMessage(owner, MessageKind::Warning, uiText(182), Buttons::Ok);
    auto* handOff = new MailHandOff(owner, owner);
    // Connected before start() so that no finished() is missed. deleteLater waits for the event
    // loop, so the object is not destroyed while it is still emitting its own signal. A caller
    // that keeps the returned pointer must expect it to become invalid after that.
    QObject::connect(handOff, &MailHandOff::finished, handOff, &QObject::deleteLater);
    if (!handOff->start(files.paths)) {
        delete handOff;
        return nullptr;
    }
    return handOff;
}

// The order of the entries matters to createRowMenu, which takes the second separator by position:
// Open 0, Delete 1, Details 2, separator 3, Email 4, Zip 5, separator 6, Close 7. An entry
// inserted before that separator means changing the index there.
QMenu* createResultsFileMenu(QWidget* parent) {
    auto* file = new QMenu(uiText(471), parent);
    file->setObjectName(QStringLiteral("fileMenu"));
    file->setProperty("menuId", 192);
    QMenu* open = addPopup(file, uiText(505), "openMenu");
    addCommand(open, uiText(506), OpenBothCommand, "openBoth");
    addCommand(open, uiText(185), OpenOriginalCommand, "openOriginal");
    addCommand(open, uiText(186), OpenCompressedCommand, "openCompressed");
    QMenu* remove = addPopup(file, uiText(507), "deleteMenu");
    addCommand(remove, uiText(185), DeleteOriginalCommand, "deleteOriginal");
    addCommand(remove, uiText(186), DeleteCompressedCommand, "deleteCompressed");
    addCommand(file, uiText(455), DetailsCommand, "details");
    file->addSeparator();
    addCommand(file, uiText(508), EmailCommand, "email");
    addCommand(file, uiText(509), ZipEmailCommand, "zipEmail");
    file->addSeparator();
    addCommand(file, uiText(447), CloseCommand, "close")->setEnabled(true);
    return file;
}

QMenuBar* createResultsMenuBar(QWidget* parent) {
    auto* bar = new QMenuBar(parent);
    bar->setObjectName(QStringLiteral("menuBar"));
    bar->setProperty("menuId", 192);
    bar->addMenu(createResultsFileMenu(bar));
    QMenu* help = bar->addMenu(uiText(475));
    help->setObjectName(QStringLiteral("helpMenu"));
    // The Help items are enabled here for good, since applyCommandStates sets only the commands of
    // the File popup.
    addCommand(help, uiText(476), FaqCommand, "faq")->setEnabled(true);
    help->addSeparator();
    addCommand(help, uiText(477), AboutCommand, "about")->setEnabled(true);
    return bar;
}

// Searches depth first. An action that opens a popup is never returned itself, only searched
// through. An action without the property reads as 0, a number no ResultsCommand uses.
QAction* findCommand(const QMenu* menu, int commandId) {
    if (!menu)
        return nullptr;
    for (QAction* action : menu->actions()) {
        if (action->menu()) {
            if (QAction* found = findCommand(action->menu(), commandId))
                return found;
        } else if (!action->isSeparator() && action->property("commandId").toInt() == commandId) {
            return action;
        }
    }
    return nullptr;
}

void applyCommandStates(QMenu* filePopup, const CommandStates& states) {
    if (!filePopup)
        return;
    if (auto* open = filePopup->findChild<QMenu*>(QStringLiteral("openMenu")))
        open->menuAction()->setEnabled(states.openPopup);
    if (auto* remove = filePopup->findChild<QMenu*>(QStringLiteral("deleteMenu")))
        remove->menuAction()->setEnabled(states.deletePopup);
    setEnabled(filePopup, OpenBothCommand, states.openBoth);
    setEnabled(filePopup, OpenOriginalCommand, states.openOriginal);
    setEnabled(filePopup, OpenCompressedCommand, states.openCompressed);
    setEnabled(filePopup, DeleteOriginalCommand, states.deleteOriginal);
    setEnabled(filePopup, DeleteCompressedCommand, states.deleteCompressed);
    setEnabled(filePopup, DetailsCommand, states.details);
    setEnabled(filePopup, EmailCommand, states.email);
    setEnabled(filePopup, ZipEmailCommand, states.zipEmail);
    setEnabled(filePopup, CloseCommand, states.close);
}

// removeAction takes an entry out of the menu without deleting it; the action remains a child of
// the menu and goes when the menu is deleted on closing.
QMenu* createRowMenu(QWidget* parent, const CommandStates& states) {
    QMenu* menu = createResultsFileMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QList<QAction*> entries = menu->actions();
    // The seventh entry is the separator before "Close"; the row menu has neither.
    if (entries.size() > 6 && entries.at(6)->isSeparator())
        menu->removeAction(entries.at(6));
    if (QAction* close = findCommand(menu, CloseCommand))
        menu->removeAction(close);
    applyCommandStates(menu, states);
    return menu;
}

bool sortDirection(int column) {
    return isColumn(column) ? sortDirections()[static_cast<std::size_t>(column)] : true;
}

// The reference points into the shared array, so the flip is seen by the next sort in any results
// window. A column out of range changes nothing and reports true, as sortDirection does.
bool flipSortDirection(int column) {
    if (!isColumn(column))
        return true;
    bool& direction = sortDirections()[static_cast<std::size_t>(column)];
    direction = !direction;
    return direction;
}

void resetSortDirections() {
    sortDirections().fill(true);
}

// Equal keys give false in both directions, as the strict ordering needed by std::stable_sort
// demands. With direction false, sizes 5 and 3 give order 1, so the larger comes first.
bool rowLess(const ResultsRow& a, const ResultsRow& b, int column, bool direction) {
    int order = 0;
    bool ascending = direction;
    switch (column) {
    case StateColumn:
        // Rows sort by the numeric value of FileState, so reordering that enumeration changes the
        // order shown.
        order = compareKeys(static_cast<int>(a.state), static_cast<int>(b.state));
        break;
    case FileColumn:
        order = fileNamePart(a.inputPath).compare(fileNamePart(b.inputPath), Qt::CaseInsensitive);
        order = order < 0 ? -1 : (order > 0 ? 1 : 0);
        // Names run against the other columns: the first click flips the direction from true to
        // false, which here means ascending, A to Z.
        ascending = !direction;
        break;
    case OriginalColumn:
        order = compareKeys(a.originalSize, b.originalSize);
        break;
    case CompressedColumn:
        order = compareKeys(a.compressedSize, b.compressedSize);
        break;
    case ReductionColumn:
        order = compareKeys(a.reduction, b.reduction);
        break;
    default:
        return false;
    }
    return ascending ? order < 0 : order > 0;
}

void sortByColumn(std::vector<ResultsRow*>& rows, int column) {
    if (!isColumn(column))
        return;
    // Flipped once, before sorting, and captured by value so that every comparison uses the same
    // direction. Because the sort is stable, sorting by name and then by state keeps the names in
    // order within each state.
    const bool direction = flipSortDirection(column);
    std::stable_sort(rows.begin(), rows.end(), [column, direction](const ResultsRow* a, const ResultsRow* b) {
        return rowLess(*a, *b, column, direction);
    });
}

} // namespace trelvane::gui
