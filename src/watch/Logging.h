#pragma once

#include <QLoggingCategory>

// The watcher's log category (platform/Log.h says how the log works).
Q_DECLARE_LOGGING_CATEGORY(lcWatcher)
