/*
 * Checks bytes strictly before decoding them: the validator steps through the input one sequence
 * at a time, and the decoder sees only input that passed, so malformed bytes never turn into
 * replacement characters. Empty input counts as valid.
 */
#include "platform/Utf8.h"

#include <QStringDecoder>

#include <algorithm>

qsizetype utf8SequenceLength(QByteArrayView bytes) {
    const auto lead = uchar(bytes.front());
    if (lead < 0x80)
        return 1;
    qsizetype length;
    char32_t point;
    // The smallest code point that needs this length. Anything below it is overlong: C0 80 gives
    // 0, under 0x80, and is refused.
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
        // A continuation byte (0x80 to 0xBF) or anything from 0xF8 up cannot begin a sequence.
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        const auto next = uchar(bytes[i]);
        if ((next & 0xc0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        point = (point << 6) | (next & 0x3f);
    }
    if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
        return 0;
    return length;
}

bool isValidUtf8(QByteArrayView bytes) {
    // Most of what git prints is ASCII, which needs no closer look.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; }))
        return true;
    while (!bytes.isEmpty()) {
        const qsizetype length = utf8SequenceLength(bytes);
        if (length == 0)
            return false;
        bytes = bytes.sliced(length);
    }
    return true;
}

QString decodeUtf8(QByteArrayView bytes) {
    if (!isValidUtf8(bytes))
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}
