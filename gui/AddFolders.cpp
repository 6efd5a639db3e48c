#include "gui/AddFolders.h"

#include "batch/BatchRules.h"
#include "gui/ControlId.h"
#include "gui/Desktop.h"
#include "gui/ElidedLabel.h"
#include "gui/GuiThread.h"
#include "gui/LocalPath.h"
#include "gui/Texts.h"
#include "settings/NamingOptions.h"
#include "settings/RegistryStore.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <atomic>
#include <string>
#include <system_error>
#include <vector>

namespace trelvane::gui {

namespace {

// The presentations of one folder of the scan of root, by the batch library's rule for folder
// scans (as the command line scans): hidden files and folders below root, and files that already
// carry the naming modifier (earlier outputs), are left out.
std::vector<std::string> scanForRun(const std::string& root, const std::string& folder,
                                    const std::atomic<bool>* cancelled = nullptr) {
    ScanFilter filter;
    filter.skipHidden = true;
    filter.skipNamed = loadNamingOptions(RegistryStore());
    std::vector<std::string> kept;
    for (std::string& path : scanFolder(folder, cancelled))
        if (keptByFilter(root, path, filter))
            kept.push_back(std::move(path));
    return kept;
}

} // namespace

AddFolders::AddFolders(QWidget* parent) : QDialog(parent) {
    setProperty("templateId", 193);
    setWindowTitle(uiText(402));

    auto* label = new QLabel(uiText(403), this);
    label->setObjectName(QStringLiteral("folderLabel"));
    // Folder paths can be of any length: shortened in the middle, the whole one in the tooltip.
    folderText_ = new ElidedLabel(QString(), this);
    setControlId(folderText_, FolderText, "folderText");
    folderText_->setTextFormat(Qt::PlainText);
    folderText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    folderText_->setMinimumWidth(folderText_->fontMetrics().averageCharWidth() * 45);
    label->setBuddy(folderText_);
    cancelButton_ = new QPushButton(uiText(404), this);
    setControlId(cancelButton_, CancelButton, "cancelButton");
    connect(cancelButton_, &QPushButton::clicked, this, &AddFolders::reject);

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(label);
    folderRow->addWidget(folderText_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(folderRow);
    layout->addSpacing(4);
    layout->addWidget(cancelButton_, 0, Qt::AlignHCenter);
    // Wider gives a long path more room; taller gives nothing.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
}

AddFolders::~AddFolders() {
    scanCancelled_ = true;
    if (worker_.joinable())
        worker_.join();
}

bool AddFolders::run() {
    rootFolder_ = desktop().chooseFolder(nullptr, uiText(153), QString());
    if (rootFolder_.isEmpty())
        return false;
    const QStringList own = fromLocalPaths(scanForRun(localPath(rootFolder_), localPath(rootFolder_)));
    if (!own.isEmpty())
        emit found(own);
    return desktop().showMessage(parentWidget(), MessageKind::Warning, uiText(184), Buttons::YesNo) ==
           Answer::Yes;
}

void AddFolders::scanSubfolders() {
    showFolder(rootFolder_);
    open();
    try {
        worker_ = std::jthread([this]() noexcept {
            try {
                work();
            } catch (...) {
                // A folder that cannot be listed ends the search there; what was found is kept.
            }
            try {
                postTo(this, [this] { scanEnded(); });
            } catch (...) {
            }
        });
    } catch (const std::system_error& error) {
        desktop().showMessage(this, MessageKind::Error, uiText(405) + QString::fromUtf8(error.what()),
                              Buttons::Ok);
        postTo(this, [this] { scanEnded(); });
    }
}

void AddFolders::reject() {
    // The dialog ends once the worker has noticed and stopped its search.
    scanCancelled_ = true;
    cancelButton_->setEnabled(false);
}

void AddFolders::work() {
    const std::string root = localPath(rootFolder_);
    const std::vector<std::string> subfolders = collectSubfolders(root, &scanCancelled_);
    for (const std::string& folder : subfolders) {
        if (scanCancelled_.load())
            break;
        const QString shown = fromLocalPath(folder);
        postTo(this, [this, shown] { showFolder(shown); });
        const QStringList paths = fromLocalPaths(scanForRun(root, folder, &scanCancelled_));
        if (!paths.isEmpty())
            postTo(this, [this, paths] { emit found(paths); });
    }
}

void AddFolders::showFolder(const QString& folder) {
    folderText_->setText(folder);
    folderText_->setToolTip(folder);
}

void AddFolders::scanEnded() {
    if (worker_.joinable())
        worker_.join();
    QDialog::done(QDialog::Rejected);
}

} // namespace trelvane::gui
