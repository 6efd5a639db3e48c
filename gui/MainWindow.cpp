#include "gui/MainWindow.h"

#include "batch/BatchRules.h"
#include "batch/StringTable.h"
#include "gui/AboutDialog.h"
#include "gui/AddFolders.h"
#include "gui/BatchOptionsDialog.h"
#include "gui/CompressionSettingsDialog.h"
#include "gui/ControlId.h"
#include "gui/Desktop.h"
#include "gui/FlattenPromptDialog.h"
#include "gui/Language.h"
#include "gui/LocalPath.h"
#include "gui/OptionsDialog.h"
#include "gui/ResultsRow.h"
#include "gui/ResultsWindow.h"
#include "gui/Texts.h"
#include "gui/WrappedText.h"
#include "settings/CompressionLevel.h"
#include "settings/NamingOptions.h"
#include "settings/SettingsModel.h"
#include "shellext/ListFile.h"
#include "streams/Exception.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>

#include <cstdio>
#include <utility>

namespace trelvane::gui {

namespace {

constexpr int customLevel = static_cast<int>(CompressionLevel::custom);
// Valid levels run from 0 to 4 and double as the rows of the level list.
constexpr int levelCount = 5;

QString dialogFilter(int id) {
    return fileDialogFilter(uiText(id));
}

// The local paths of dropped URLs.
QStringList droppedPaths(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    // URLs that are not local files are passed over, so a drag holding nothing else gives an empty
    // list, which the drag and drop handlers do not accept.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

} // namespace

// The order of the steps matters: settingsDlg_ comes before refreshLevel, which reads the settings
// through it; the recent files are read before their menu is built; the controls exist before
// refreshOutput changes them. Files named at start-up are not handled here, because their setters
// run after construction; showEvent adds them.
MainWindow::MainWindow(trelvane::RegistryStore& store, QWidget* parent)
    : QDialog(parent), store_(store), recentFiles_(store) {
    setProperty("templateId", 102);
    setSizeGripEnabled(true);
    // Created without a parent, so this pointer is its sole owner. The one dialog is reused each
    // time the settings are shown, and so the connection below is made once.
    settingsDlg_ = std::make_unique<CompressionSettingsDialog>(store_);
    settingsDlg_->setWindowModality(Qt::ApplicationModal);
    connect(settingsDlg_.get(), &QDialog::finished, this, [this] { refreshLevel(); });
    recentFiles_.readRecentFiles();
    setWindowTitle(uiText(149));
    buildMenu();
    buildControls();
    {
        // Filling the list is not a choice of the user.
        const QSignalBlocker blocker(levelList_);
        // Rows are added in level order, so the row index is the level number and no mapping is
        // needed in chooseLevel or refreshLevel.
        for (int level = 0; level < levelCount; ++level)
            levelList_->addItem(uiText(levelNameTextId(level)));
    }
    refreshLevel();
    buildRecentFilesMenu();
    refreshOutput();
    // The button otherwise changes with the selection signal, which has not been sent yet, so its
    // first state is set by hand.
    removeButton_->setEnabled(false);
    // Room for a handful of files by default; the list takes whatever the window gains.
    resize(QSize(520, 480).expandedTo(sizeHint()));

    setAcceptDrops(true);
}

// Defined here because destroying the unique_ptr needs the complete CompressionSettingsDialog
// type, which the header only declares.
MainWindow::~MainWindow() = default;

// Exit is the first action of the File menu at this point, and buildRecentFilesMenu relies on that
// to place its entries above it.
void MainWindow::buildMenu() {
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("menuBar"));
    menuBar_->setProperty("menuId", 129);
    fileMenu_ = menuBar_->addMenu(uiText(471));
    fileMenu_->setObjectName(QStringLiteral("fileMenu"));
    QAction* exit = fileMenu_->addAction(uiText(472));
    exit->setProperty("commandId", static_cast<int>(ExitCommand));
    connect(exit, &QAction::triggered, this, &MainWindow::reject);

