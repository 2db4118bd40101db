#pragma once

#include <QString>

// The label a new entry gets from its folder: the last path component, a trailing separator
// ignored. The root folder is named "/" rather than nothing.
QString lastPathComponent(const QString& path);
