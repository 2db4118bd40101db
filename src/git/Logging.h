#pragma once

#include <QLoggingCategory>

// git's log categories (platform/Log.h says how the log works).
Q_DECLARE_LOGGING_CATEGORY(lcGit)
Q_DECLARE_LOGGING_CATEGORY(lcDiscovery)
