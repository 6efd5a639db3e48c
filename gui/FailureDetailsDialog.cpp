#include "gui/FailureDetailsDialog.h"

#include "gui/ControlId.h"
#include "gui/Desktop.h"
#include "gui/ElidedLabel.h"
#include "gui/ResultsRow.h"
#include "gui/SuccessDetailsDialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace trelvane::gui {

FailureDetailsDialog::FailureDetailsDialog(const QString& originalPath, const QString& description, const QString& leftOut,
                     QWidget* parent)
    : CResizingDialog(162, parent, true) {
    setWindowTitle(QStringLiteral("Compression Failed"));
    growsVertically = false;
    const int extra = leftOut.isEmpty() ? 0 : 100; // the height the list of left out parts takes
    auto* group = new QGroupBox(QStringLiteral("Details"), this);
    setControlId(group, Group, "detailsGroup");
    group->setGeometry(10, 8, 430, 150 + extra);

    auto* nameLabel = new QLabel(QStringLiteral("Original filename:"), this);
    nameLabel->setGeometry(22, 32, 130, 20);
    auto* name = new ElidedLabel(fileNamePart(originalPath), this);
    setControlId(name, OriginalName, "originalName");
    name->setGeometry(156, 32, 174, 20);
    auto* open = new QPushButton(QStringLiteral("Open file..."), this);
    setControlId(open, OpenOriginal, "openOriginal");
    open->setGeometry(338, 29, 92, 26);
    open->setAutoDefault(false);
    open->setEnabled(openableFile(originalPath));
    connect(open, &QPushButton::clicked, this, [originalPath] { desktop().openUrl(QUrl::fromLocalFile(originalPath)); });

    auto* reasonLabel = new QLabel(QStringLiteral("Failed description:"), this);
    reasonLabel->setGeometry(22, 64, 130, 20);
    auto* reason = new QLabel(description, this);
    setControlId(reason, Description, "description");
    reason->setGeometry(156, 66, 274, 80);
    reason->setWordWrap(true);
    reason->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (extra > 0)
        addLeftOutList(this, leftOut, QRect(22, 152, 408, 92));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    setControlId(ok, 1, "okButton");
    ok->setGeometry(350, 168 + extra, 90, 26);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    setInitialSize(QSize(450, 206 + extra));
    addAnchor(Group, AnchorMode::Stretch, AnchorMode::Fixed);
    for (int id : {OriginalName, Description})
        addAnchor(id, AnchorMode::Stretch, AnchorMode::Fixed);
    if (extra > 0)
        addAnchor(LeftOut, AnchorMode::Stretch, AnchorMode::Fixed);
    for (int id : {int{OpenOriginal}, 1})
        addAnchor(id, AnchorMode::Move, AnchorMode::Fixed);
}

} // namespace trelvane::gui
