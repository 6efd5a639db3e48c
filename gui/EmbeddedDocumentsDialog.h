#pragma once

#include <QDialog>

namespace trelvane::gui {

// "About Embedded Documents" (dialog 138): what embedded documents and flattening are.
class EmbeddedDocumentsDialog : public QDialog {
    Q_OBJECT

public:
    explicit EmbeddedDocumentsDialog(QWidget* parent = nullptr);
};

} // namespace trelvane::gui
