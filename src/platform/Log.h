#pragma once

#include <QString>

#include <cstdio>
#include <functional>

// The one-line console log. Standard output by default; the command line sends it to standard
// error so that standard output holds only its figures, and tests capture it. Control characters
// in a message are shown escaped, so that a message stays one line.
namespace Log {

void line(const QString& text);

void setStream(std::FILE* stream);
// Replaces the stream while set; an empty function restores it.
void setSink(std::function<void(const QString&)> sink);

} // namespace Log
