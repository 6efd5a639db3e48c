#pragma once

#include "settings/NamingOptions.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace trelvane {
struct JobSettings;
class RegistryStore;
} // namespace trelvane

namespace trelvane::gui {

// "Options" (dialog 148): what happens to embedded documents, how a compressed file is named and
// whether it keeps the original's date and time.
//
// The object is made for one use: the constructor loads the naming options from the store (which
// also copies a stored "Flatten mode" into settings) and fills the controls. OK refuses a modifier
// that is only white space (message 157); otherwise it puts the flatten mode into settings and
// writes the values in their stored order (saveNamingOptions). Cancel changes nothing. Code that
// needs the options without the dialog calls loadNamingOptions (settings/NamingOptions.h).
class OptionsDialog : public QDialog {
    Q_OBJECT

public:
    OptionsDialog(trelvane::RegistryStore& store, trelvane::JobSettings& settings, QWidget* parent = nullptr);

    // The options as loaded when the dialog was made (or as stored by OK).
    const trelvane::NamingOptions& options() const { return options_; }

    // The sample name shown in 1011.
    QString sample() const;

public slots:
    void accept() override;
    // "More &Info": the About Embedded Documents box, owned by this dialog, without a nested loop.
    void showMoreInfo();

private:
    QGroupBox* buildEmbeddedGroup();
    QGroupBox* buildNamingGroup();
    QGroupBox* buildSampleGroup();
    void sideChosen(bool before);
    void updateSample();

    trelvane::RegistryStore& store_;
    trelvane::JobSettings& settings_;
    trelvane::NamingOptions options_;

    QComboBox* flattenList_ = nullptr;
    QLineEdit* modifier_ = nullptr;
    QRadioButton* before_ = nullptr;
    QRadioButton* after_ = nullptr;
    QCheckBox* preserveDateTime_ = nullptr;
    QLabel* sample_ = nullptr;
};

} // namespace trelvane::gui
