#include "gui/BatchOptionsDialog.h"

#include "batch/StringTable.h"
#include "gui/EmbeddedDocumentsDialog.h"
#include "gui/ControlId.h"
#include "gui/Desktop.h"
#include "settings/Registry.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <utility>

namespace trelvane::gui {

namespace {

QString text(int id) {
    return QString::fromUtf8(stringText(id));
}

} // namespace

BatchOptionsDialog::BatchOptionsDialog(trelvane::RegistryStore& store, QStringList inputs, QWidget* parent)
    : QDialog(parent), store_(store), inputs_(std::move(inputs)) {
    setProperty("templateId", 151);
    setWindowTitle(QStringLiteral("Batch Processing"));

    auto* group = new QGroupBox(QStringLiteral("Batch processing options"), this);
    group->setObjectName(QStringLiteral("optionsGroup"));
    group->setGeometry(10, 8, 420, 246);

    flatten_ = new QCheckBox(QStringLiteral("&Flatten embedded documents"), this);
    setControlId(flatten_, 1007, "flattenDocuments");
    flatten_->setGeometry(22, 32, 280, 22);
    auto* moreInfo = new QPushButton(QStringLiteral("More &Info"), this);
    setControlId(moreInfo, 188, "moreInfoButton");
    moreInfo->setGeometry(318, 30, 100, 26);
    moreInfo->setAutoDefault(false);
    connect(moreInfo, &QPushButton::clicked, this, &BatchOptionsDialog::showMoreInfo);

    overwrite_ = new QCheckBox(QStringLiteral("&Overwrite compressed files if they already exist"), this);
    setControlId(overwrite_, 1117, "overwriteExisting");
    overwrite_->setGeometry(22, 60, 396, 22);

    auto* saveIn = new QLabel(QStringLiteral("Save compressed files in:"), this);
    saveIn->setObjectName(QStringLiteral("saveInLabel"));
    saveIn->setGeometry(22, 92, 396, 20);

    sameFolder_ = new QRadioButton(QStringLiteral("S&ame folder as original"), this);
    setControlId(sameFolder_, 1118, "sameFolderRadio");
    sameFolder_->setGeometry(34, 114, 384, 22);
    singleFolder_ = new QRadioButton(QStringLiteral("&Single folder"), this);
    setControlId(singleFolder_, 1119, "singleFolderRadio");
    singleFolder_->setGeometry(34, 138, 384, 22);

    folder_ = new QLineEdit(QString::fromStdString(Registry(store_).batchDirectory()), this);
    setControlId(folder_, 1121, "folderEdit");
    folder_->setGeometry(54, 164, 266, 26);
    browse_ = new QPushButton(QStringLiteral("&Browse..."), this);
    setControlId(browse_, 1122, "browseButton");
    browse_->setGeometry(326, 164, 92, 26);
    browse_->setAutoDefault(false);
    connect(browse_, &QPushButton::clicked, this, &BatchOptionsDialog::browse);

    copyUncompressed_ = new QCheckBox(QStringLiteral("&Copy files that don't compress to this folder"), this);
    setControlId(copyUncompressed_, 1120, "copyUncompressed");
    copyUncompressed_->setGeometry(54, 196, 364, 22);
    keepName_ = new QCheckBox(QStringLiteral("Sa&ve compressed files with same name as original"), this);
    setControlId(keepName_, 1141, "keepOriginalName");
    keepName_->setGeometry(54, 222, 364, 22);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    setControlId(ok, 1, "okButton");
    ok->setGeometry(264, 266, 80, 26);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &BatchOptionsDialog::accept);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    setControlId(cancel, 2, "cancelButton");
    cancel->setGeometry(350, 266, 80, 26);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &BatchOptionsDialog::reject);

    connect(sameFolder_, &QRadioButton::toggled, this, [this](bool same) { singleFolderChosen(!same); });
    sameFolder_->setChecked(true);
    singleFolderChosen(false);

    setFixedSize(440, 302);
}

void BatchOptionsDialog::singleFolderChosen(bool single) {
    options_.sameFolder = !single;
    // The folder's controls keep their contents while they are disabled.
    for (QWidget* control : {static_cast<QWidget*>(folder_), static_cast<QWidget*>(browse_),
                             static_cast<QWidget*>(copyUncompressed_), static_cast<QWidget*>(keepName_)})
        control->setEnabled(single);
}

void BatchOptionsDialog::browse() {
    const QString chosen = desktop().chooseFolder(this, text(153), folder_->text());
    if (!chosen.isEmpty())
        folder_->setText(chosen);
}

void BatchOptionsDialog::showMoreInfo() {
    auto* box = new EmbeddedDocumentsDialog(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void BatchOptionsDialog::refuse(int message) {
    desktop().showMessage(this, MessageKind::Error, text(message), Buttons::Ok);
    folder_->setFocus();
}

void BatchOptionsDialog::accept() {
    options_.overwriteExisting = overwrite_->isChecked();
    options_.flattenDocuments = flatten_->isChecked();
    if (sameFolder_->isChecked()) {
        options_.sameFolder = true;
        options_.copyUncompressed = false;
        options_.keepOriginalName = false;
        QDialog::accept();
        return;
    }
    options_.sameFolder = false;
    const QString folder = folder_->text();
    options_.singleFolder = folder.toStdString();
    options_.copyUncompressed = copyUncompressed_->isChecked();
    options_.keepOriginalName = keepName_->isChecked();

    // A relative path would depend on the folder the program happened to start in, and an empty
    // one names nothing: neither is offered for creation.
    if (folder.isEmpty() || QDir::isRelativePath(folder)) {
        refuse(168);
        return;
    }
    const QFileInfo found(folder);
    if (found.exists()) {
        if (!found.isDir()) {
            refuse(168);
            return;
        }
        Registry(store_).setBatchDirectory(options_.singleFolder);
        std::vector<std::string> inputs;
        inputs.reserve(static_cast<std::size_t>(inputs_.size()));
        for (const QString& input : inputs_)
            inputs.push_back(input.toStdString());
        if (folderConflict(options_, inputs)) {
            refuse(177);
            return;
        }
        QDialog::accept();
        return;
    }
    if (desktop().showMessage(this, MessageKind::Warning, text(174), Buttons::YesNo) != Answer::Yes)
        return;
    if (!createFolderTree(options_.singleFolder)) {
        refuse(168);
        return;
    }
    // A folder made just now holds none of the originals: no overwrite check.
    Registry(store_).setBatchDirectory(options_.singleFolder);
    QDialog::accept();
}

} // namespace trelvane::gui
