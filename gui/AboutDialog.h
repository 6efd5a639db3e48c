#pragma once

#include <QDialog>
#include <QPixmap>

class QPaintEvent;

namespace trelvane {
class RegistryStore;
}

namespace trelvane::gui {

class LinkLabel;

// "About Trelvane File Compressor" (dialog 100): the product name over the background picture
// (resource 143, across the whole dialog) and a link to the product's web site in the
// user's language. Opening it sets the process-wide link colours.
class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(trelvane::RegistryStore& store, QWidget* parent = nullptr);

    // The web site link (1039).
    LinkLabel* link() const { return link_; }

    // The colour of every link, before and after a visit: RGB(57, 58, 144).
    static QColor linkColour();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap background_;
    LinkLabel* link_ = nullptr;
};

} // namespace trelvane::gui
