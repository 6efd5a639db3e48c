/*
 * Lets the user edit the naming options and the flatten mode, working on the controls alone until
 * OK. The constructor loads the options first, since the three group builders fill their controls
 * from them, and connects the signals once all controls exist. From then on each edit of the text
 * or click on a side recomputes the sample from the controls. Only accept() copies the controls
 * back into options_ and settings_ and stores them, so the options_ member lags behind the screen
 * while the user edits.
 */
#include "gui/OptionsDialog.h"

#include "batch/StringTable.h"
#include "engine/api/JobSettings.h"
#include "gui/ControlId.h"
#include "gui/Desktop.h"
#include "gui/DialogButtons.h"
#include "gui/ElidedLabel.h"
#include "gui/EmbeddedDocumentsDialog.h"
#include "gui/Texts.h"
#include "gui/WrappedText.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace trelvane::gui {

// options_ must be initialised here, before the body runs: loading it may also set
// settings.flattenMode, which buildEmbeddedGroup() reads to select the list entry.
OptionsDialog::OptionsDialog(trelvane::RegistryStore& store, trelvane::JobSettings& settings, QWidget* parent)
    : QDialog(parent), store_(store), settings_(settings), options_(loadNamingOptions(store, &settings)) {
    setProperty("templateId", 148);
    setWindowTitle(uiText(487));

    QGroupBox* embedded = buildEmbeddedGroup();
    QGroupBox* naming = buildNamingGroup();
    QGroupBox* sampleGroup = buildSampleGroup();
    const OkCancelButtons buttons = addOkCancelButtons(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(embedded);
    layout->addWidget(naming);
    layout->addWidget(sampleGroup);
    layout->addStretch(1);
    layout->addLayout(buttons.row);
    // No member holds this button, so it is looked up by its number; that works only after
    // buildEmbeddedGroup() has created it under this dialog.
    QWidget* moreInfo = findControl(this, 188);
    chainTabOrder({flattenList_, moreInfo, modifier_, before_, after_, preserveDateTime_, buttons.ok,
                   buttons.cancel});

    connect(modifier_, &QLineEdit::textChanged, this, &OptionsDialog::updateSample);
    // clicked, not toggled: choosing the side that is already chosen moves a separator again.
    connect(before_, &QRadioButton::clicked, this, [this] { sideChosen(true); });
    connect(after_, &QRadioButton::clicked, this, [this] { sideChosen(false); });

    // The controls were filled before the connections were made, so no signal has computed the
    // sample yet; without this call it would stay empty until the first edit.
    updateSample();
    resize(sizeHint().expandedTo(QSize(380, 0)));
}

// "Embedded documents" (1084): the flatten mode and "More Info" (188).
QGroupBox* OptionsDialog::buildEmbeddedGroup() {
    auto* embedded = new QGroupBox(uiText(488), this);
    setControlId(embedded, 1084, "embeddedGroup");
    auto* flattenLabel = new QLabel(uiText(489), embedded);
    setControlId(flattenLabel, 1085, "flattenLabel");
    flattenList_ = new QComboBox(embedded);
    setControlId(flattenList_, 1054, "flattenList");
    // accept() stores the index itself as the mode, so reordering these entries would change the
    // meaning of values already stored.
    flattenList_->addItems({uiText(159), uiText(158), uiText(160)}); // index = flatten mode
    // With three entries, modes 0 to 2 select their own entry; a stored -1 or 3 shows entry 0, and
    // OK then writes 0 in its place.
    flattenList_->setCurrentIndex(settings_.flattenMode >= 0 && settings_.flattenMode < flattenList_->count()
                                      ? settings_.flattenMode
                                      : 0);
    flattenLabel->setBuddy(flattenList_);
    flattenList_->setAccessibleName(uiText(489));

    auto* moreInfo = new QPushButton(uiText(409), embedded);
    setControlId(moreInfo, 188, "moreInfoButton");
    // Keeps Enter for the dialog's default button even while this one has the focus.
    moreInfo->setAutoDefault(false);
    connect(moreInfo, &QPushButton::clicked, this, &OptionsDialog::showMoreInfo);

    auto* embeddedLayout = new QGridLayout(embedded);
    embeddedLayout->addWidget(flattenLabel, 0, 0);
    embeddedLayout->addWidget(flattenList_, 0, 1);
    embeddedLayout->addWidget(moreInfo, 1, 1, Qt::AlignRight);
    embeddedLayout->setColumnStretch(1, 1);
    return embedded;
}

// "Compressed file": the text added to names, on which side, and the original's date and time.
QGroupBox* OptionsDialog::buildNamingGroup() {
    auto* naming = new QGroupBox(uiText(490), this);
    naming->setObjectName(QStringLiteral("compressedFileGroup"));
    auto* modifierLabel = new QLabel(uiText(491), naming);
    setControlId(modifierLabel, 1058, "modifierLabel");
    modifier_ = new QLineEdit(QString::fromStdString(options_.modifier), naming);
    setControlId(modifier_, 1001, "modifierEdit");
    modifierLabel->setBuddy(modifier_);
    modifier_->setAccessibleName(uiText(491));

    // Both radio buttons have the group box as parent, which makes them exclusive: checking one
    // clears the other, so reading after_ alone tells the side.
    before_ = new QRadioButton(uiText(492), naming);
    setControlId(before_, 1003, "beforeRadio");
    after_ = new QRadioButton(uiText(493), naming);
    setControlId(after_, 1004, "afterRadio");
    (options_.modifierAfter ? after_ : before_)->setChecked(true);

    preserveDateTime_ = new QCheckBox(uiText(494), naming);
    setControlId(preserveDateTime_, 1051, "preserveDateTime");
    preserveDateTime_->setChecked(options_.preserveDateTime);

    auto* sides = new QVBoxLayout;
    sides->setSpacing(2);
    sides->addWidget(before_);
    sides->addWidget(after_);
    auto* namingLayout = new QGridLayout(naming);
    namingLayout->addWidget(modifierLabel, 0, 0);
    namingLayout->addWidget(modifier_, 0, 1);
    namingLayout->addLayout(sides, 0, 2);
    namingLayout->addWidget(preserveDateTime_, 1, 0, 1, 3);
    namingLayout->setColumnStretch(1, 1);
    return naming;
}

// "Sample" (1061): an original name and the name it gets.
QGroupBox* OptionsDialog::buildSampleGroup() {
    auto* sampleGroup = new QGroupBox(uiText(495), this);
    setControlId(sampleGroup, 1061, "sampleGroup");
    auto* original = new QLabel(QStringLiteral("File.ppt"), sampleGroup);
    setControlId(original, 1050, "originalName");
    // The sample follows whatever is typed: a long one is shortened in the middle, and the
    // window keeps its size.
    sample_ = new ElidedLabel(QString(), sampleGroup);
    setControlId(sample_, 1011, "sample");
    // Ignored takes the text's width out of the layout's calculation; the minimum of about 24
    // average characters below keeps the label from being squeezed to nothing.
    sample_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    sample_->setMinimumWidth(sample_->fontMetrics().averageCharWidth() * 24);
    auto* sampleLayout = new QHBoxLayout(sampleGroup);
    sampleLayout->addWidget(original);
    sampleLayout->addSpacing(12);
    sampleLayout->addWidget(sample_, 1);
    return sampleGroup;
}

QString OptionsDialog::sample() const {
    return sample_->text();
}

void OptionsDialog::sideChosen(bool before) {
    const QString moved = QString::fromStdString(moveSeparator(modifier_->text().toStdString(), before));
    if (moved != modifier_->text())
        modifier_->setText(moved);
    // A changed text has already refreshed the sample through textChanged, but when the text stays
    // the same only this call shows the new side.
    updateSample();
}

void OptionsDialog::updateSample() {
    sample_->setText(
        QString::fromStdString(namingSample(modifier_->text().toStdString(), after_->isChecked())));
    sample_->setToolTip(sample_->text());
}

void OptionsDialog::accept() {
    const std::string modifier = modifier_->text().toStdString();
    // Checked before anything is assigned: a refusal leaves options_, settings_ and the store
    // untouched and the dialog open with the user's entries.
    if (!isUsableModifier(modifier)) {
        desktop().showMessage(this, MessageKind::Warning, uiText(157), Buttons::Ok);
        return;
    }
    options_.modifier = modifier;
    options_.modifierAfter = after_->isChecked();
    options_.preserveDateTime = preserveDateTime_->isChecked();
    settings_.flattenMode = flattenList_->currentIndex();
    saveNamingOptions(store_, options_, settings_.flattenMode);
    QDialog::accept();
}

void OptionsDialog::showMoreInfo() {
    auto* box = new EmbeddedDocumentsDialog(this);
    // Frees the box when it is closed; otherwise every click would leave another hidden child
    // until this dialog is destroyed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace trelvane::gui
