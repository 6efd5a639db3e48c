/*
 * Edits a list of display sizes as a working copy that only OK makes lasting. While the dialog is
 * open the rows of list_ are that copy, held as text; customSizes_ keeps the last accepted sizes.
 * Each showing fills the list from customSizes_, adding and removing change the rows alone, and
 * accept() parses them back, keeps them and saves them. Sizes pass through text on the way, so
 * formatDisplaySize and parseDisplaySize must understand each other's form.
 */
#include "gui/CustomDisplaysDialog.h"

#include "batch/StringTable.h"
#include "gui/ControlId.h"
#include "gui/Desktop.h"
#include "gui/Texts.h"
#include "gui/WrappedText.h"
#include "settings/SettingsModel.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QSignalBlocker>

#include <algorithm>

namespace trelvane::gui {

namespace {

// Largest first: the display-size order reversed.
void sortLargestFirst(std::vector<DisplaySize>& sizes) {
    std::sort(sizes.begin(), sizes.end());
    std::reverse(sizes.begin(), sizes.end());
}

// Empty text and numbers too large for 64 bits fail the conversion, and 0 or 000 fails the
// comparison, so none of them enables Add.
bool isPositiveNumber(const QString& digits) {
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok);
    return ok && value > 0;
}

} // namespace

CustomDisplaysDialog::CustomDisplaysDialog(trelvane::RegistryStore& store, QWidget* parent)
    : QDialog(parent), store_(store), customSizes_(loadCustomSizes(store)) {
    setProperty("templateId", 134);
    setWindowTitle(uiText(440));
    setSizeGripEnabled(true);

    auto* group = new QGroupBox(uiText(441), this);
    setControlId(group, 1151, "customSizesGroup");

    list_ = new QListWidget(group);
    setControlId(list_, 1007, "sizeList");
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setAccessibleName(uiText(441));
    // Room for a few sizes side by side with the fields; the window makes it taller.
    list_->setMinimumWidth(list_->fontMetrics().horizontalAdvance(QStringLiteral("00000x00000")) + 40);

    // The pattern keeps out signs, spaces and letters but lets an empty field through, which is
    // why Add has its own check. Both fields share the one validator.
    auto* digitsOnly = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    auto* widthLabel = new QLabel(uiText(442), group);
    setControlId(widthLabel, 1058, "widthLabel");
    width_ = new QLineEdit(group);
    setControlId(width_, 1008, "widthEdit");
    width_->setValidator(digitsOnly);
    widthLabel->setBuddy(width_);
    width_->setAccessibleName(uiText(442));
    auto* heightLabel = new QLabel(uiText(443), group);
    setControlId(heightLabel, 1001, "heightLabel");
    height_ = new QLineEdit(group);
    setControlId(height_, 1009, "heightEdit");
    height_->setValidator(digitsOnly);
    heightLabel->setBuddy(height_);
    height_->setAccessibleName(uiText(443));
    for (QLineEdit* edit : {width_, height_})
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);

    add_ = new QPushButton(uiText(444), group);
    setControlId(add_, 1000, "addButton");
    add_->setEnabled(false);
    add_->setAutoDefault(false);
    remove_ = new QPushButton(uiText(445), group);
    setControlId(remove_, 1006, "removeButton");
    remove_->setEnabled(false);
    remove_->setAutoDefault(false);

    auto* ok = new QPushButton(uiText(401), this);
    setControlId(ok, 1, "okButton");
    // The other buttons have autoDefault off, so Enter in a field or on one of them presses OK.
    ok->setDefault(true);
    auto* cancel = new QPushButton(uiText(404), this);
    setControlId(cancel, 2, "cancelButton");
    cancel->setAutoDefault(false);

    auto* fields = new QFormLayout;
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    fields->addRow(widthLabel, width_);
    fields->addRow(heightLabel, height_);
    auto* side = new QVBoxLayout;
    side->addLayout(fields);
    side->addSpacing(8);
    side->addWidget(add_, 0, Qt::AlignRight);
    side->addWidget(remove_, 0, Qt::AlignRight);
    side->addStretch(1);
    auto* groupLayout = new QHBoxLayout(group);
    groupLayout->addWidget(list_, 1);
    groupLayout->addLayout(side);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(buttons);
    chainTabOrder({list_, width_, height_, add_, remove_, ok, cancel});

    connect(width_, &QLineEdit::textChanged, this, &CustomDisplaysDialog::updateAddButton);
    connect(height_, &QLineEdit::textChanged, this, &CustomDisplaysDialog::updateAddButton);
    connect(add_, &QPushButton::clicked, this, &CustomDisplaysDialog::addSize);
    connect(remove_, &QPushButton::clicked, this, &CustomDisplaysDialog::removeSelected);
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] { remove_->setEnabled(true); });
    connect(ok, &QPushButton::clicked, this, &CustomDisplaysDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &CustomDisplaysDialog::reject);
}

