#pragma once

#include <QString>
#include <QStringList>

namespace trelvane {
class RegistryStore;
}

namespace trelvane::gui {

// A run of the real windows without a user, for checks that compare the program with the command
// line: the main window lists the files, Compress opens the batch options, which are set to "one
// folder" (folder, no flattening, no overwriting) and accepted, the results window compresses
// every file for real, and when its summary is shown the rows are written to `report` as JSON
// ({"files": [{"input", "output", "outcome", "description", "originalSize", "compressedSize"}]})
// and the program ends. Exit status 0 when the report was written, 1 otherwise.
//
// Started by `TrelvaneFC --automated-run FOLDER REPORT.json FILE...`.
int runAutomated(trelvane::RegistryStore& store, const QString& folder, const QString& report,
                 const QStringList& files);

} // namespace trelvane::gui
