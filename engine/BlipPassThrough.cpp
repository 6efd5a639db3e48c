// Temporary: pictures pass through unchanged until the picture library is linked in.
#include "engine/Blip.h"

namespace trelvane {
void Blip::optimise(FileBlipStoreEntry&, double, double, std::int32_t, std::int32_t, const PPSettings&) {}
} // namespace trelvane
