#include "services/Logging.h"

Q_LOGGING_CATEGORY(lcGit, "tallowick.git", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRefresh, "tallowick.refresh", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDiscovery, "tallowick.discovery", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWatcher, "tallowick.watcher", QtInfoMsg)
Q_LOGGING_CATEGORY(lcReminder, "tallowick.reminder", QtInfoMsg)
