#pragma once

#include <QByteArrayView>
#include <QString>

// The one reading of UTF-8 for bytes from outside (git's output, file names, arguments).

// The length of the valid UTF-8 sequence at the start of bytes (not empty), or 0 when none
// starts there. Overlong forms, surrogates and code points past U+10FFFF are invalid.
qsizetype utf8SequenceLength(QByteArrayView bytes);

bool isValidUtf8(QByteArrayView bytes);

// The text, without an initial byte order mark; empty when the bytes are not valid UTF-8.
QString decodeUtf8(QByteArrayView bytes);