    QMenu* tools = menuBar_->addMenu(uiText(473));
    tools->setObjectName(QStringLiteral("toolsMenu"));
    QAction* options = tools->addAction(uiText(474));
    options->setProperty("commandId", static_cast<int>(OptionsCommand));
    connect(options, &QAction::triggered, this, &MainWindow::showOptions);

    QMenu* help = menuBar_->addMenu(uiText(475));
    help->setObjectName(QStringLiteral("helpMenu"));
    QAction* faq = help->addAction(uiText(476));
    faq->setProperty("commandId", static_cast<int>(FaqCommand));
    connect(faq, &QAction::triggered, this, &MainWindow::openFaq);
    help->addSeparator();
    QAction* about = help->addAction(uiText(477));
    about->setProperty("commandId", static_cast<int>(AboutCommand));
    connect(about, &QAction::triggered, this, &MainWindow::showAbout);
}

void MainWindow::buildControls() {
    QGroupBox* filesGroup = buildFilesGroup();
    QGroupBox* levelGroup = buildLevelGroup();

    compressButton_ = new QPushButton(uiText(485), this);
    setControlId(compressButton_, CompressButton, "compressButton");
    compressButton_->setDefault(true);
    connect(compressButton_, &QPushButton::clicked, this, &MainWindow::compress);

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar_);
    layout->addWidget(filesGroup, 1);
    layout->addWidget(levelGroup);
    layout->addWidget(compressButton_, 0, Qt::AlignRight);

    chainTabOrder({fileList_, addFilesButton_, addFolderButton_, removeButton_, outputEdit_, browseButton_,
                   levelList_, settingsButton_, compressButton_});
}

// A button of the window that is never the default one and calls slot when clicked.
QPushButton* MainWindow::plainButton(QWidget* parent, int textId, int id, const char* objectName,
                                     void (MainWindow::*slot)()) {
    auto* button = new QPushButton(uiText(textId), parent);
    setControlId(button, id, objectName);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, slot);
    return button;
}

// The files group: the list with its buttons, and the output with "Browse...".
QGroupBox* MainWindow::buildFilesGroup() {
    auto* filesGroup = new QGroupBox(uiText(478), this);
    setControlId(filesGroup, FilesGroup, "filesGroup");

    auto* filesLabel = new QLabel(uiText(479), filesGroup);
    setControlId(filesLabel, FilesLabel, "filesLabel");

    fileList_ = new QListWidget(filesGroup);
    setControlId(fileList_, FileList, "fileList");
    fileList_->setSortingEnabled(true);
    fileList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fileList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    filesLabel->setBuddy(fileList_);
    fileList_->setAccessibleName(uiText(479));
    connect(fileList_, &QListWidget::itemSelectionChanged, this,
            [this] { removeButton_->setEnabled(!fileList_->selectedItems().isEmpty()); });

    addFilesButton_ = plainButton(filesGroup, 480, AddFilesButton, "addFilesButton", &MainWindow::addFiles);
    addFolderButton_ =
        plainButton(filesGroup, 481, AddFolderButton, "addFolderButton", &MainWindow::addFolder);
    removeButton_ = plainButton(filesGroup, 445, RemoveButton, "removeButton", &MainWindow::removeSelected);

    auto* outputLabel = new QLabel(uiText(482), filesGroup);
    setControlId(outputLabel, OutputLabel, "outputLabel");

    outputEdit_ = new QLineEdit(filesGroup);
    setControlId(outputEdit_, OutputEdit, "outputEdit");
    outputLabel->setBuddy(outputEdit_);
    outputEdit_->setAccessibleName(uiText(482));
    // Room for the hint it shows while several files are listed, in any language and font.
    outputEdit_->setMinimumWidth(outputEdit_->fontMetrics().horizontalAdvance(uiText(116)) +
                                 outputEdit_->fontMetrics().averageCharWidth() * 3);

    browseButton_ = plainButton(filesGroup, 415, BrowseButton, "browseButton", &MainWindow::browse);

    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(addFilesButton_);
    listButtons->addWidget(addFolderButton_);
    listButtons->addWidget(removeButton_);
    listButtons->addStretch(1);
    auto* outputRow = new QHBoxLayout;
    outputRow->addWidget(outputEdit_, 1);
    outputRow->addWidget(browseButton_);
    auto* filesLayout = new QVBoxLayout(filesGroup);
    filesLayout->addWidget(filesLabel);
    filesLayout->addWidget(fileList_, 1);
    filesLayout->addLayout(listButtons);
    filesLayout->addSpacing(4);
    filesLayout->addWidget(outputLabel);
    filesLayout->addLayout(outputRow);
    return filesGroup;
}

