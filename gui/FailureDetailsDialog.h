#pragma once

#include <QDialog>
#include <QString>

namespace trelvane::gui {

// "Compression Failed" (dialog 162): the details of a failed or cancelled row, with the reason.
// "Open file..." (1139) opens the original; disabled when it cannot be opened or is empty. leftOut,
// when not empty, is what an output written all the same was written without (the batch library's
// droppedText), listed below the reason (1144).
class FailureDetailsDialog : public QDialog {
    Q_OBJECT

public:
    enum Control {
        Group = 1151,
        OriginalName = 1136,
        OpenOriginal = 1139,
        Description = 1138,
        LeftOut = 1144
    };

    FailureDetailsDialog(const QString& originalPath, const QString& description, const QString& leftOut = {},
                         QWidget* parent = nullptr);
};

} // namespace trelvane::gui
