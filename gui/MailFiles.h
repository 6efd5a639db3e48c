#pragma once

#include <QStringList>

class QWidget;

namespace trelvane::gui {

// Hands the files to the user's e-mail program as the attachments of a new message. Paths the
// locale cannot encode stop the message and are listed in message 193; any other failure shows
// message 194. True when the e-mail program took the message.
bool sendFilesByMail(QWidget* owner, const QStringList& paths);

} // namespace trelvane::gui