// The compression level group: the level list, "Settings..." and the level's description.
QGroupBox* MainWindow::buildLevelGroup() {
    auto* levelGroup = new QGroupBox(uiText(483), this);
    setControlId(levelGroup, LevelGroup, "levelGroup");

    levelList_ = new QComboBox(levelGroup);
    setControlId(levelList_, LevelList, "levelList");
    levelList_->setAccessibleName(uiText(483));
    connect(levelList_, &QComboBox::currentIndexChanged, this, &MainWindow::chooseLevel);

    settingsButton_ =
        plainButton(levelGroup, 484, SettingsButton, "settingsButton", &MainWindow::showCompressionSettings);

    levelDescription_ = new QLabel(levelGroup);
    setControlId(levelDescription_, LevelDescription, "levelDescription");
    levelDescription_->setWordWrap(true);
    levelDescription_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* levelRow = new QHBoxLayout;
    levelRow->addWidget(levelList_, 1);
    levelRow->addWidget(settingsButton_);
    levelRow->addStretch(1);
    auto* levelLayout = new QVBoxLayout(levelGroup);
    levelLayout->addLayout(levelRow);
    levelLayout->addWidget(levelDescription_);
    return levelGroup;
}

void MainWindow::buildRecentFilesMenu() {
    const std::size_t count =
        std::min<std::size_t>(recentFiles_.size(), LastRecentFile - FirstRecentFile + 1);
    if (count == 0)
        return;
    QAction* exit = fileMenu_->actions().value(0);
    for (std::size_t index = 0; index < count; ++index) {
        const QString path = fromLocalPath(recentFiles_[index]);
        auto* entry = new QAction(QStringLiteral("&%1 %2").arg(index + 1).arg(path), fileMenu_);
        entry->setProperty("commandId", static_cast<int>(FirstRecentFile + index));
        connect(entry, &QAction::triggered, this, [this, path] { addFile(path); });
        fileMenu_->insertAction(exit, entry);
    }
    fileMenu_->insertSeparator(exit);
}

void MainWindow::setInitialFile(const QString& path) {
    initialFile_ = path;
}
void MainWindow::setFileListPath(const QString& path) {
    fileListPath_ = path;
}
void MainWindow::setAddInMode(bool addInMode) {
    addInMode_ = addInMode;
}

// Start-up input is taken in on the first show, when the setters have had their turn; hiding and
// showing the window again does not repeat it. If both a file and a list are set, the file wins
// and the list is not read.
void MainWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (initialised_)
        return;
    // Set before the input is handled, so that a further show event while readFileList has a
    // message open does not start it again.
    initialised_ = true;
    if (!initialFile_.isEmpty())
        addFile(initialFile_);
    else if (!fileListPath_.isEmpty())
        readFileList();
}

// ---- the list ----

bool MainWindow::contains(const QString& path) const {
    // Path identity is exact: the file system tells letter cases apart.
    for (int row = 0; row < fileList_->count(); ++row)
        if (fileList_->item(row)->text() == path)
            return true;
    return false;
}

// Gives true only if a row was added; an empty path or one already listed changes nothing. The
// output field is left alone, so the caller must call refreshOutput when it has finished adding.
// Each call scans the whole list for a duplicate, so the cost of adding many paths grows with the
// square of their number.
bool MainWindow::addPath(const QString& path) {
    if (path.isEmpty() || contains(path))
        return false;
    fileList_->addItem(path);
    return true;
}

// Refreshes once after the whole batch, not per path. It also receives the found signal of a
// folder scan, so it can run several times for one command.
void MainWindow::addPaths(const QStringList& paths) {
    for (const QString& path : paths)
        addPath(path);
    refreshOutput();
}

