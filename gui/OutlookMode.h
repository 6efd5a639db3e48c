#pragma once

#include <QString>

namespace trelvane {
struct JobSettings;
class RegistryStore;
} // namespace trelvane

namespace trelvane::gui {

// The name the compressed copy is written under before it replaces the input: the input's path
// followed by "1" (Deck.ppt gives Deck.ppt1, in the same folder).
QString outlookOutputPath(const QString& input);

// Compresses input in place with the progress window and no main window: the job writes
// input + "1", which, when the job compressed the file and was not cancelled, is renamed over the
// input keeping the input's permission bits (and owner where this process may set it). Any other
// end leaves the input as it was and removes that file again. Loads the naming options first
// (which copies the stored flatten mode into settings). Returns the exit status: 0 when the input
// was replaced, 1 otherwise. Runs inside a QApplication.
int runOutlookMode(trelvane::RegistryStore& store, trelvane::JobSettings& settings, const QString& input);

} // namespace trelvane::gui
