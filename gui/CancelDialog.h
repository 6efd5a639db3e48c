#pragma once

#include <QDialog>

namespace trelvane::gui {

// "Cancel Compression" (dialog 190), asked when the user cancels during a run. The result is
// CancelAll (100) for "Cancel &All", CancelCurrent (101) for "Cancel &Current" and Continue (2)
// for "Co&ntinue", Escape and the close box.
class CancelDialog : public QDialog {
    Q_OBJECT

public:
    enum Result { Continue = 2, CancelAll = 100, CancelCurrent = 101 };
    enum Control {
        QuestionIcon = 1012,
        CancelAllButton = 1142,
        CancelCurrentButton = 1143,
        ContinueButton = 2
    };

    explicit CancelDialog(QWidget* parent = nullptr);

public slots:
    void reject() override { done(Continue); }
};

} // namespace trelvane::gui
