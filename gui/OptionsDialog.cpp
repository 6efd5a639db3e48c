#include "gui/OptionsDialog.h"

#include "batch/StringTable.h"
#include "engine/PPSettings.h"
#include "gui/EmbeddedDocumentsDialog.h"
#include "gui/ControlId.h"
#include "gui/Desktop.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace trelvane::gui {

namespace {

QString text(int id) {
    return QString::fromUtf8(stringText(id));
}

} // namespace

OptionsDialog::OptionsDialog(trelvane::RegistryStore& store, trelvane::PPSettings& settings, QWidget* parent)
    : QDialog(parent), store_(store), settings_(settings), options_(loadNamingOptions(store, &settings)) {
    setProperty("templateId", 148);
    setWindowTitle(QStringLiteral("Options"));

    auto* embedded = new QGroupBox(QStringLiteral("Embedded documents"), this);
    setControlId(embedded, 1084, "embeddedGroup");
    embedded->setGeometry(10, 8, 360, 94);
    auto* naming = new QGroupBox(QStringLiteral("Compressed file"), this);
    naming->setObjectName(QStringLiteral("compressedFileGroup"));
    naming->setGeometry(10, 110, 360, 110);
    auto* sampleGroup = new QGroupBox(QStringLiteral("Sample"), this);
    setControlId(sampleGroup, 1061, "sampleGroup");
    sampleGroup->setGeometry(10, 228, 360, 60);

    auto* flattenLabel = new QLabel(QStringLiteral("Flatten embedded documents:"), this);
    setControlId(flattenLabel, 1085, "flattenLabel");
    flattenLabel->setGeometry(22, 34, 200, 22);
    flattenList_ = new QComboBox(this);
    setControlId(flattenList_, 1054, "flattenList");
    flattenList_->setGeometry(226, 32, 132, 26);
    flattenList_->addItems({text(159), text(158), text(160)}); // index = flatten mode
    flattenList_->setCurrentIndex(settings_.flattenMode >= 0 && settings_.flattenMode < flattenList_->count()
                                      ? settings_.flattenMode
                                      : 0);

    auto* moreInfo = new QPushButton(QStringLiteral("More &Info"), this);
    setControlId(moreInfo, 188, "moreInfoButton");
    moreInfo->setGeometry(258, 66, 100, 26);
    moreInfo->setAutoDefault(false);
    connect(moreInfo, &QPushButton::clicked, this, &OptionsDialog::showMoreInfo);

    auto* modifierLabel = new QLabel(QStringLiteral("Add text:"), this);
    setControlId(modifierLabel, 1058, "modifierLabel");
    modifierLabel->setGeometry(22, 136, 64, 22);
    modifier_ = new QLineEdit(QString::fromStdString(options_.modifier), this);
    setControlId(modifier_, 1001, "modifierEdit");
    modifier_->setGeometry(90, 134, 160, 24);

    before_ = new QRadioButton(QStringLiteral("&Before"), this);
    setControlId(before_, 1003, "beforeRadio");
    before_->setGeometry(262, 128, 100, 22);
    after_ = new QRadioButton(QStringLiteral("A&fter"), this);
    setControlId(after_, 1004, "afterRadio");
    after_->setGeometry(262, 152, 100, 22);
    (options_.modifierAfter ? after_ : before_)->setChecked(true);

    preserveDateTime_ = new QCheckBox(QStringLiteral("Preserve original file's date and time"), this);
    setControlId(preserveDateTime_, 1051, "preserveDateTime");
    preserveDateTime_->setGeometry(22, 188, 340, 22);
    preserveDateTime_->setChecked(options_.preserveDateTime);

    auto* original = new QLabel(QStringLiteral("File.ppt"), this);
    setControlId(original, 1050, "originalName");
    original->setGeometry(22, 256, 120, 22);
    sample_ = new QLabel(this);
    setControlId(sample_, 1011, "sample");
    sample_->setGeometry(150, 256, 214, 22);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    setControlId(ok, 1, "okButton");
    ok->setGeometry(204, 300, 80, 26);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &OptionsDialog::accept);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    setControlId(cancel, 2, "cancelButton");
    cancel->setGeometry(290, 300, 80, 26);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &OptionsDialog::reject);

    connect(modifier_, &QLineEdit::textChanged, this, &OptionsDialog::updateSample);
    // clicked, not toggled: choosing the side that is already chosen moves a separator again.
    connect(before_, &QRadioButton::clicked, this, [this] { sideChosen(true); });
    connect(after_, &QRadioButton::clicked, this, [this] { sideChosen(false); });

    setFixedSize(380, 336);
    updateSample();
}

QString OptionsDialog::sample() const {
    return sample_->text();
}

void OptionsDialog::sideChosen(bool before) {
    const QString moved = QString::fromStdString(moveSeparator(modifier_->text().toStdString(), before));
    if (moved != modifier_->text())
        modifier_->setText(moved);
    updateSample();
}

void OptionsDialog::updateSample() {
    sample_->setText(
        QString::fromStdString(namingSample(modifier_->text().toStdString(), after_->isChecked())));
}

void OptionsDialog::accept() {
    const std::string modifier = modifier_->text().toStdString();
    if (!isUsableModifier(modifier)) {
        desktop().showMessage(this, MessageKind::Warning, text(157), Buttons::Ok);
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
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace trelvane::gui
