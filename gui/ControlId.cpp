#include "gui/ControlId.h"

namespace trelvane::gui {

// Searches the controls of root's own window only: a dialog owned by root is a window of its own
// whose buttons share the standard numbers (OK is 1 everywhere).
QWidget* findControl(const QWidget* root, int id) {
    const auto children = root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (child->isWindow())
            continue;
        bool ok = false;
        if (child->property("controlId").toInt(&ok) == id && ok)
            return child;
    }
    for (QWidget* child : children) {
        if (child->isWindow())
            continue;
        if (QWidget* found = findControl(child, id))
            return found;
    }
    return nullptr;
}

} // namespace trelvane::gui
