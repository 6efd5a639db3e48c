/*
 * Counts every mode except flattenNever as permission, so flattenAsk gives true just as
 * flattenAlways does.
 */
#include "engine/PPSettings.h"

namespace trelvane {

bool PPSettings::flattenEmbedded(const std::string&) const { return flattenMode != flattenNever; }

} // namespace trelvane
