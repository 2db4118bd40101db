/*
 * Defines the reminder code's log category, with debug messages off by default.
 */
#include "reminder/Logging.h"

Q_LOGGING_CATEGORY(lcReminder, "tallowick.reminder", QtInfoMsg)