void MainWindow::addFile(const QString& path) {
    addPath(path);
    refreshOutput();
    caretToEnd();
}

QStringList MainWindow::files() const {
    QStringList paths;
    for (int row = 0; row < fileList_->count(); ++row)
        paths.append(fileList_->item(row)->text());
    return paths;
}

QString MainWindow::outputName() const {
    return outputEdit_->text();
}

void MainWindow::readFileList() {
    // Only a list as the file manager's menu writes it is read and deleted; any other file named
    // here (a document, another user's file, a link) is left as it is and adds nothing.
    const auto list = shellext::readListFile(localPath(fileListPath_));
    if (!list.ok) {
        desktop().showMessage(this, MessageKind::Warning,
                              uiText(486).arg(QString::fromStdString(list.problem), fileListPath_),
                              Buttons::Ok);
        return;
    }
    for (const std::string& path : list.paths)
        addPath(fromLocalPath(path));
    refreshOutput();
}

void MainWindow::addFiles() {
    const QStringList chosen = desktop().chooseOpenFiles(this, QString(), QString(), dialogFilter(130));
    // An empty choice must not reach addPaths: its refreshOutput would replace an output name
    // typed by the user with the derived one.
    if (!chosen.isEmpty())
        addPaths(chosen);
}

void MainWindow::addFolder() {
    auto* scan = new AddFolders(this);
    // Connected before run(), so that paths reported during that call already reach the list.
    connect(scan, &AddFolders::found, this, &MainWindow::addPaths);
    // When run() gives false no subfolder scan follows, so the object is deleted here and not by
    // the finished handler below.
    if (!scan->run()) {
        delete scan;
        refreshOutput();
        return;
    }
    // Connected before the scan starts, so that one ending at once is still noticed. The handler
    // runs inside a signal of the scan object itself, which is why deletion is deferred with
    // deleteLater.
    connect(scan, &QDialog::finished, this, [this, scan] {
        refreshOutput();
        scan->deleteLater();
    });
    scan->scanSubfolders();
}

void MainWindow::removeSelected() {
    std::vector<int> rows;
    for (QListWidgetItem* item : fileList_->selectedItems())
        rows.push_back(fileList_->row(item));
    // Rows are taken from the highest down, because removing one shifts those after it. With rows
    // 1 and 3 selected, taking 3 first leaves 1 in place; taking 1 first would turn row 3 into row
    // 2 and the wrong file would go.
    std::sort(rows.rbegin(), rows.rend());
    // takeItem hands the item over to the caller, so it has to be deleted here.
    for (int row : rows)
        delete fileList_->takeItem(row);
    refreshOutput();
    removeButton_->setEnabled(false);
    // The button just pressed is now disabled and cannot hold the keyboard focus, so the list gets
    // it.
    fileList_->setFocus();
}

// Offers the current output text as the starting name. An empty result leaves that text, including
// a name typed by hand, as it is.
void MainWindow::browse() {
    const QString chosen = desktop().chooseSaveFile(this, QString(), outputEdit_->text(), dialogFilter(130));
    if (chosen.isEmpty())
        return;
    outputEdit_->setText(chosen);
    caretToEnd();
}

// The field scrolls to its caret, so a path too long for it shows its end, where the file name is.
void MainWindow::caretToEnd() {
    outputEdit_->setCursorPosition(static_cast<int>(outputEdit_->text().size()));
}

void MainWindow::refreshOutput() {
    const int count = fileList_->count();
    const bool idle = !isRunning();
    if (count == 0) {
        outputEdit_->clear();
        outputEdit_->setEnabled(false);
        browseButton_->setEnabled(false);
        compressButton_->setEnabled(false);
    } else if (count == 1) {
        const NamingOptions options = loadNamingOptions(store_);
        outputEdit_->setText(
            fromLocalPath(compressedName(localPath(fileList_->item(0)->text()), options)));
        outputEdit_->setEnabled(true);
        caretToEnd();
        browseButton_->setEnabled(true);
        compressButton_->setEnabled(idle);
    } else {
        outputEdit_->setText(uiText(116));
        outputEdit_->setEnabled(false);
        browseButton_->setEnabled(false);
        compressButton_->setEnabled(idle);
    }
}

