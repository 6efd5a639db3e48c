#pragma once

#include <QDialog>
#include <QString>

class QHBoxLayout;

namespace trelvane {
class RegistryStore;
}

namespace trelvane::gui {

// "Error" (dialog 147): a compression job failed with an unexpected error. Shows the error text
// (input and output paths and the description) and offers to mail it to the support address.
// OK (1) closes it; "Send report" (1040) leaves it open.
class ErrorDialog : public QDialog {
    Q_OBJECT

public:
    enum ControlIds {
        IconControl = 1041,
        ErrorText = 1038,
        InfoText = 1058,
        MailNote = 1001,
        SendReportButton = 1040,
        OkButton = 1
    };

    ErrorDialog(QString errorText, trelvane::RegistryStore& store, QWidget* parent = nullptr);

    const QString& errorText() const { return errorText_; }

    // The "mailto:" address sendReport opens for this error on this system.
    QString reportUrl() const;

public slots:
    // Hands the report address to the user's mail program; what it answers is ignored.
    void sendReport();

private:
    QHBoxLayout* buildButtons();

    QString errorText_;
    trelvane::RegistryStore& store_;
};

} // namespace trelvane::gui
