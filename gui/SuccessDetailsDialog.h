#pragma once

#include <QDialog>
#include <QString>

class QGridLayout;
class QGroupBox;
class QPlainTextEdit;

namespace trelvane::gui {

// "Compression Successful" (dialog 161): the details of a compressed row. "Open file..." opens the
// original (1139) or the compressed file (1140); each is disabled when its file cannot be opened
// or is empty. leftOut, when not empty, is what the compressed file was written without (the batch
// library's droppedText), listed below the sizes. It opens wide enough for the whole file names
// (up to a part of the screen), and shortens them in the middle when it is narrower; their
// tooltips hold them whole.
class SuccessDetailsDialog : public QDialog {
    Q_OBJECT

public:
    enum Control {
        Group = 1151,
        OriginalName = 1136,
        CompressedName = 1137,
        OpenOriginal = 1139,
        OpenCompressed = 1140,
        OriginalSize = 1008,
        CompressedSize = 1009,
        Reduction = 1010,
        LeftOut = 1144,
    };

    SuccessDetailsDialog(const QString& originalPath, const QString& originalSize,
                         const QString& compressedPath, const QString& compressedSize,
                         const QString& reduction, const QString& leftOut = {}, QWidget* parent = nullptr);
};

// The details dialogs' list of what an output was written without: leftOut (lines joined with
// CR LF) in a read-only box, control 1144 of the dialog; the caller puts it in its layout.
QPlainTextEdit* addLeftOutList(QWidget* dialog, const QString& leftOut);

// The details dialogs' size: the layout's minimum, at least as tall as the wrapped texts need at
// that width, and opened at the layout's preferred size (no wider than `widest`).
void sizeDetailsDialog(QDialog* dialog, int widest);

// The details dialogs' end: the left-out list (when leftOut is not empty) on a row of its own below
// the grid's lines, OK (1) under the group, a size grip and the size of sizeDetailsDialog.
void finishDetailsDialog(QDialog* dialog, QGroupBox* group, QGridLayout* grid, const QString& leftOut);

// Whether a file can be opened for reading and is not empty (the details dialogs' "Open file...").
bool openableFile(const QString& path);

} // namespace trelvane::gui