// ---- levels ----

JobSettings& MainWindow::settings() {
    return settingsDlg_->settings();
}

void MainWindow::chooseLevel(int level) {
    // The combo box reports -1 when it has no current row; that and other numbers outside 0 to 4
    // leave the settings as they are.
    if (level < 0 || level >= levelCount)
        return;
    // The namespace must be written out: the bare name would find this one-argument method first
    // and not the free function.
    trelvane::chooseLevel(store_, settings(), level);
    showLevelDescription();
}

// Carries the level from the settings record to the list, the reverse of chooseLevel. With the
// signal blocked chooseLevel does not run, so the description has to be refreshed separately.
void MainWindow::refreshLevel() {
    {
        const QSignalBlocker blocker(levelList_);
        levelList_->setCurrentIndex(settings().level);
    }
    showLevelDescription();
}

void MainWindow::showLevelDescription() {
    // The detailed settings can be opened from here at the custom level alone; the other levels
    // leave the button disabled.
    settingsButton_->setEnabled(settings().level == customLevel);
    levelDescription_->setText(levelDescriptionText(settings()));
    // Every line of the description stays visible however narrow the window is made.
    reserveWrappedText(levelDescription_, 60);
}

// ---- the checks before a one-file run ----

bool MainWindow::validateSingleFile() {
    auto refuse = [this](int id, MessageKind kind, QWidget* focus) {
        desktop().showMessage(this, kind, uiText(id), Buttons::Ok);
        focus->setFocus();
        return false;
    };
    const QString input = fileList_->count() > 0 ? fileList_->item(0)->text() : QString();
    const std::string inputPath = localPath(input);
    // The batch library's checks of the file, in its order, with the questions asked in between.
    if (input.isEmpty())
        return refuse(message::inputMissing, MessageKind::Error, fileList_);
    if (const FileResult present = checkInputPresent(inputPath); present.state != FileState::Pending)
        return refuse(present.messageId, MessageKind::Error, fileList_);
    // An output that is the input under another spelling ("d/./deck.ppt", a linked folder) is
    // refused by the library's rule before anything is asked.
    const QString output = outputEdit_->text();
    if (!output.isEmpty() && sameFile(inputPath, localPath(output)))
        return refuse(message::sameFile, MessageKind::Error, outputEdit_);
    for (;;) {
        const FileResult kind = checkPresentationKind(inputPath);
        if (kind.state == FileState::Pending)
            break;
        if (kind.messageId != message::inputLocked)
            return refuse(kind.messageId, MessageKind::Warning, fileList_);
        if (desktop().showMessage(this, MessageKind::Warning, uiText(message::inputLocked),
                                  Buttons::OkCancel) != Answer::Ok)
            return false;
    }

    const QFileInfo outputInfo(output);
    if (!output.isEmpty() && outputInfo.exists()) {
        if (outputInfo.isDir())
            return refuse(message::inputIsFolder, MessageKind::Error, outputEdit_);
        if (desktop().showMessage(this, MessageKind::Warning, uiText(104), Buttons::YesNo) != Answer::Yes) {
            outputEdit_->setFocus();
            return false;
        }
    } else if (output.isEmpty() || output.endsWith(QLatin1Char('/'))) {
        return refuse(106, MessageKind::Error, outputEdit_);
    }

    switch (canCreateFile(localPath(output))) {
    case CreateCheck::Created:
        return true;
    case CreateCheck::Locked:
        if (desktop().showMessage(this, MessageKind::Warning, uiText(message::outputLocked),
                                  Buttons::OkCancel) == Answer::Ok)
            return true;
        outputEdit_->setFocus();
        return false;
    case CreateCheck::Failed:
        break;
    }
    return refuse(message::outputNotCreated, MessageKind::Error, outputEdit_);
}

// ---- runs ----

bool MainWindow::isRunning() const {
    // Narrower than results_ being set: once the run has finished this gives false, though its
    // window may still be open.
    return results_ && !results_->isFinished();
}

