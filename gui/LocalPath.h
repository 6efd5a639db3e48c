#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace trelvane::gui {

// File names between the windows (QString) and the rest of the program (std::string bytes, as the
// system gives and takes them). Every conversion of a path goes through these, one way:
// QFile::encodeName and QFile::decodeName, so that a name the file system holds comes back as the
// same bytes.
inline std::string localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}
inline QString fromLocalPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

inline QStringList fromLocalPaths(const std::vector<std::string>& paths) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(paths.size()));
    for (const std::string& path : paths)
        list.append(fromLocalPath(path));
    return list;
}

} // namespace trelvane::gui
