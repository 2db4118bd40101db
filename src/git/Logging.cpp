/*
 * Defines git's two log categories; both show info messages and above.
 */
#include "git/Logging.h"

Q_LOGGING_CATEGORY(lcGit, "tallowick.git", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDiscovery, "tallowick.discovery", QtInfoMsg)
