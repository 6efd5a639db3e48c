#include "gui/ControlId.h"

namespace trelvane::gui {

QWidget* findControl(const QWidget* root, int id) {
    const auto children = root->findChildren<QWidget*>();
    for (QWidget* child : children) {
        bool ok = false;
        if (child->property("controlId").toInt(&ok) == id && ok)
            return child;
    }
    return nullptr;
}

} // namespace trelvane::gui
