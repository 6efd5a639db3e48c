#include "gui/CompressionSettingsDialog.h"

#include "batch/StringTable.h"
#include "gui/CustomDisplaysDialog.h"
#include "gui/ControlId.h"
#include "gui/Desktop.h"
#include "settings/RegistryStore.h"
#include "settings/SettingsModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QWindow>

namespace trelvane::gui {

namespace {

QString text(int id) {
    return QString::fromUtf8(stringText(id));
}

// The quality is changed with the arrows only: its text cannot be typed into.
class ArrowsOnlySpinBox : public QSpinBox {
public:
    explicit ArrowsOnlySpinBox(QWidget* parent) : QSpinBox(parent) { lineEdit()->setReadOnly(true); }
    QLineEdit* edit() const { return lineEdit(); }
};

int userQuality(int encoderQuality) {
    return (encoderQuality - 15) / 10 + 1;
}

} // namespace

CompressionSettingsDialog::CompressionSettingsDialog(trelvane::RegistryStore& store, QWidget* parent) : QDialog(parent), store_(store) {
    initialiseSettings(store_, settings_);
    customDisplays_ = std::make_unique<CustomDisplaysDialog>(store_);
    customDisplays_->setWindowModality(Qt::ApplicationModal);
    connect(customDisplays_.get(), &QDialog::finished, this, &CompressionSettingsDialog::customDisplaysFinished);

    setProperty("templateId", 132);
    setWindowTitle(QStringLiteral("Compression Settings"));

    // Group frames first, so that the controls drawn over them stay on top.
    auto* format = new QGroupBox(QStringLiteral("Compression format"), this);
    setControlId(format, 1055, "formatGroup");
    format->setGeometry(10, 8, 380, 112);
    auto* cropping = new QGroupBox(QStringLiteral("Image cropping and resizing"), this);
    setControlId(cropping, 1056, "croppingGroup");
    cropping->setGeometry(10, 128, 380, 138);

    useJpeg_ = new QCheckBox(QStringLiteral("Allow &JPEG compression"), this);
    setControlId(useJpeg_, 1057, "useJpeg");
    useJpeg_->setGeometry(22, 32, 250, 22);

    auto* qualityLabel = new QLabel(QStringLiteral("JPEG &quality:"), this);
    setControlId(qualityLabel, 1001, "qualityLabel");
    qualityLabel->setGeometry(22, 70, 96, 22);
    auto* quality = new ArrowsOnlySpinBox(this);
    quality_ = quality;
    setControlId(quality_, 1050, "qualityArrows");
    setControlId(quality->edit(), 1022, "quality");
    quality_->setRange(1, 9);
    quality_->setGeometry(122, 70, 56, 24);
    qualityLabel->setBuddy(quality_);

    auto* low = new QLabel(QStringLiteral("1 = Low quality, smaller size"), this);
    low->setObjectName(QStringLiteral("lowQualityText"));
    low->setGeometry(192, 62, 190, 20);
    auto* high = new QLabel(QStringLiteral("9 = High quality, larger size"), this);
    high->setObjectName(QStringLiteral("highQualityText"));
    high->setGeometry(192, 84, 190, 20);

    crop_ = new QCheckBox(QStringLiteral("Allow image &cropping"), this);
    setControlId(crop_, 1053, "allowCropping");
    crop_->setGeometry(22, 152, 250, 22);
    resize_ = new QCheckBox(QStringLiteral("Allow image &resizing"), this);
    setControlId(resize_, 1051, "allowResizing");
    resize_->setGeometry(22, 178, 250, 22);

    auto* displayLabel = new QLabel(QStringLiteral("Resize images for &display at:"), this);
    setControlId(displayLabel, 1061, "displayLabel");
    displayLabel->setGeometry(22, 206, 250, 20);
    displayList_ = new QComboBox(this);
    setControlId(displayList_, 1052, "displayList");
    displayList_->setGeometry(22, 230, 160, 26);
    displayLabel->setBuddy(displayList_);

    auto* custom = new QPushButton(QStringLiteral("C&ustom..."), this);
    setControlId(custom, 1045, "customButton");
    custom->setGeometry(192, 230, 96, 26);
    custom->setAutoDefault(false);
    connect(custom, &QPushButton::clicked, this, &CompressionSettingsDialog::openCustomDisplays);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    setControlId(ok, 1, "okButton");
    ok->setGeometry(224, 278, 80, 26);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CompressionSettingsDialog::accept);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    setControlId(cancel, 2, "cancelButton");
    cancel->setGeometry(310, 278, 80, 26);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &CompressionSettingsDialog::reject);

    for (int id : {1057, 1022, 1050, 1053, 1051, 1052, 1045})
        findControl(this, id)->setToolTip(tooltipText(id));

    setFixedSize(400, 314);
}

