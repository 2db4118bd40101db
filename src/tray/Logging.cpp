/*
 * Defines the tray's logging category; debug messages stay off by default.
 */
#include "tray/Logging.h"

Q_LOGGING_CATEGORY(lcTray, "tallowick.tray", QtInfoMsg)
