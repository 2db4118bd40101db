/*
 * Rewrites control characters as visible escapes, one UTF-16 unit at a time. Raw bytes are taken
 * from the front one valid UTF-8 sequence at a time, decoded and sent through the same escaping. A
 * backslash already in the text is not doubled, so the result is for reading and cannot be
 * reliably turned back into its input.
 */
#include "platform/PrintableText.h"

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

// The length of the valid UTF-8 sequence at the start of bytes, or 0 when none starts there.
// Overlong forms, surrogates and code points past U+10FFFF are invalid.
qsizetype sequenceLength(QByteArrayView bytes) {
    // Needs at least one byte.
    const auto lead = uchar(bytes.front());
    if (lead < 0x80)
        return 1;
    qsizetype length;
    char32_t point;
    char32_t least;
    if ((lead & 0xe0) == 0xc0) {
        length = 2;
        point = lead & 0x1f;
        least = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3;
        point = lead & 0x0f;
        least = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4;
        point = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        const auto next = uchar(bytes[i]);
        if ((next & 0xc0) != 0x80)
            return 0;
        point = (point << 6) | (next & 0x3f);
    }
    // The bytes C0 AF give point 0x2f, below the least value 0x80 for two bytes, so they are
    // refused as overlong.
    if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
        return 0;
    return length;
}

} // namespace

QString printableText(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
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
        const qsizetype length = sequenceLength(bytes);
        if (length == 0) {
            out += QLatin1String("\\x") + hex(uchar(bytes.front()), 2);
            // Only one byte is dropped, so valid text right after a broken sequence survives: E2
            // 82 41 becomes \xe2\x82A.
            bytes = bytes.sliced(1);
            continue;
        }
        out += printableText(QString::fromUtf8(bytes.first(length)));
        bytes = bytes.sliced(length);
    }
    return out;
}
