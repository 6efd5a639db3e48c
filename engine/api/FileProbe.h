#pragma once

#include <string>

namespace trelvane {

// Whether a file is a compound file with a "PowerPoint Document" stream. A file locked by another
// program throws OLEStorageSharingException (streams/Exception.h); every other failure only means
// "not PowerPoint".
bool isPowerPointFile(const std::string& path);

// A compound file saved by PowerPoint 95 or earlier (recognised by its stream names). The job
// recognises it (and compresses the 97 copy some of them carry) although isPowerPointFile does
// not. Any failure to open the file gives false.
bool isOldPowerPointFile(const std::string& path);

// Whether a file is an Office Open XML presentation package (.pptx, .pptm, .ppsx, .ppsm, .potx,
// .potm, whatever its name): a regular file that starts as a ZIP archive, opens as a package and
// whose "[Content_Types].xml" gives one of its parts the type of a presentation's main part (a
// presentation, a slide show or a template, each also macro-enabled). Any failure to read the file
// gives false.
bool isPresentationPackage(const std::string& path);

// Whether a file is an encrypted Office Open XML document: a compound file with "EncryptionInfo" and
// "EncryptedPackage" streams at its root and no "PowerPoint Document" stream. A file locked by
// another program throws OLEStorageSharingException; every other failure gives false.
bool isEncryptedPackage(const std::string& path);

} // namespace trelvane
