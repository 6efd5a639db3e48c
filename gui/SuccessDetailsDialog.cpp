/*
 * Lays out the details dialog of a compressed file and holds building blocks that other dialogs
 * can call. The constructor fills a three-column grid with captions, values and open buttons, then
 * passes it to finishDetailsDialog, which appends the left-out list, adds OK and installs the
 * outer layout. Sizing comes last because sizeDetailsDialog measures the finished layout; a widget
 * added after it would not be counted. The widgets belong to their Qt parents, and the dialog
 * keeps no data of its own.
 */
#include "gui/SuccessDetailsDialog.h"

#include "gui/ControlId.h"
#include "gui/Desktop.h"
#include "gui/ElidedLabel.h"
#include "gui/ResultsRow.h"
#include "gui/Texts.h"

#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace trelvane::gui {

// The size is asked only once the open has succeeded, and QFile closes the file on return. A
// 0-byte file opens but still gives false.
bool openableFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.size() > 0;
}

namespace {

// With id 0 the label gets no control id, which is how the captions are made.
QLabel* addLabel(QWidget* parent, const QString& caption, int id = 0, const char* name = nullptr) {
    auto* label = new QLabel(caption, parent);
    if (id)
        setControlId(label, id, name);
    return label;
}

// A file name, drawn shortened in the middle when it is longer than its place. It asks for its
// whole width but makes do with a part of it.
QLabel* addNameLabel(QWidget* parent, const QString& path, int id, const char* name) {
    auto* label = new ElidedLabel(fileNamePart(path), parent);
    setControlId(label, id, name);
    // At an average character width of 7 pixels the layout can narrow the name to 112 pixels, not
    // further.
    label->setMinimumWidth(label->fontMetrics().averageCharWidth() * 16);
    return label;
}

QPushButton* openButton(QWidget* parent, int id, const char* name, const QString& path) {
    auto* button = new QPushButton(uiText(457), parent);
    setControlId(button, id, name);
    // Push buttons in a QDialog are auto-default unless told otherwise; with the focus, this one
    // would take Enter away from OK.
    button->setAutoDefault(false);
    button->setEnabled(openableFile(path));
    QObject::connect(button, &QPushButton::clicked, parent,
                     [path] { desktop().openUrl(QUrl::fromLocalFile(path)); });
    return button;
}

// The list of left-out parts asks for the height of its lines (a few at least, not too many); it
// takes more when the dialog is made taller.
class LeftOutList final : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

    QSize sizeHint() const override {
        // Lines are never wrapped here, so a block is one line: 2 blocks ask for the height of 4
        // lines, 6 for 6, and 20 for 8, the rest being scrolled.
        const int lines = std::clamp(static_cast<int>(document()->blockCount()), 4, 8);
        return {QPlainTextEdit::sizeHint().width(), fontMetrics().lineSpacing() * lines + 2 * frameWidth() +
                                                        2 * static_cast<int>(document()->documentMargin())};
    }
    QSize minimumSizeHint() const override {
        return {QPlainTextEdit::minimumSizeHint().width(),
                fontMetrics().lineSpacing() * 3 + 2 * frameWidth()};
    }
};

} // namespace

QPlainTextEdit* addLeftOutList(QWidget* dialog, const QString& leftOut) {
    auto* list = new LeftOutList(dialog);
    setControlId(list, SuccessDetailsDialog::LeftOut, "leftOut");
    list->setAccessibleName(uiText(520));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Trimming drops the last line break, which would count as one more block in sizeHint: "a", CR
    // LF, "b", CR LF gives 2 blocks, not 3.
    list->setPlainText(QString(leftOut).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed());
    list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return list;
}

void sizeDetailsDialog(QDialog* dialog, int widest) {
    QLayout* layout = dialog->layout();
    // The dialog must have its layout by now. Activating it brings the dialog's minimum size up to
    // date before it is read below.
    layout->activate();
    const int minimumWidth = dialog->minimumWidth();
    if (layout->hasHeightForWidth())
        dialog->setMinimumHeight(
            std::max(dialog->minimumHeight(), layout->totalHeightForWidth(minimumWidth)));
    // With a minimum of 400 and widest 1200, a preferred 1500 becomes 1200. If the minimum is
    // 1300, the upper bound rises to 1300 too, since std::clamp needs its bounds in order.
    const int width = std::clamp(dialog->sizeHint().width(), minimumWidth, std::max(minimumWidth, widest));
    const int height =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : dialog->sizeHint().height();
    dialog->resize(width, std::max(height, dialog->minimumHeight()));
}

void finishDetailsDialog(QDialog* dialog, QGroupBox* group, QGridLayout* grid, const QString& leftOut) {
    if (!leftOut.isEmpty()) {
        const int row = grid->rowCount();
        grid->addWidget(addLeftOutList(group, leftOut), row, 0, 1, 3);
        grid->setRowStretch(row, 1);
    }

    auto* ok = new QPushButton(uiText(401), dialog);
    setControlId(ok, 1, "okButton");
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);

    auto* layout = new QVBoxLayout(dialog);
    // Spare height goes to the group when it holds a list that can grow, otherwise to the stretch
    // between the group and OK.
    layout->addWidget(group, leftOut.isEmpty() ? 0 : 1);
    if (leftOut.isEmpty())
        layout->addStretch(1);
    layout->addWidget(ok, 0, Qt::AlignRight);
    dialog->setSizeGripEnabled(true);
    const QRect screen = dialog->screen() ? dialog->screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    sizeDetailsDialog(dialog, screen.width() * 9 / 10);
}

SuccessDetailsDialog::SuccessDetailsDialog(const QString& originalPath, const QString& originalSize,
                                           const QString& compressedPath, const QString& compressedSize,
                                           const QString& reduction, const QString& leftOut, QWidget* parent)
    : QDialog(parent) {
    setProperty("templateId", 161);
    setWindowTitle(uiText(521));
    auto* group = new QGroupBox(uiText(455), this);
    setControlId(group, Group, "detailsGroup");

    auto* grid = new QGridLayout(group);
    // A caption and what it names (its buddy, for screen readers) on each line.
    const auto addLine = [grid](int line, QLabel* caption, QWidget* value, QWidget* button) {
        caption->setBuddy(value);
        grid->addWidget(caption, line, 0);
        // Without a button the value also takes the button's column.
        grid->addWidget(value, line, 1, 1, button ? 1 : 2);
        if (button)
            grid->addWidget(button, line, 2);
    };
    addLine(0, addLabel(group, uiText(456)), addNameLabel(group, originalPath, OriginalName, "originalName"),
            openButton(group, OpenOriginal, "openOriginal", originalPath));
    addLine(1, addLabel(group, uiText(522)),
            addNameLabel(group, compressedPath, CompressedName, "compressedName"),
            openButton(group, OpenCompressed, "openCompressed", compressedPath));
    addLine(2, addLabel(group, uiText(523)), addLabel(group, originalSize, OriginalSize, "originalSize"),
            nullptr);
    addLine(3, addLabel(group, uiText(524)),
            addLabel(group, compressedSize, CompressedSize, "compressedSize"), nullptr);
    addLine(4, addLabel(group, uiText(525)), addLabel(group, reduction, Reduction, "reduction"), nullptr);
    grid->setColumnStretch(1, 1);
    finishDetailsDialog(this, group, grid, leftOut);
}

} // namespace trelvane::gui
