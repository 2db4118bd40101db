// What reading a day of git's output costs: the "yyyy-MM-dd" of --date=short, 200,000 lines,
// by a parser written by hand and by QDate::fromString, best of seven rounds each. The walk of a
// history reads one day per commit it counts (bench/README.md says what that comes to).
//
// Usage: tallowick_bench_dayparse

#include <QByteArrayView>
#include <QDate>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

namespace {

// The parser the program once had.
QDate byHand(QByteArrayView line) {
    if (line.size() != 10 || line[4] != '-' || line[7] != '-')
        return {};
    const auto number = [&](qsizetype from, qsizetype count) {
        int value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            if (line[i] < '0' || line[i] > '9')
                return -1;
            value = value * 10 + (line[i] - '0');
        }
        return value;
    };
    const int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    if (year <= 0 || month < 0 || day < 0)
        return {};
    return QDate(year, month, day);
}

// As the program reads it now (git/CommitWalk.cpp).
QDate byQt(QByteArrayView line) {
    constexpr qsizetype size = 10;
    if (line.size() != size)
        return {};
    std::array<char16_t, size> wide{};
    for (qsizetype i = 0; i < size; ++i)
        wide[size_t(i)] = char16_t(static_cast<unsigned char>(line[i]));
    return QDate::fromString(QStringView(wide.data(), size), Qt::ISODate);
}

QDate byQtFromString(QByteArrayView line) {
    return QDate::fromString(QString::fromLatin1(line), Qt::ISODate);
}

} // namespace

int main() {
    QList<QByteArray> lines;
    const QDate first(2024, 12, 18);
    for (int i = 0; i < 200'000; ++i)
        lines.append(first.addDays(i % 731).toString(Qt::ISODate).toLatin1());
    const std::pair<const char*, QDate (*)(QByteArrayView)> parsers[] = {
        {"by hand", &byHand},
        {"QDate::fromString (QStringView)", &byQt},
        {"QDate::fromString (QString)", &byQtFromString},
    };
    for (const auto& [name, parse] : parsers) {
        qint64 best = std::numeric_limits<qint64>::max();
        qint64 check = 0;
        for (int round = 0; round < 7; ++round) {
            QElapsedTimer timer;
            timer.start();
            for (const QByteArray& line : lines)
                check += parse(line).day();
            best = std::min(best, timer.nsecsElapsed());
        }
        std::printf("%-32s %6.1f ns a line (check %lld)\n", name, double(best) / lines.size(),
                    static_cast<long long>(check));
    }
    return 0;
}
