#include "gui/CustomDisplaysDialog.h"

#include "batch/StringTable.h"
#include "gui/ControlId.h"
#include "gui/Desktop.h"
#include "gui/DialogButtons.h"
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

// A control's number and object name.
struct ControlName {
    int id;
    const char* objectName;
};

// A row of fields: the label (its text textId) and the digits-only field it names.
QLineEdit* addNumberRow(QFormLayout* fields, QWidget* parent, int textId, ControlName label,
                        ControlName edit, const QValidator* digits) {
    auto* caption = new QLabel(uiText(textId), parent);
    setControlId(caption, label.id, label.objectName);
    auto* field = new QLineEdit(parent);
    setControlId(field, edit.id, edit.objectName);
    field->setValidator(digits);
    caption->setBuddy(field);
    field->setAccessibleName(uiText(textId));
    fields->addRow(caption, field);
    return field;
}

// "&Add" and "&Remove": disabled until there is something to add or remove.
QPushButton* sideButton(QWidget* parent, int textId, int id, const char* objectName) {
    auto* button = new QPushButton(uiText(textId), parent);
    setControlId(button, id, objectName);
    button->setEnabled(false);
    button->setAutoDefault(false);
    return button;
}

} // namespace

CustomDisplaysDialog::CustomDisplaysDialog(trelvane::RegistryStore& store, QWidget* parent)
    : QDialog(parent), store_(store), customSizes_(loadCustomSizes(store)) {
    setProperty("templateId", 134);
    setWindowTitle(uiText(440));
    setSizeGripEnabled(true);

    QGroupBox* group = buildSizesGroup();
    const OkCancelButtons buttons = addOkCancelButtons(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(buttons.row);
    chainTabOrder({list_, width_, height_, add_, remove_, buttons.ok, buttons.cancel});

    connect(width_, &QLineEdit::textChanged, this, &CustomDisplaysDialog::updateAddButton);
    connect(height_, &QLineEdit::textChanged, this, &CustomDisplaysDialog::updateAddButton);
    connect(add_, &QPushButton::clicked, this, &CustomDisplaysDialog::addSize);
    connect(remove_, &QPushButton::clicked, this, &CustomDisplaysDialog::removeSelected);
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] { remove_->setEnabled(true); });
}

// The group of custom sizes (1151): the list, and beside it the width and height fields with
// "&Add" and "&Remove".
QGroupBox* CustomDisplaysDialog::buildSizesGroup() {
    auto* group = new QGroupBox(uiText(441), this);
    setControlId(group, 1151, "customSizesGroup");

    list_ = new QListWidget(group);
    setControlId(list_, 1007, "sizeList");
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setAccessibleName(uiText(441));
    // Room for a few sizes side by side with the fields; the window makes it taller.
    list_->setMinimumWidth(list_->fontMetrics().horizontalAdvance(QStringLiteral("00000x00000")) + 40);

    auto* digitsOnly = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    auto* fields = new QFormLayout;
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    width_ = addNumberRow(fields, group, 442, {1058, "widthLabel"}, {1008, "widthEdit"}, digitsOnly);
    height_ = addNumberRow(fields, group, 443, {1001, "heightLabel"}, {1009, "heightEdit"}, digitsOnly);
    for (QLineEdit* edit : {width_, height_})
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);

    add_ = sideButton(group, 444, 1000, "addButton");
    remove_ = sideButton(group, 445, 1006, "removeButton");

    auto* side = new QVBoxLayout;
    side->addLayout(fields);
    side->addSpacing(8);
    side->addWidget(add_, 0, Qt::AlignRight);
    side->addWidget(remove_, 0, Qt::AlignRight);
    side->addStretch(1);
    auto* groupLayout = new QHBoxLayout(group);
    groupLayout->addWidget(list_, 1);
    groupLayout->addLayout(side);
    return group;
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
