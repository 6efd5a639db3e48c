#include "gui/MailFiles.h"

#include "gui/Desktop.h"
#include "gui/Texts.h"

namespace trelvane::gui {

bool sendFilesByMail(QWidget* owner, const QStringList& paths) {
    const MailOutcome outcome = desktop().sendMail(owner, paths);
    if (outcome.failed) {
        desktop().showMessage(owner, MessageKind::Error, uiText(194), Buttons::Ok);
        return false;
    }
    if (!outcome.unencodable.isEmpty()) {
        QString message = uiText(193);
        message.replace(QLatin1String("%s"), outcome.unencodable.join(QLatin1Char('\n')));
        desktop().showMessage(owner, MessageKind::Error, message, Buttons::Ok);
        return false;
    }
    return true;
}

} // namespace trelvane::gui
