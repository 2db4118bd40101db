#pragma once

#include <QLoggingCategory>

// The refresh's log category (platform/Log.h says how the log works).
Q_DECLARE_LOGGING_CATEGORY(lcRefresh)
