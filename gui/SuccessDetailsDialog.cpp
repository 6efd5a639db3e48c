#include "gui/SuccessDetailsDialog.h"

#include "gui/ControlId.h"
#include "gui/Desktop.h"
#include "gui/ElidedLabel.h"
#include "gui/ResultsRow.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

namespace trelvane::gui {

bool openableFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.size() > 0;
}

namespace {

QLabel* addLabel(QWidget* parent, const QString& caption, QRect geometry, int id = 0, const char* name = nullptr) {
    auto* label = new QLabel(caption, parent);
    if (id)
        setControlId(label, id, name);
    label->setGeometry(geometry);
    return label;
}

// A file name, drawn shortened in the middle when it is longer than its place.
QLabel* addNameLabel(QWidget* parent, const QString& path, QRect geometry, int id, const char* name) {
    auto* label = new ElidedLabel(fileNamePart(path), parent);
    setControlId(label, id, name);
    label->setGeometry(geometry);
    return label;
}

QPushButton* openButton(QWidget* parent, int id, const char* name, const QString& path, QRect geometry) {
    auto* button = new QPushButton(QStringLiteral("Open file..."), parent);
    setControlId(button, id, name);
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    button->setEnabled(openableFile(path));
    QObject::connect(button, &QPushButton::clicked, parent, [path] { desktop().openUrl(QUrl::fromLocalFile(path)); });
    return button;
}

} // namespace

QPlainTextEdit* addLeftOutList(QWidget* dialog, const QString& leftOut, QRect geometry) {
    auto* list = new QPlainTextEdit(dialog);
    setControlId(list, SuccessDetailsDialog::LeftOut, "leftOut");
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->setPlainText(QString(leftOut).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed());
    list->setGeometry(geometry);
    return list;
}

SuccessDetailsDialog::SuccessDetailsDialog(const QString& originalPath, const QString& originalSize,
                             const QString& compressedPath, const QString& compressedSize,
                             const QString& reduction, const QString& leftOut, QWidget* parent)
    : CResizingDialog(161, parent, true) {
    setWindowTitle(QStringLiteral("Compression Successful"));
    growsVertically = false;
    const int extra = leftOut.isEmpty() ? 0 : 100; // the height the list of left out parts takes
    auto* group = new QGroupBox(QStringLiteral("Details"), this);
    setControlId(group, Group, "detailsGroup");
    group->setGeometry(10, 8, 436, 170 + extra);

    addLabel(this, QStringLiteral("Original filename:"), QRect(22, 32, 140, 20));
    addNameLabel(this, originalPath, QRect(166, 32, 170, 20), OriginalName, "originalName");
    openButton(this, OpenOriginal, "openOriginal", originalPath, QRect(344, 29, 92, 26));
    addLabel(this, QStringLiteral("Compressed filename:"), QRect(22, 64, 140, 20));
    addNameLabel(this, compressedPath, QRect(166, 64, 170, 20), CompressedName, "compressedName");
    openButton(this, OpenCompressed, "openCompressed", compressedPath, QRect(344, 61, 92, 26));
    addLabel(this, QStringLiteral("Original size:"), QRect(22, 96, 140, 20));
    addLabel(this, originalSize, QRect(166, 96, 170, 20), OriginalSize, "originalSize");
    addLabel(this, QStringLiteral("Compressed size:"), QRect(22, 120, 140, 20));
    addLabel(this, compressedSize, QRect(166, 120, 170, 20), CompressedSize, "compressedSize");
    addLabel(this, QStringLiteral("Reduction:"), QRect(22, 144, 140, 20));
    addLabel(this, reduction, QRect(166, 144, 170, 20), Reduction, "reduction");
    if (extra > 0)
        addLeftOutList(this, leftOut, QRect(22, 172, 414, 92));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    setControlId(ok, 1, "okButton");
    ok->setGeometry(356, 190 + extra, 90, 26);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    setInitialSize(QSize(456, 230 + extra));
    addAnchor(Group, AnchorMode::Stretch, AnchorMode::Fixed);
    if (extra > 0)
        addAnchor(LeftOut, AnchorMode::Stretch, AnchorMode::Fixed);
    for (int id : {OriginalName, CompressedName})
        addAnchor(id, AnchorMode::Stretch, AnchorMode::Fixed);
    for (int id : {int{OpenOriginal}, int{OpenCompressed}, 1})
        addAnchor(id, AnchorMode::Move, AnchorMode::Fixed);
}

} // namespace trelvane::gui
