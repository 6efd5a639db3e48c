#include "gui/CustomDisplaysDialog.h"

#include "batch/StringTable.h"
#include "gui/ControlId.h"
#include "gui/Desktop.h"
#include "settings/SettingsModel.h"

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

QString text(int id) {
    return QString::fromUtf8(stringText(id));
}

// Largest first: the display-size order reversed.
void sortLargestFirst(std::vector<DisplaySize>& sizes) {
    std::sort(sizes.begin(), sizes.end());
    std::reverse(sizes.begin(), sizes.end());
}

bool isPositiveNumber(const QString& digits) {
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok);
    return ok && value > 0;
}

} // namespace

CustomDisplaysDialog::CustomDisplaysDialog(trelvane::RegistryStore& store, QWidget* parent)
    : CResizingDialog(134, parent, true), store_(store), customSizes_(loadCustomSizes(store)) {
    setWindowTitle(QStringLiteral("Custom Displays"));
    growsHorizontally = false;

    auto* group = new QGroupBox(QStringLiteral("Custom display sizes"), this);
    setControlId(group, 1151, "customSizesGroup");
    group->setGeometry(10, 8, 300, 216);

    list_ = new QListWidget(this);
    setControlId(list_, 1007, "sizeList");
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setGeometry(22, 32, 130, 180);

    auto* digitsOnly = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    auto* widthLabel = new QLabel(QStringLiteral("Width:"), this);
    setControlId(widthLabel, 1058, "widthLabel");
    widthLabel->setGeometry(164, 34, 56, 22);
    width_ = new QLineEdit(this);
    setControlId(width_, 1008, "widthEdit");
    width_->setValidator(digitsOnly);
    width_->setGeometry(224, 32, 74, 24);
    auto* heightLabel = new QLabel(QStringLiteral("Height:"), this);
    setControlId(heightLabel, 1001, "heightLabel");
    heightLabel->setGeometry(164, 66, 56, 22);
    height_ = new QLineEdit(this);
    setControlId(height_, 1009, "heightEdit");
    height_->setValidator(digitsOnly);
    height_->setGeometry(224, 64, 74, 24);

    add_ = new QPushButton(QStringLiteral("&Add"), this);
    setControlId(add_, 1000, "addButton");
    add_->setGeometry(204, 102, 94, 26);
    add_->setEnabled(false);
    add_->setAutoDefault(false);
    remove_ = new QPushButton(QStringLiteral("&Remove"), this);
    setControlId(remove_, 1006, "removeButton");
    remove_->setGeometry(204, 134, 94, 26);
    remove_->setEnabled(false);
    remove_->setAutoDefault(false);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    setControlId(ok, 1, "okButton");
    ok->setGeometry(144, 236, 80, 26);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    setControlId(cancel, 2, "cancelButton");
    cancel->setGeometry(230, 236, 80, 26);
    cancel->setAutoDefault(false);

    connect(width_, &QLineEdit::textChanged, this, &CustomDisplaysDialog::updateAddButton);
    connect(height_, &QLineEdit::textChanged, this, &CustomDisplaysDialog::updateAddButton);
    connect(add_, &QPushButton::clicked, this, &CustomDisplaysDialog::addSize);
    connect(remove_, &QPushButton::clicked, this, &CustomDisplaysDialog::removeSelected);
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] { remove_->setEnabled(true); });
    connect(ok, &QPushButton::clicked, this, &CustomDisplaysDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &CustomDisplaysDialog::reject);

    setInitialSize(QSize(320, 274));
    addAnchor(1151, AnchorMode::Fixed, AnchorMode::Stretch);
    addAnchor(1007, AnchorMode::Fixed, AnchorMode::Stretch, true);
    addAnchor(1, AnchorMode::Fixed, AnchorMode::Move);
    addAnchor(2, AnchorMode::Fixed, AnchorMode::Move);
}

QStringList CustomDisplaysDialog::listedSizes() const {
    QStringList texts;
    for (int row = 0; row < list_->count(); ++row)
        texts << list_->item(row)->text();
    return texts;
}

void CustomDisplaysDialog::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        std::vector<DisplaySize> sizes = customSizes_;
        sortLargestFirst(sizes);
        fillList(sizes);
        remove_->setEnabled(false);
        updateAddButton();
    }
    CResizingDialog::showEvent(event);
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
    for (const DisplaySize& standard : standardDisplaySizes()) {
        if (entered == QString::fromStdString(formatDisplaySize(standard))) {
            desktop().showMessage(this, MessageKind::Error, text(122), Buttons::Ok);
            return;
        }
    }
    QStringList texts = listedSizes();
    if (texts.contains(entered)) {
        desktop().showMessage(this, MessageKind::Error, text(115), Buttons::Ok);
        return;
    }
    texts << entered;
    std::vector<DisplaySize> sizes;
    for (const QString& sizeText : texts)
        sizes.push_back(parseDisplaySize(sizeText.toStdString()));
    sortLargestFirst(sizes);
    fillList(sizes);
}

void CustomDisplaysDialog::removeSelected() {
    std::vector<int> rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end(), std::greater<>());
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
    customSizes_ = sizes;
    saveCustomSizes(store_, customSizes_);
    CResizingDialog::accept();
}

} // namespace trelvane::gui
