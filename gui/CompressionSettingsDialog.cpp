/*
 * Edits the picture compression settings. The constructor loads them from the store into
 * settings_, showing the dialog fills the controls from that record, and OK writes the controls
 * back to the store. The display list runs parallel to displaySizes_: entry i of the box stands
 * for element i of the vector, so both are rebuilt together. A second dialog for custom sizes
 * lives as long as this one and reports back through a signal, after which the list is rebuilt and
 * the selection restored.
 */
#include "gui/CompressionSettingsDialog.h"

#include "batch/StringTable.h"
#include "gui/ControlId.h"
#include "gui/CustomDisplaysDialog.h"
#include "gui/Desktop.h"
#include "gui/DialogButtons.h"
#include "gui/Texts.h"
#include "gui/WrappedText.h"
#include "settings/RegistryStore.h"
#include "settings/SettingsModel.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QWindow>

namespace trelvane::gui {

namespace {

// The quality is changed with the arrows only: its text cannot be typed into.
class ArrowsOnlySpinBox : public QSpinBox {
public:
    // The line edit is made read-only, not the spin box: a read-only spin box would refuse its
    // arrows as well.
    explicit ArrowsOnlySpinBox(QWidget* parent) : QSpinBox(parent) { lineEdit()->setReadOnly(true); }
    // lineEdit() is protected in Qt's class; the dialog needs it to give the text field a number
    // and a name of its own.
    QLineEdit* edit() const { return lineEdit(); }
};

// Turns the encoder's quality into the 1 to 9 shown to the user, ten encoder steps to one. The
// integer division drops the remainder: 15 to 24 give 1, 75 gives (75 - 15) / 10 + 1 = 7, and 95
// gives 9. Results outside 1 to 9, such as 0 for an input of 5, are clamped by the range of the
// spin box.
int userQuality(int encoderQuality) {
    return (encoderQuality - 15) / 10 + 1;
}

} // namespace

CompressionSettingsDialog::CompressionSettingsDialog(trelvane::RegistryStore& store, QWidget* parent)
    : QDialog(parent), store_(store) {
    initialiseSettings(store_, settings_);
    // Has no parent, so the unique_ptr alone owns it. It is made here and not on the first click
    // because fillDisplayList asks it for the custom sizes at every show.
    customDisplays_ = std::make_unique<CustomDisplaysDialog>(store_);
    customDisplays_->setWindowModality(Qt::ApplicationModal);
    connect(customDisplays_.get(), &QDialog::finished, this,
            &CompressionSettingsDialog::customDisplaysFinished);

    setProperty("templateId", 132);
    setWindowTitle(uiText(423));

    QGroupBox* format = buildFormatGroup();
    QGroupBox* cropping = buildCroppingGroup();
    const OkCancelButtons buttons = addOkCancelButtons(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(format);
    layout->addWidget(cropping);
    layout->addStretch(1);
    layout->addLayout(buttons.row);

    // The custom button has no member and is looked up by number, so both groups must be built
    // before this.
    chainTabOrder({useJpeg_, quality_, keepLook_, similarity_, crop_, resize_, displayList_,
                   findControl(this, 1045), buttons.ok, buttons.cancel});

    // The result of findControl is used unchecked: a number in this list must belong to a control
    // built above, and needs a case in tooltipText to get a text.
    for (int id : {1057, 1022, 1050, 1053, 1051, 1052, 1045, 1070, 1072})
        findControl(this, id)->setToolTip(tooltipText(id));
}

// "Picture format" (1055): JPEG or not, its quality, and the look guard with its similarity.
QGroupBox* CompressionSettingsDialog::buildFormatGroup() {
    auto* format = new QGroupBox(uiText(424), this);
    setControlId(format, 1055, "formatGroup");
    useJpeg_ = new QCheckBox(uiText(425), format);
    setControlId(useJpeg_, 1057, "useJpeg");

    auto* qualityLabel = new QLabel(uiText(426), format);
    setControlId(qualityLabel, 1001, "qualityLabel");
    auto* quality = new ArrowsOnlySpinBox(format);
    quality_ = quality;
    setControlId(quality_, 1050, "qualityArrows");
    setControlId(quality->edit(), 1022, "quality");
    quality_->setRange(1, 9);
    qualityLabel->setBuddy(quality_);
    quality_->setAccessibleName(uiText(427));
    quality->edit()->setAccessibleName(uiText(427));

    auto* low = new QLabel(uiText(428), format);
    low->setObjectName(QStringLiteral("lowQualityText"));
    auto* high = new QLabel(uiText(429), format);
    high->setObjectName(QStringLiteral("highQualityText"));

    keepLook_ = new QCheckBox(uiText(430), format);
    setControlId(keepLook_, 1070, "keepLook");
    auto* similarityLabel = new QLabel(uiText(431), format);
    setControlId(similarityLabel, 1071, "similarityLabel");
    similarity_ = new QDoubleSpinBox(format);
    setControlId(similarity_, 1072, "similarity");
    // The store keeps thousandths; 0 is the guard switched off, so the figure starts above it.
    similarity_->setDecimals(3);
    // Set after the decimals, because the limits are rounded to the decimals in force: with the
    // default of two, 0.001 would become 0.
    similarity_->setRange(0.001, 1.0);
    similarity_->setSingleStep(0.01);
    similarityLabel->setBuddy(similarity_);
    similarity_->setAccessibleName(uiText(432));
    // These follow changes of the box only; fillControls sets the field's state itself for the
    // case where nothing changes.
    connect(keepLook_, &QCheckBox::toggled, similarity_, &QWidget::setEnabled);
    connect(keepLook_, &QCheckBox::toggled, similarityLabel, &QWidget::setEnabled);

    auto* qualityRange = new QVBoxLayout;
    qualityRange->setSpacing(0);
    qualityRange->addWidget(low);
    qualityRange->addWidget(high);
    auto* formatLayout = new QGridLayout(format);
    formatLayout->addWidget(useJpeg_, 0, 0, 1, 3);
    formatLayout->addWidget(qualityLabel, 1, 0);
    formatLayout->addWidget(quality_, 1, 1);
    formatLayout->addLayout(qualityRange, 1, 2);
    formatLayout->addWidget(keepLook_, 2, 0, 1, 3);
    formatLayout->addWidget(similarityLabel, 3, 0);
    formatLayout->addWidget(similarity_, 3, 1);
    formatLayout->setColumnStretch(2, 1);
    return format;
}

// "Cropping and resizing" (1056): the two switches and the display list with "C&ustom..." (1045).
QGroupBox* CompressionSettingsDialog::buildCroppingGroup() {
    auto* cropping = new QGroupBox(uiText(433), this);
    setControlId(cropping, 1056, "croppingGroup");
    crop_ = new QCheckBox(uiText(434), cropping);
    setControlId(crop_, 1053, "allowCropping");
    resize_ = new QCheckBox(uiText(435), cropping);
    setControlId(resize_, 1051, "allowResizing");

    auto* displayLabel = new QLabel(uiText(436), cropping);
    setControlId(displayLabel, 1061, "displayLabel");
    displayList_ = new QComboBox(cropping);
    setControlId(displayList_, 1052, "displayList");
    displayLabel->setBuddy(displayList_);
    displayList_->setAccessibleName(uiText(437));

    auto* custom = new QPushButton(uiText(438), cropping);
    setControlId(custom, 1045, "customButton");
    // Keeps the Enter key for OK.
    custom->setAutoDefault(false);
    connect(custom, &QPushButton::clicked, this, &CompressionSettingsDialog::openCustomDisplays);

    auto* displayRow = new QHBoxLayout;
    displayRow->addWidget(displayList_, 1);
    displayRow->addWidget(custom);
    auto* croppingLayout = new QVBoxLayout(cropping);
    croppingLayout->addWidget(crop_);
    croppingLayout->addWidget(resize_);
    croppingLayout->addWidget(displayLabel);
    croppingLayout->addLayout(displayRow);
    return cropping;
}

// Defined here, where CustomDisplaysDialog is a complete type, as the unique_ptr needs to delete
// it.
CompressionSettingsDialog::~CompressionSettingsDialog() = default;

// The quality's text field and its spin box are separate widgets and share a text, so the tip is
// the same over either part. A number without a case gets an empty string, which shows no tip.
QString CompressionSettingsDialog::tooltipText(int controlId) {
    switch (controlId) {
    case 1057:
        return uiText(131);
    case 1022:
    case 1050:
        return uiText(132);
    case 1053:
        return uiText(133);
    case 1051:
        return uiText(134);
    case 1052:
        return uiText(135);
    case 1045:
        return uiText(137);
    case 1070:
    case 1072:
        return uiText(439);
    default:
        return QString();
    }
}

// A spontaneous event comes from the window system, for example when a minimised window is
// restored; refilling then would throw away edits in progress. When the program shows the dialog,
// the controls start again from settings_, so edits dropped by Cancel do not come back.
void CompressionSettingsDialog::showEvent(QShowEvent* event) {
    if (!event->spontaneous())
        fillControls();
    QDialog::showEvent(event);
}

void CompressionSettingsDialog::fillControls() {
    // Comes first, as the search for the selected size below runs over the vector filled here.
    fillDisplayList();
    quality_->setValue(userQuality(settings_.jpegQuality));
    useJpeg_->setChecked(settings_.useJpeg);
    crop_->setChecked(settings_.cropPictures);
    resize_->setChecked(settings_.resizePictures);
    keepLook_->setChecked(settings_.keepLook > 0);
    // With the guard off the record holds 0, which the field would clamp to 0.001. The default is
    // shown instead, so that switching the guard on starts from a usable figure.
    similarity_->setValue(settings_.keepLook > 0 ? settings_.keepLook : JobSettings::defaultKeepLook);
    // toggled is not sent when setChecked changes nothing: on a first show with the guard off, the
    // field would otherwise stay enabled.
    similarity_->setEnabled(keepLook_->isChecked());

    const DisplaySize wanted(settings_.displayWidth, settings_.displayHeight);
    // A recorded size that is not in the list falls back on the first entry, and OK would then
    // save that entry.
    int selected = 0;
    for (std::size_t i = 0; i < displaySizes_.size(); ++i) {
        if (displaySizes_[i] == wanted) {
            selected = static_cast<int>(i);
            break;
        }
    }
    displayList_->setCurrentIndex(selected);
}

// Rebuilds the vector and the box in the same order. Clearing loses the selection, so the caller
// has to set it again.
void CompressionSettingsDialog::fillDisplayList() {
    displaySizes_ = displaySizeList(customDisplays_->customSizes());
    displayList_->clear();
    for (const DisplaySize& size : displaySizes_)
        displayList_->addItem(QString::fromStdString(formatDisplaySize(size)));
}

void CompressionSettingsDialog::accept() {
    // The index is -1 when nothing is selected; the size in the record is then kept.
    const int index = displayList_->currentIndex();
    const DisplaySize size = index >= 0 && index < static_cast<int>(displaySizes_.size())
                                 ? displaySizes_[static_cast<std::size_t>(index)]
                                 : DisplaySize(settings_.displayWidth, settings_.displayHeight);
    // Quality goes in on the user's scale of 1 to 9, not the encoder's.
    saveCustomSettings(store_, settings_, useJpeg_->isChecked(), quality_->value(), crop_->isChecked(),
                       resize_->isChecked(), size);
    // Off is recorded as 0, so the figure is not kept: with 0.95 in the field and the box cleared,
    // the next show offers the default again.
    settings_.keepLook = keepLook_->isChecked() ? similarity_->value() : 0.0;
    saveKeepLook(store_, settings_.keepLook);
    QDialog::accept();
}

void CompressionSettingsDialog::openCustomDisplays() {
    // Shown above this dialog (and centred on it) although it is no child object of it.
    customDisplays_->winId();
    // windowHandle() is null until the native window exists, which the winId() call above brings
    // about.
    if (QWindow* window = customDisplays_->windowHandle())
        window->setTransientParent(this->window()->windowHandle());
    // Returns at once; the outcome arrives in customDisplaysFinished.
    customDisplays_->open();
}

void CompressionSettingsDialog::customDisplaysFinished(int result) {
    if (result != QDialog::Accepted)
        return;
    const int index = displayList_->currentIndex();
    // Copied by value before the vector is replaced. The index alone would not do: a size at 3
    // moves to 4 when a new one is listed ahead of it.
    const DisplaySize remembered = index >= 0 && index < static_cast<int>(displaySizes_.size())
                                       ? displaySizes_[static_cast<std::size_t>(index)]
                                       : DisplaySize();
    fillDisplayList();
    for (std::size_t i = 0; i < displaySizes_.size(); ++i) {
        // The size is still there, perhaps at another place; the record and the store stay
        // untouched until OK.
        if (displaySizes_[i] == remembered) {
            displayList_->setCurrentIndex(static_cast<int>(i));
            return;
        }
    }

    // The size that was chosen is gone: the largest one takes its place, in the record and in
    // the store at once, even if this dialog is cancelled afterwards.
    displayList_->setCurrentIndex(0);
    // Relies on the rebuilt list having at least one entry.
    const DisplaySize& first = displaySizes_.front();
    settings_.displayWidth = first.width;
    settings_.displayHeight = first.height;
    // Only the two screen values are written here; edits in the other controls still wait for OK.
    store_.setInteger(settingsKeyPath, "Screen width", static_cast<std::uint32_t>(first.width));
    store_.setInteger(settingsKeyPath, "Screen height", static_cast<std::uint32_t>(first.height));
    desktop().showMessage(this, MessageKind::Warning, uiText(128), Buttons::Ok);
    displayList_->setFocus();
}

} // namespace trelvane::gui
