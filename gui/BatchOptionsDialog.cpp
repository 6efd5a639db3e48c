/*
 * Collects the output options of a batch run and checks a chosen single folder before OK may close
 * the dialog. The builders called from the constructor create the controls and read the starting
 * folder and the number of parallel files from the store. The radio buttons switch the folder
 * controls on and off. On OK, accept() copies the controls into options_ first and judges the
 * folder afterwards, so a refused OK has already changed options_.
 */
#include "gui/BatchOptionsDialog.h"

#include "batch/StringTable.h"
#include "gui/ControlId.h"
#include "gui/Desktop.h"
#include "gui/DialogButtons.h"
#include "gui/EmbeddedDocumentsDialog.h"
#include "gui/LocalPath.h"
#include "gui/Texts.h"
#include "gui/WrappedText.h"
#include "settings/Registry.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <utility>

namespace trelvane::gui {

BatchOptionsDialog::BatchOptionsDialog(trelvane::RegistryStore& store, QStringList inputs, QWidget* parent)
    : QDialog(parent), store_(store), inputs_(std::move(inputs)) {
    setProperty("templateId", 151);
    setWindowTitle(uiText(406));

    // Creates every control that the tab order and the connection below use; until it has run,
    // those member pointers are null.
    QGroupBox* group = buildOptionsGroup();
    const OkCancelButtons buttons = addOkCancelButtons(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch(1);
    layout->addLayout(buttons.row);
    chainTabOrder({flatten_, moreInfo_, overwrite_, filesAtOnce_, sameFolder_, singleFolder_, folder_,
                   browse_, copyUncompressed_, keepName_, buttons.ok, buttons.cancel});

    // Listening to one radio button is enough: the two exclude each other, so choosing either one
    // toggles sameFolder_.
    connect(sameFolder_, &QRadioButton::toggled, this, [this](bool same) { singleFolderChosen(!same); });
    sameFolder_->setChecked(true);
    singleFolderChosen(false);
    // Opens at least 440 wide; the height of 0 leaves the layout's own height in force.
    resize(sizeHint().expandedTo(QSize(440, 0)));
}

// The options group: flattening (with "More Info"), overwriting, the files compressed at once and
// where the compressed files are saved.
QGroupBox* BatchOptionsDialog::buildOptionsGroup() {
    auto* group = new QGroupBox(uiText(407), this);
    group->setObjectName(QStringLiteral("optionsGroup"));

    flatten_ = new QCheckBox(uiText(408), group);
    setControlId(flatten_, 1007, "flattenDocuments");
    moreInfo_ = new QPushButton(uiText(409), group);
    setControlId(moreInfo_, 188, "moreInfoButton");
    // Push buttons in a QDialog are auto-default unless told otherwise, and this one could then
    // take the Enter key meant for OK.
    moreInfo_->setAutoDefault(false);
    connect(moreInfo_, &QPushButton::clicked, this, &BatchOptionsDialog::showMoreInfo);

    overwrite_ = new QCheckBox(uiText(410), group);
    setControlId(overwrite_, 1117, "overwriteExisting");
    QHBoxLayout* filesAtOnceRow = buildFilesAtOnceRow(group);

    auto* saveIn = new QLabel(uiText(411), group);
    saveIn->setObjectName(QStringLiteral("saveInLabel"));
    // Must run before setBuddy below, because sameFolder_ is created in here.
    QVBoxLayout* places = buildPlaces(group);
    saveIn->setBuddy(sameFolder_);

    auto* flattenRow = new QHBoxLayout;
    flattenRow->addWidget(flatten_, 1);
    flattenRow->addWidget(moreInfo_);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addLayout(flattenRow);
    groupLayout->addWidget(overwrite_);
    groupLayout->addLayout(filesAtOnceRow);
    groupLayout->addSpacing(6);
    groupLayout->addWidget(saveIn);
    groupLayout->addLayout(places);
    return group;
}

// "Files compressed at once" (1074), as the store has it.
QHBoxLayout* BatchOptionsDialog::buildFilesAtOnceRow(QGroupBox* group) {
    auto* filesAtOnceLabel = new QLabel(uiText(560), group);
    filesAtOnceLabel->setObjectName(QStringLiteral("filesAtOnceLabel"));
    filesAtOnce_ = new QSpinBox(group);
    setControlId(filesAtOnce_, 1074, "filesAtOnce");
    // The range comes before the value: a spin box clamps a value to the range it has at that
    // moment, which is 0 to 99 by default.
    filesAtOnce_->setRange(1, static_cast<int>(Registry::maxFilesAtOnce));
    // Remembered so that accept() can tell a change from an untouched field: with 8 shown, OK at 8
    // writes nothing and OK at 6 writes 6.
    shownFilesAtOnce_ = Registry(store_).filesAtOnce();
    filesAtOnce_->setValue(shownFilesAtOnce_);
    // The ampersand marks the shortcut letter in the label and has no place in a name that a
    // screen reader speaks.
    filesAtOnce_->setAccessibleName(uiText(560).remove(QLatin1Char('&')));
    filesAtOnceLabel->setBuddy(filesAtOnce_);

    auto* row = new QHBoxLayout;
    row->addWidget(filesAtOnceLabel);
    row->addWidget(filesAtOnce_);
    row->addStretch(1);
    return row;
}

// The same folder or a single folder, with the single folder's controls under its radio button.
QVBoxLayout* BatchOptionsDialog::buildPlaces(QGroupBox* group) {
    // Both radio buttons need the same parent, since Qt makes radio buttons exclusive among
    // siblings.
    sameFolder_ = new QRadioButton(uiText(412), group);
    setControlId(sameFolder_, 1118, "sameFolderRadio");
    singleFolder_ = new QRadioButton(uiText(413), group);
    setControlId(singleFolder_, 1119, "singleFolderRadio");

    folder_ = new QLineEdit(fromLocalPath(Registry(store_).batchDirectory()), group);
    setControlId(folder_, 1121, "folderEdit");
    folder_->setAccessibleName(uiText(414));
    folder_->setMinimumWidth(folder_->fontMetrics().averageCharWidth() * 30);
    browse_ = new QPushButton(uiText(415), group);
    setControlId(browse_, 1122, "browseButton");
    browse_->setAutoDefault(false);
    connect(browse_, &QPushButton::clicked, this, &BatchOptionsDialog::browse);

    copyUncompressed_ = new QCheckBox(uiText(416), group);
    setControlId(copyUncompressed_, 1120, "copyUncompressed");
    keepName_ = new QCheckBox(uiText(417), group);
    setControlId(keepName_, 1141, "keepOriginalName");

    // The radio buttons sit under their caption, the single folder's controls under their radio
    // button.
    const int indent = fontMetrics().averageCharWidth() * 3;
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(browse_);
    auto* folderControls = new QVBoxLayout;
    // This margin adds to that of the enclosing layout: with an average character 7 pixels wide,
    // indent is 21, so the radio buttons start at 21 and these controls at 42.
    folderControls->setContentsMargins(indent, 0, 0, 0);
    folderControls->addLayout(folderRow);
    folderControls->addWidget(copyUncompressed_);
    folderControls->addWidget(keepName_);
    auto* places = new QVBoxLayout;
    places->setContentsMargins(indent, 0, 0, 0);
    places->addWidget(sameFolder_);
    places->addWidget(singleFolder_);
    places->addLayout(folderControls);
    return places;
}

// Runs whenever the choice of place changes, and once from the constructor to set the starting
// state.
void BatchOptionsDialog::singleFolderChosen(bool single) {
    options_.sameFolder = !single;
    // The folder's controls keep their contents while they are disabled.
    for (QWidget* control : {static_cast<QWidget*>(folder_), static_cast<QWidget*>(browse_),
                             static_cast<QWidget*>(copyUncompressed_), static_cast<QWidget*>(keepName_)})
        control->setEnabled(single);
}

void BatchOptionsDialog::browse() {
    const QString chosen = desktop().chooseFolder(this, uiText(153), folder_->text());
    // An empty result leaves the typed folder alone. A chosen one is neither checked nor stored
    // until OK.
    if (!chosen.isEmpty())
        folder_->setText(chosen);
}

void BatchOptionsDialog::showMoreInfo() {
    auto* box = new EmbeddedDocumentsDialog(this);
    // Each click makes a new box, and open() returns while it is still showing, so it has to live
    // on the heap. Without this attribute closed boxes would pile up as children of the dialog.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Reports why OK was refused. It does not end accept(), so the caller must return straight
// afterwards.
void BatchOptionsDialog::refuse(int message) {
    desktop().showMessage(this, MessageKind::Error, uiText(message), Buttons::Ok);
    folder_->setFocus();
}

void BatchOptionsDialog::accept() {
    options_.overwriteExisting = overwrite_->isChecked();
    options_.flattenDocuments = flatten_->isChecked();
    // Stored only when changed, so that a store without the value keeps following the processors.
    if (filesAtOnce_->value() != shownFilesAtOnce_) {
        Registry(store_).setFilesAtOnce(filesAtOnce_->value());
        // Keeps a second OK, after a refused folder, from writing the same number again.
        shownFilesAtOnce_ = filesAtOnce_->value();
    }
    // Needs no folder check. A path left in singleFolder by an earlier refused OK stays there, so
    // sameFolder has to be looked at first.
    if (sameFolder_->isChecked()) {
        options_.sameFolder = true;
        options_.copyUncompressed = false;
        options_.keepOriginalName = false;
        QDialog::accept();
        return;
    }
    options_.sameFolder = false;
    const QString folder = folder_->text();
    // Converted once here; the store, the overwrite check and the folder creation below all use
    // this form, while the Qt checks use the text itself.
    options_.singleFolder = localPath(folder);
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
        // Stored ahead of the overwrite check, so a folder refused with 177 is still the one shown
        // the next time the dialog is built.
        Registry(store_).setBatchDirectory(options_.singleFolder);
        std::vector<std::string> inputs;
        inputs.reserve(static_cast<std::size_t>(inputs_.size()));
        for (const QString& input : inputs_)
            inputs.push_back(localPath(input));
        // Gets options_ as a whole, which is why the folder and the naming choice are filled in
        // above.
        if (folderConflict(options_, inputs)) {
            refuse(177);
            return;
        }
        QDialog::accept();
        return;
    }
    // Any answer but Yes goes back to the open dialog, with nothing created and the stored folder
    // unchanged.
    if (desktop().showMessage(this, MessageKind::Warning, uiText(174), Buttons::YesNo) != Answer::Yes)
        return;
    // Creation comes before storing, so a folder that could not be made does not replace the
    // stored one.
    if (!createFolderTree(options_.singleFolder)) {
        refuse(168);
        return;
    }
    // A folder made just now holds none of the originals: no overwrite check.
    Registry(store_).setBatchDirectory(options_.singleFolder);
    QDialog::accept();
}

} // namespace trelvane::gui
