/*
 * Defines the refresh's log category, with messages below info level off by default.
 */
#include "streak/Logging.h"

Q_LOGGING_CATEGORY(lcRefresh, "tallowick.refresh", QtInfoMsg)