ResultsWindow* MainWindow::resultsWindow() const {
    return results_;
}

// Admits one run at a time: results_ is set until the results window is closed, even after the run
// has ended, and a call before then does nothing. In add-in mode a failed check or cancelled batch
// options close this window too.
void MainWindow::compress() {
    if (results_ || fileList_->count() == 0)
        return;
    if (fileList_->count() == 1) {
        if (!validateSingleFile()) {
            if (addInMode_)
                close();
            return;
        }
        startRun(std::nullopt);
        return;
    }
    // Several files: the batch options first, then the run with them (nothing on Cancel).
    auto* options = new BatchOptionsDialog(store_, files(), this);
    options->setAttribute(Qt::WA_DeleteOnClose);
    // open() does not block, so compress() returns first and the run starts from this handler.
    // Reading the options here is valid because delete-on-close destroys the dialog later, from
    // the event loop.
    connect(options, &QDialog::finished, this, [this, options](int result) {
        if (result == QDialog::Accepted)
            startRun(options->options());
        else if (addInMode_)
            close();
    });
    options->open();
}

// An empty batch stands for a one-file run. The file list, output name and settings are taken at
// this moment, not when compress() was called.
void MainWindow::startRun(std::optional<BatchOptions> batch) {
    results_ = new ResultsWindow(files(), outputName(), std::move(batch), settings(), store_, this);
    // The window deletes itself on closing, so results_ would dangle if resultsClosed did not
    // reset it.
    results_->setAttribute(Qt::WA_DeleteOnClose);
    connect(results_, &ResultsWindow::runFinished, this, &MainWindow::runFinished);
    connect(results_, &QDialog::finished, this, &MainWindow::resultsClosed);
    compressButton_->setEnabled(false);
    results_->open();
}

void MainWindow::resultsClosed() {
    // Reset first: refreshOutput asks isRunning(), which reads this pointer, and later calls of
    // compress() and reject() are turned away or delayed while it is set.
    results_ = nullptr;
    compressButton_->setEnabled(true);
    // Has the last word on the Compress button, disabling it again if the list is empty.
    refreshOutput();
    // The flag is set by reject() and closeEvent() when they had to wait for the results window.
    // Add-in mode ends the window after its run without such a request.
    if (closeAfterRun_ || addInMode_) {
        closeAfterRun_ = false;
        QDialog::reject();
    }
}

// ---- closing ----

void MainWindow::reject() {
    if (results_) {
        // The results window cancels its run and closes when the current file has ended.
        closeAfterRun_ = true;
        // The flag above is set before this call, because close() may run resultsClosed before it
        // returns.
        results_->close();
        return;
    }
    QDialog::reject();
}

// Makes the same wait as reject() for closing that arrives as an event. Ignoring the event keeps
// this window, the parent of the results window, in place until resultsClosed ends it.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (results_) {
        event->ignore();
        closeAfterRun_ = true;
        results_->close();
        return;
    }
    QDialog::closeEvent(event);
}

// ---- drag and drop ----

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (!droppedPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QStringList paths = droppedPaths(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    addPaths(paths);
}

// ---- other dialogs ----

void MainWindow::showCompressionSettings() {
    // Nothing to do on return: the connection made in the constructor refreshes the level when the
    // dialog finishes.
    settingsDlg_->open();
}

void MainWindow::showOptions() {
    auto* options = new OptionsDialog(store_, settings(), this);
    options->setAttribute(Qt::WA_DeleteOnClose);
    // finished is sent for OK and Cancel alike. The level description is built from the whole
    // settings record, which the dialog may have changed, and the output name depends on the saved
    // naming options, so both are refreshed.
    connect(options, &QDialog::finished, this, [this] {
        refreshLevel();
        refreshOutput();
    });
    options->open();
}

void MainWindow::showAbout() {
    auto* about = new AboutDialog(store_, this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->open();
}

void MainWindow::openFaq() {
    desktop().openUrl(QUrl(Language(store_).pageUrl(QStringLiteral("support.html"))));
}

} // namespace trelvane::gui
