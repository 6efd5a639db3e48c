#pragma once

#include "batch/BatchRules.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QGroupBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QVBoxLayout;

namespace trelvane {
class RegistryStore;
} // namespace trelvane

namespace trelvane::gui {

// "Batch Processing" (dialog 151): where the compressed files of a run with more than one file
// go and how clashes are handled. The main window's Compress uses it like this:
//
//     BatchOptionsDialog dlg(store, files(), this);
//     if (dlg.exec() == QDialog::Accepted)
//         startRun(dlg.options());           // nothing is compressed on Cancel
//
// The constructor reads "Batch Directory" from the store into the folder field. OK checks the
// chosen folder in this order: the same folder as the originals is accepted at once; a folder
// that exists is stored as "Batch Directory" and refused with message 177 when keeping the
// original names would overwrite one of inputs; a folder that does not exist is offered for
// creation (message 174, Yes creates it with its parents, stores it and accepts); a path that
// names a file, or a folder that could not be created, is refused with message 168. A refused OK
// leaves the dialog open with the focus on the folder field. Messages go through desktop().
// "Files compressed at once" (1074) shows the run's number of parallel files ("Files At Once", by
// default the number of processors); an accepted OK stores it when it was changed.
class BatchOptionsDialog : public QDialog {
    Q_OBJECT

public:
    // inputs: the main window's file list, in its order (used for the overwrite check).
    BatchOptionsDialog(trelvane::RegistryStore& store, QStringList inputs, QWidget* parent = nullptr);

    // The options as OK accepted them. With the same folder as the originals, copyUncompressed
    // and keepOriginalName are false whatever their boxes show. Only meaningful after accept.
    const trelvane::BatchOptions& options() const { return options_; }

public slots:
    // OK: takes the controls' values and accepts, or shows the refusal and stays open.
    void accept() override;
    // "&Browse...": the folder picker; a chosen folder replaces the text of 1121.
    void browse();
    // "More &Info": the About Embedded Documents box, owned by this dialog, without a nested loop.
    void showMoreInfo();

private:
    QGroupBox* buildOptionsGroup();
    QHBoxLayout* buildFilesAtOnceRow(QGroupBox* group);
    QVBoxLayout* buildPlaces(QGroupBox* group);
    void singleFolderChosen(bool single);
    void refuse(int message);

    trelvane::RegistryStore& store_;
    QStringList inputs_;
    trelvane::BatchOptions options_;

    QCheckBox* flatten_ = nullptr;          // 1007
    QPushButton* moreInfo_ = nullptr;       // 188
    QCheckBox* overwrite_ = nullptr;        // 1117
    QRadioButton* sameFolder_ = nullptr;    // 1118
    QRadioButton* singleFolder_ = nullptr;  // 1119
    QCheckBox* copyUncompressed_ = nullptr; // 1120
    QLineEdit* folder_ = nullptr;           // 1121
    QPushButton* browse_ = nullptr;         // 1122
    QCheckBox* keepName_ = nullptr;         // 1141
    QSpinBox* filesAtOnce_ = nullptr;       // 1074
    int shownFilesAtOnce_ = 1;
};

} // namespace trelvane::gui
