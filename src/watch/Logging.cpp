/*
 * Defines the watcher's log category, with debug messages off by default.
 */
#include "watch/Logging.h"

Q_LOGGING_CATEGORY(lcWatcher, "tallowick.watcher", QtInfoMsg)
