#pragma once

#include "engine/api/JobSettings.h"
#include "settings/DisplaySize.h"

#include <QDialog>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLineEdit;
class QShowEvent;
class QSpinBox;

namespace trelvane {
class RegistryStore;
}

namespace trelvane::gui {

class CustomDisplaysDialog;

// "Compression Settings" (dialog 132): the values of the Custom compression level.
//
// One object lives as long as the main window and owns the process's compression settings record:
// the constructor creates it the way the program starts with it (initialiseSettings: "Ask me",
// the Normal level, then whatever the store holds). The main window hands settings() to every
// compression run and to the level list, and runs the dialog (exec() or open()) for its
// Settings... command; each showing fills the controls from the record again.
//
// "Keep each picture's look" with its similarity is the look guard (JobSettings::keepLook): it shows
// the stored threshold, or the usual 0.97 while the guard is off, and OK stores it (saveKeepLook)
// next to the custom values, 0 when the box is clear.
//
// OK stores the custom values (saveCustomSettings) into the record and the store; Cancel changes
// nothing, except that removing the selected custom display size in Custom Displays stores the
// replacement screen size at once. The Custom Displays dialog is owned here too, so that its list
// of custom sizes survives between openings.
class CompressionSettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit CompressionSettingsDialog(trelvane::RegistryStore& store, QWidget* parent = nullptr);
    ~CompressionSettingsDialog() override;

    // The process's settings record; valid as long as this object lives.
    trelvane::JobSettings& settings() { return settings_; }
    const trelvane::JobSettings& settings() const { return settings_; }

    trelvane::RegistryStore& store() { return store_; }

    // The Custom Displays dialog this one opens with "C&ustom...".
    CustomDisplaysDialog& customDisplays() { return *customDisplays_; }

    // The tooltip a control of this dialog shows; empty for controls without one.
    static QString tooltipText(int controlId);

public slots:
    // OK: stores the custom values and closes with Accepted.
    void accept() override;
    // "C&ustom...": opens Custom Displays (window-modal, without a nested event loop); its OK
    // rebuilds the display list (customDisplaysFinished).
    void openCustomDisplays();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QGroupBox* buildFormatGroup();
    QGroupBox* buildCroppingGroup();
    void fillControls();
    void fillDisplayList();
    void customDisplaysFinished(int result);

    trelvane::RegistryStore& store_;
    trelvane::JobSettings settings_;
    std::vector<trelvane::DisplaySize> displaySizes_;
    // Not a child object: its controls must not be found among this dialog's own.
    std::unique_ptr<CustomDisplaysDialog> customDisplays_;

    QCheckBox* useJpeg_ = nullptr;
    QSpinBox* quality_ = nullptr;
    QCheckBox* crop_ = nullptr;
    QCheckBox* resize_ = nullptr;
    QComboBox* displayList_ = nullptr;
    QCheckBox* keepLook_ = nullptr;        // 1070
    QDoubleSpinBox* similarity_ = nullptr; // 1072
};

} // namespace trelvane::gui
