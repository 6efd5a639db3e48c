#pragma once

#include "batch/BatchFile.h"

#include <QString>

#include <cstdint>

namespace trelvane::gui {

// One row of the results window: a file of the run and what became of it. The window owns one
// per row for as long as it is open; the row commands (gui/ResultsCommands.h) read and change it.
struct ResultsRow {
    QString description;              // why the file failed or was cancelled; empty otherwise
    QString outputPath;               // the compressed file
    std::uint64_t compressedSize = 0; // bytes; 0 = none (not made yet, failed, deleted)
    QString inputPath;                // the original presentation
    std::uint64_t originalSize = 0;   // bytes when the row was made; 0 = unknown or deleted
    double reduction = 0.0;           // percent saved, 100 * (1 - compressedSize / originalSize)
    trelvane::FileState state = trelvane::FileState::Pending;
    // Set when Delete has moved the file to the trash: the row then shows "Deleted" (and "-" for
    // the reduction) instead of a size.
    bool originalDeleted = false;
    bool compressedDeleted = false;
};

// The list columns of the results window.
enum StatusColumn {
    StateColumn = 0,
    FileColumn = 1,
    OriginalColumn = 2,
    CompressedColumn = 3,
    ReductionColumn = 4
};
constexpr int statusColumnCount = 5;

// "%.1f MB", "%.1f KB" or "%.1f bytes" (strings 125, 126, 127): megabytes from 1048576 bytes up,
// kilobytes from 1024.
QString sizeText(std::uint64_t bytes);

// The file name part of a path (after the last "/"; the whole path when there is none).
QString fileNamePart(const QString& path);

// The text a row shows in column 1 to 4 (column 0 shows only the state's picture and gives an
// empty text): the file name; the original's size or "Deleted" (187); "-" until the file is
// compressed, then the compressed size or "Deleted"; "-" until compressed (and after the compressed
// file was deleted), then the reduction as "%.1f%%".
QString columnText(const ResultsRow& item, int column);

} // namespace trelvane::gui
