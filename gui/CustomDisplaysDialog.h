#pragma once

#include "settings/DisplaySize.h"

#include <QDialog>
#include <QString>

#include <vector>

class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QShowEvent;

namespace trelvane {
class RegistryStore;
}

namespace trelvane::gui {

// "Custom Displays" (dialog 134): the user's own display sizes. A larger window gives the
// list more room.
//
// The list of custom sizes is read from the store when the object is made and is replaced only by
// OK, which also stores it (saveCustomSizes); Cancel forgets every change made while it was open.
// Each showing lists the kept sizes again, largest first.
class CustomDisplaysDialog : public QDialog {
    Q_OBJECT

public:
    explicit CustomDisplaysDialog(trelvane::RegistryStore& store, QWidget* parent = nullptr);

    // The custom sizes as last accepted (or as read from the store).
    const std::vector<trelvane::DisplaySize>& customSizes() const { return customSizes_; }

    // The text forms the list (1007) shows now, in list order.
    QStringList listedSizes() const;

public slots:
    // "&Add": adds "<width>x<height>" unless it is a standard size (message 122) or already listed
    // (message 115); the list stays sorted, largest first.
    void addSize();
    // "&Remove": removes every selected entry.
    void removeSelected();
    // OK: keeps and stores the listed sizes, closes with Accepted.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QGroupBox* buildSizesGroup();
    void fillList(const std::vector<trelvane::DisplaySize>& sizes);
    void updateAddButton();

    trelvane::RegistryStore& store_;
    std::vector<trelvane::DisplaySize> customSizes_;

    QListWidget* list_ = nullptr;
    QLineEdit* width_ = nullptr;
    QLineEdit* height_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
};

} // namespace trelvane::gui
