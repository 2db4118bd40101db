#include "cli/HeatmapSvg.h"

#include "platform/LocaleTexts.h"

#include <QXmlStreamWriter>

#include <algorithm>

namespace {

constexpr int gridWidth = YearGrid::weekCount * HeatmapSvg::columnPitch - 1;
constexpr int gridHeight = 7 * HeatmapSvg::columnPitch - 1;
constexpr int fontSize = 8;
// The header's labels, as the year view sets them: 10 high, the text centred in them.
constexpr int labelBaseline = HeatmapSvg::padding + 8;
// Room the year view leaves between a label and the next.
constexpr int labelGap = 3;
constexpr int footerTop = HeatmapSvg::gridTop + gridHeight + 6;
constexpr int footerBaseline = footerTop + 8;
constexpr int height = footerTop + 10 + HeatmapSvg::padding;

// The year view's gray and greens at their opacities, light and dark; the greens are a step
// lighter on dark pages, as on dark palettes.
const char* const style =
    "text{font-family:'DejaVu Sans',Verdana,sans-serif;font-size:8px;fill:#000;fill-opacity:.6}"
    ".s0{fill:#8e8e93;fill-opacity:.15}"
    ".s1{fill:#34c759;fill-opacity:.3}"
    ".s2{fill:#34c759;fill-opacity:.5}"
    ".s3{fill:#34c759;fill-opacity:.7}"
    ".s4{fill:#34c759;fill-opacity:.9}"
    "@media (prefers-color-scheme:dark){"
    "text{fill:#fff}"
    ".s1,.s2,.s3,.s4{fill:#30d158}"
    "}";

// A text's width without a font to measure it: sans-serif letters average about 0.6 em, the
// wide characters of East Asian scripts a whole one. Enough to keep labels apart.
int estimatedWidth(const QString& text) {
    qreal width = 0;
    for (const QChar c : text)
        width += c.unicode() >= 0x1100 ? 1.0 : 0.6;
    return int(width * fontSize + 0.5);
}

// Only characters XML 1.0 can hold: no C0 controls but tab and line ends, no U+FFFE or U+FFFF,
// no surrogate without its pair. The writer escapes the rest.
QString xmlText(const QString& text) {
    QString safe;
    safe.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            safe += c;
            safe += text[++i];
            continue;
        }
        const char16_t u = c.unicode();
        if (u == u'\t' || u == u'\n' || u == u'\r' || (u >= 0x20 && u < 0xd800) ||
            (u >= 0xe000 && u <= 0xfffd))
            safe += c;
    }
    return safe;
}

class SvgWriter {
public:
    explicit SvgWriter(QByteArray* out)
        : m_xml(out) {
        m_xml.setAutoFormatting(true);
        m_xml.setAutoFormattingIndent(1);
    }

    QXmlStreamWriter& xml() { return m_xml; }

    void attribute(const QString& name, const QString& value) {
        m_xml.writeAttribute(name, xmlText(value));
    }
    void attribute(const QString& name, int value) {
        m_xml.writeAttribute(name, QString::number(value));
    }

    void text(int x, int y, const QString& content, const char* anchor = nullptr) {
        m_xml.writeStartElement(QStringLiteral("text"));
        attribute(QStringLiteral("x"), x);
        attribute(QStringLiteral("y"), y);
        if (anchor)
            attribute(QStringLiteral("text-anchor"), QLatin1String(anchor));
        m_xml.writeCharacters(xmlText(content));
        m_xml.writeEndElement();
    }

    // A square of a shade, rounded as the year view rounds it; its title is what a pointer
    // resting on it shows.
    void square(int x, int y, int shade, const QString& title = QString()) {
        m_xml.writeStartElement(QStringLiteral("rect"));
        attribute(QStringLiteral("class"), QStringLiteral("s%1").arg(shade));
        attribute(QStringLiteral("x"), x);
        attribute(QStringLiteral("y"), y);
        attribute(QStringLiteral("width"), HeatmapSvg::cellSize);
        attribute(QStringLiteral("height"), HeatmapSvg::cellSize);
        attribute(QStringLiteral("rx"), 2);
        if (!title.isEmpty())
            m_xml.writeTextElement(QStringLiteral("title"), xmlText(title));
        m_xml.writeEndElement();
    }

private:
    QXmlStreamWriter m_xml;
};

struct Label {
    int x;
    QString text;
};

