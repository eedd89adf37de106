#pragma once

#include <QApplication>

#include <functional>

namespace flenn {

// The app from start to end: screenshot mode, or a single running app with its window. Returns
// the exit status. `shown` is called with the window once it is shown (for measurements).
int runApp(QApplication &app, const std::function<void(QWidget *)> &shown = {});

} // namespace flenn
