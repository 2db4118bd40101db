/*
 * Makes control characters visible, in text directly and in bytes by cutting them into UTF-8
 * sequences, whose decoded text takes the same path.
 */
#include "platform/PrintableText.h"

#include "platform/Utf8.h"

namespace {

QString hex(uint value, int digits) {
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0'));
}

void appendEscaped(QString& out, char16_t c) {
    switch (c) {
    case u'\n':
        out += QLatin1String("\\n");
        return;
    case u'\t':
        out += QLatin1String("\\t");
        return;
    case u'\r':
        out += QLatin1String("\\r");
        return;
    default:
        out += c < 0x80 ? QLatin1String("\\x") + hex(c, 2) : QLatin1String("\\u") + hex(c, 4);
    }
}

bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

} // namespace

QString printableText(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Surrogates lie outside the control ranges, so testing single UTF-16 units keeps pairs
        // whole.
        if (isControl(c.unicode()))
            appendEscaped(out, c.unicode());
        else
            out += c;
    }
    return out;
}

QString printableBytes(QByteArrayView bytes) {
    QString out;
    while (!bytes.isEmpty()) {
        const qsizetype length = utf8SequenceLength(bytes);
        // Zero marks an invalid start: one byte is dropped and the scan resumes at the next.
        if (length == 0) {
            out += QLatin1String("\\x") + hex(uchar(bytes.front()), 2);
            bytes = bytes.sliced(1);
            continue;
        }
        out += printableText(QString::fromUtf8(bytes.first(length)));
        bytes = bytes.sliced(length);
    }
    return out;
}
