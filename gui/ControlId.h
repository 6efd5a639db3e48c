#pragma once

#include <QWidget>

namespace trelvane::gui {

// Every control a window's behaviour or a test touches carries its resource number in the dynamic
// property "controlId" and an object name, so that both can find it without knowing the layout.
inline void setControlId(QWidget* control, int id, const char* objectName) {
    control->setProperty("controlId", id);
    control->setObjectName(QString::fromLatin1(objectName));
}

// The control of root's window (at any depth, but not inside windows it owns) whose controlId is
// id, or null; root's direct children are looked at before anything deeper.
QWidget* findControl(const QWidget* root, int id);

template <typename Widget> Widget* findControl(const QWidget* root, int id) {
    return qobject_cast<Widget*>(findControl(root, id));
}

} // namespace trelvane::gui
