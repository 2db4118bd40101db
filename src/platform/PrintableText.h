#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Text from outside (folder names, stored names, the environment) as it may be shown on a
// terminal or in a one-line log: a control character would clear the screen, set the window
// title or split a line, so each one (C0, DEL, C1) is shown as an escape: \n, \t, \r, \x1b,
// \u0085. Everything else stays as it is.
QString printableText(QStringView text);

// Bytes meant as UTF-8, such as a file name: a valid sequence is shown as printableText shows
// it, each byte of an invalid one as \xNN.
QString printableBytes(QByteArrayView bytes);
