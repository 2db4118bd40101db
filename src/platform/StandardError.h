#pragma once

#include <QString>

// Writes the text to standard error as UTF-8, at once; a failure there has nowhere to be said.
// The one writer of standard error: the log and every message to the user go through it.
void writeStandardError(const QString& text);