CompressionSettingsDialog::~CompressionSettingsDialog() = default;

QString CompressionSettingsDialog::tooltipText(int controlId) {
    switch (controlId) {
    case 1057:
        return text(131);
    case 1022:
    case 1050:
        return text(132);
    case 1053:
        return text(133);
    case 1051:
        return text(134);
    case 1052:
        return text(135);
    case 1045:
        return text(137);
    default:
        return QString();
    }
}

void CompressionSettingsDialog::showEvent(QShowEvent* event) {
    if (!event->spontaneous())
        fillControls();
    QDialog::showEvent(event);
}

void CompressionSettingsDialog::fillControls() {
    fillDisplayList();
    quality_->setValue(userQuality(settings_.jpegQuality_));
    useJpeg_->setChecked(settings_.useJpeg_);
    crop_->setChecked(settings_.cropPictures_);
    resize_->setChecked(settings_.resizePictures_);

    const DisplaySize wanted(settings_.displayWidth_, settings_.displayHeight_);
    int selected = 0;
    for (std::size_t i = 0; i < displaySizes_.size(); ++i) {
        if (displaySizes_[i] == wanted) {
            selected = static_cast<int>(i);
            break;
        }
    }
    displayList_->setCurrentIndex(selected);
}

void CompressionSettingsDialog::fillDisplayList() {
    displaySizes_ = displaySizeList(customDisplays_->customSizes());
    displayList_->clear();
    for (const DisplaySize& size : displaySizes_)
        displayList_->addItem(QString::fromStdString(formatDisplaySize(size)));
}

void CompressionSettingsDialog::accept() {
    const int index = displayList_->currentIndex();
    const DisplaySize size = index >= 0 && index < static_cast<int>(displaySizes_.size())
                                 ? displaySizes_[static_cast<std::size_t>(index)]
                                 : DisplaySize(settings_.displayWidth_, settings_.displayHeight_);
    saveCustomSettings(store_, settings_, useJpeg_->isChecked(), quality_->value(), crop_->isChecked(),
                       resize_->isChecked(), size);
    QDialog::accept();
}

void CompressionSettingsDialog::openCustomDisplays() {
    // Shown above this dialog (and centred on it) although it is no child object of it.
    customDisplays_->winId();
    if (QWindow* window = customDisplays_->windowHandle())
        window->setTransientParent(this->window()->windowHandle());
    customDisplays_->open();
}

void CompressionSettingsDialog::customDisplaysFinished(int result) {
    if (result != QDialog::Accepted)
        return;
    const int index = displayList_->currentIndex();
    const DisplaySize remembered = index >= 0 && index < static_cast<int>(displaySizes_.size())
                                       ? displaySizes_[static_cast<std::size_t>(index)]
                                       : DisplaySize();
    fillDisplayList();
    for (std::size_t i = 0; i < displaySizes_.size(); ++i) {
        if (displaySizes_[i] == remembered) {
            displayList_->setCurrentIndex(static_cast<int>(i));
            return;
        }
    }

    // The size that was chosen is gone: the largest one takes its place, in the record and in
    // the store at once, even if this dialog is cancelled afterwards.
    displayList_->setCurrentIndex(0);
    const DisplaySize& first = displaySizes_.front();
    settings_.displayWidth_ = first.width;
    settings_.displayHeight_ = first.height;
    store_.setInteger(settingsKeyPath, "Screen width", static_cast<std::uint32_t>(first.width));
    store_.setInteger(settingsKeyPath, "Screen height", static_cast<std::uint32_t>(first.height));
    desktop().showMessage(this, MessageKind::Warning, text(128), Buttons::Ok);
    displayList_->setFocus();
}

} // namespace trelvane::gui
