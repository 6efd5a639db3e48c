/*
 * Turns a results row into the texts of its list columns, computed afresh from the row's state,
 * sizes and deletion flags, so a changed row must be asked again.
 */
#include "gui/ResultsRow.h"

#include "batch/StringTable.h"
#include "gui/Texts.h"

#include <cstdio>

namespace trelvane::gui {

QString sizeText(std::uint64_t bytes) {
    // Unqualified, the name would find this function itself instead of the one that returns a
    // std::string.
    return QString::fromStdString(trelvane::sizeText(bytes));
}

QString fileNamePart(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

namespace {

// NotReduced counts as well, so a file that grew from 1000 to 1100 bytes shows its new size and a
// reduction of -10.0%.
bool hasCompressedFile(const ResultsRow& item) {
    return item.state == FileState::Compressed || item.state == FileState::NotReduced;
}

} // namespace

QString columnText(const ResultsRow& item, int column) {
    switch (column) {
    case FileColumn:
        return fileNamePart(item.inputPath);
    case OriginalColumn:
        return item.originalDeleted ? uiText(187) : sizeText(item.originalSize);
    case CompressedColumn:
        if (item.compressedDeleted)
            return uiText(187);
        return hasCompressedFile(item) ? sizeText(item.compressedSize) : QStringLiteral("-");
    case ReductionColumn: {
        if (item.compressedDeleted || !hasCompressedFile(item))
            return QStringLiteral("-");
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.1f%%", item.reduction);
        return QString::fromUtf8(buffer);
    }
    default:
        return QString();
    }
}

} // namespace trelvane::gui
