#include "gui/MailFiles.h"

#include "batch/StringTable.h"
#include "gui/Desktop.h"

namespace trelvane::gui {

bool sendFilesByMail(QWidget* owner, const QStringList& paths) {
    const MailOutcome outcome = desktop().sendMail(owner, paths);
    if (outcome.failed) {
        desktop().showMessage(owner, MessageKind::Error, QString::fromUtf8(stringText(194)), Buttons::Ok);
        return false;
    }
    if (!outcome.unencodable.isEmpty()) {
        QString message = QString::fromUtf8(stringText(193));
        message.replace(QLatin1String("%s"), outcome.unencodable.join(QLatin1Char('\n')));
        desktop().showMessage(owner, MessageKind::Error, message, Buttons::Ok);
        return false;
    }
    return true;
}

} // namespace trelvane::gui