// Each label over its week, as the year view draws them: the first left out where it would run
// into the second (a range that starts late in a month).
QList<Label> monthLabels(const YearGrid& grid, const HeatmapSvg::Texts& texts) {
    QList<Label> labels;
    for (const YearGrid::MonthStart& start : grid.monthStarts())
        labels.append({HeatmapSvg::gridLeft + start.weekIndex * HeatmapSvg::columnPitch,
                       texts.monthLabel(start.day)});
    if (labels.size() >= 2 && labels[0].x + estimatedWidth(labels[0].text) + labelGap > labels[1].x)
        labels.removeFirst();
    return labels;
}

} // namespace

HeatmapSvg::Texts HeatmapSvg::Texts::ofLocale() {
    return {[](QDate day) { return datePatternText(day, QStringLiteral("MMM")); },
            [](QDate day) { return fullDateText(day); }};
}

HeatmapSvg::HeatmapSvg(Texts texts)
    : m_texts(std::move(texts)) {}

QString HeatmapSvg::dayTitle(const DayCell& cell) const {
    const QString date = m_texts.fullDate(cell.date);
    if (cell.commitCount <= 0)
        return QStringLiteral("No commits on %1").arg(date);
    if (cell.commitCount == 1)
        return QStringLiteral("1 commit on %1").arg(date);
    return QStringLiteral("%1 commits on %2").arg(cell.commitCount).arg(date);
}

QByteArray HeatmapSvg::write(const DayCounts& yearHistory, QDate today) const {
    const YearGrid grid(yearHistory, today);
    const QList<Label> labels = monthLabels(grid, m_texts);
    const YearGrid::Totals totals = grid.totals();
    const QString totalsText =
        QStringLiteral("%1 commits • %2 active days").arg(totals.commits).arg(totals.activeDays);

    // A month opening in the last week puts its label past the grid's right edge.
    int right = gridLeft + gridWidth;
    for (const Label& label : labels)
        right = std::max(right, label.x + estimatedWidth(label.text));
    const int width = right + padding;

    QByteArray out;
    SvgWriter svg(&out);
    QXmlStreamWriter& xml = svg.xml();
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("svg"));
    xml.writeDefaultNamespace(QStringLiteral("http://www.w3.org/2000/svg"));
    svg.attribute(QStringLiteral("width"), width * scale);
    svg.attribute(QStringLiteral("height"), height * scale);
    svg.attribute(QStringLiteral("viewBox"), QStringLiteral("0 0 %1 %2").arg(width).arg(height));
    svg.attribute(QStringLiteral("role"), QStringLiteral("img"));
    xml.writeTextElement(QStringLiteral("title"),
                         xmlText(QStringLiteral("Last 365 Days: ") + totalsText));
    xml.writeTextElement(QStringLiteral("style"), QLatin1String(style));

    xml.writeStartElement(QStringLiteral("g"));
    svg.attribute(QStringLiteral("class"), QStringLiteral("months"));
    for (const Label& label : labels)
        svg.text(label.x, labelBaseline, label.text);
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("g"));
    svg.attribute(QStringLiteral("class"), QStringLiteral("days"));
    const QList<QList<DayCell>>& weeks = grid.weeks();
    for (int week = 0; week < weeks.size(); ++week) {
        for (int row = 0; row < 7; ++row) {
            const DayCell& cell = weeks[week][row];
            if (cell.isInRange)
                svg.square(gridLeft + week * columnPitch, gridTop + row * columnPitch,
                           YearGrid::shade(cell.commitCount), dayTitle(cell));
        }
    }
    xml.writeEndElement();

    // Under the grid: the totals on the left, the legend against the right edge.
    xml.writeStartElement(QStringLiteral("g"));
    svg.attribute(QStringLiteral("class"), QStringLiteral("legend"));
    const QString more = QStringLiteral("More");
    const int squaresEnd = gridLeft + gridWidth - estimatedWidth(more) - 3;
    const int squaresStart = squaresEnd - (YearGrid::shadeCount * columnPitch - 1);
    svg.text(squaresStart - 3, footerBaseline, QStringLiteral("Less"), "end");
    for (int shade = 0; shade < YearGrid::shadeCount; ++shade)
        svg.square(squaresStart + shade * columnPitch, footerTop + 1, shade);
    svg.text(squaresEnd + 3, footerBaseline, more);
    xml.writeEndElement();

    svg.text(gridLeft, footerBaseline, totalsText);
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}