QStringList CustomDisplaysDialog::listedSizes() const {
    QStringList texts;
    for (int row = 0; row < list_->count(); ++row)
        texts << list_->item(row)->text();
    return texts;
}

void CustomDisplaysDialog::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        // Sorting works on a copy, so the kept order stays as it was accepted. Refilling drops
        // whatever a cancelled session left in the list; the width and height fields keep their
        // text, so Add has to be worked out afresh.
        std::vector<DisplaySize> sizes = customSizes_;
        sortLargestFirst(sizes);
        fillList(sizes);
        remove_->setEnabled(false);
        updateAddButton();
    }
    QDialog::showEvent(event);
    // With nothing listed the focus goes to the width, where a first size is typed.
    if (!event->spontaneous()) {
        if (list_->count() > 0)
            list_->setFocus();
        else
            width_->setFocus();
    }
}

void CustomDisplaysDialog::fillList(const std::vector<DisplaySize>& sizes) {
    const QSignalBlocker quiet(list_); // refilling is no selection by the user
    list_->clear();
    for (const DisplaySize& size : sizes)
        list_->addItem(QString::fromStdString(formatDisplaySize(size)));
}

void CustomDisplaysDialog::updateAddButton() {
    add_->setEnabled(isPositiveNumber(width_->text()) && isPositiveNumber(height_->text()));
}

void CustomDisplaysDialog::addSize() {
    // The texts are compared as typed: "0800x600" is no standard size here, and shows as 800x600
    // once it is in the list.
    const QString entered = width_->text() + QLatin1Char('x') + height_->text();
    // Both checks come before the list is touched, so a refused size leaves it as it was, and the
    // typed text stays in the fields for correction.
    for (const DisplaySize& standard : standardDisplaySizes()) {
        if (entered == QString::fromStdString(formatDisplaySize(standard))) {
            desktop().showMessage(this, MessageKind::Error, uiText(122), Buttons::Ok);
            return;
        }
    }
    QStringList texts = listedSizes();
    if (texts.contains(entered)) {
        desktop().showMessage(this, MessageKind::Error, uiText(115), Buttons::Ok);
        return;
    }
    texts << entered;
    // The rows hold only text, and sorting text would put 900x500 above 1000x500, so each row is
    // parsed into a size first. customSizes_ is left alone until accept().
    std::vector<DisplaySize> sizes;
    for (const QString& sizeText : texts)
        sizes.push_back(parseDisplaySize(sizeText.toStdString()));
    sortLargestFirst(sizes);
    fillList(sizes);
}

void CustomDisplaysDialog::removeSelected() {
    std::vector<int> rows;
    // The row numbers are copied out first, because taking items changes the selection.
    for (const QModelIndex& index : list_->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // Rows go from the bottom up, so that no removal shifts one still to come: with 1 and 3
    // selected, taking 1 first would turn row 3 into row 2.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    // takeItem() hands the item over to the caller, so it has to be deleted here.
    for (int row : rows)
        delete list_->takeItem(row);
    if (list_->count() == 0) {
        remove_->setEnabled(false);
        focusNextChild();
    }
}

void CustomDisplaysDialog::accept() {
    std::vector<DisplaySize> sizes;
    for (const QString& sizeText : listedSizes())
        sizes.push_back(parseDisplaySize(sizeText.toStdString()));
    // Kept before QDialog::accept(), because the finished signal it sends makes the settings
    // dialog read customSizes() to rebuild its own list.
    customSizes_ = sizes;
    saveCustomSizes(store_, customSizes_);
    QDialog::accept();
}

} // namespace trelvane::gui
