#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace trelvane {
class RegistryStore;
}

namespace trelvane::gui {

// The windows the documentation shows, by name: each entry builds its window in the state to be
// pictured. `TrelvaneFC --screenshot NAME OUT.png` shows one at its own size and saves it.
struct ScreenshotWindow {
    QString name;
    std::function<std::unique_ptr<QWidget>(trelvane::RegistryStore&)> make;
};

const std::vector<ScreenshotWindow>& screenshotWindows();
QStringList screenshotNames();

// Shows the named window, waits until it is on the screen and painted, saves its picture (with
// the window frame when the window system draws one) as PNG and returns the exit status: 0, or 2
// for an unknown name, 1 when the picture could not be taken or written. Runs inside a
// QApplication.
int takeScreenshot(trelvane::RegistryStore& store, const QString& name, const QString& outputPath);

} // namespace trelvane::gui
