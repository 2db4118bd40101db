/*
 * Reads git log output line by line, hands on the commits authored inside a time window and tells
 * when to stop reading. read() queues each commit's parents with the length of the run of old
 * commits leading to them; a parent is live while that run is below m_limits.run. m_live must
 * match the number of live entries in m_pending, since reading ends at zero. If reading ends with
 * live parents left, nextPass() returns their ids to start another pass from.
 */
#include "services/CommitWalk.h"

#include <cstring>
#include <limits>

namespace {

constexpr int notQueued = std::numeric_limits<int>::max();

// The next field of a line cut at spaces; line keeps what follows it.
QByteArrayView nextField(QByteArrayView& line) {
    const qsizetype space = line.indexOf(' ');
    const QByteArrayView field = space < 0 ? line : line.first(space);
    line = space < 0 ? QByteArrayView() : line.sliced(space + 1);
    return field;
}

// Digits only, so a sign or an empty field gives nullopt. At most 18 of them stay below 10^18,
// which fits in 64 bits without an overflow check.
std::optional<std::int64_t> parseTime(QByteArrayView text) {
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The author's day as git prints it for --date=short; no allocation per line.
QDate parseDay(QByteArrayView text) {
    constexpr qsizetype size = 10;
    if (text.size() != size)
        return {};
    std::array<char16_t, size> wide{};
    for (qsizetype i = 0; i < size; ++i)
        wide[size_t(i)] = char16_t(static_cast<unsigned char>(text[i]));
    return QDate::fromString(QStringView(wide.data(), size), Qt::ISODate);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

QString CommitWalk::format(bool withEmails) {
    // Author time, committer time, author day, the commit, its parents.
    return withEmails ? QStringLiteral("--format=%at %ct %ad %H %P%x00%ae")
                      : QStringLiteral("--format=%at %ct %ad %H %P");
}

QString CommitWalk::dateOption() {
    // %ad as the day in the author's own offset.
    return QStringLiteral("--date=short");
}

CommitWalk::CommitWalk(std::int64_t since, std::int64_t until, Counted counted, Limits limits)
    : m_since(since)
    , m_until(until)
    , m_oldBefore(since - limits.margin)
    , m_counted(std::move(counted))
    , m_limits(limits) {}

std::size_t CommitWalk::IdHash::operator()(const Id& id) const {
    // Object ids are hashes already.
    std::size_t value = 0;
    std::memcpy(&value, id.bytes.data(), sizeof value);
    return value;
}

std::optional<CommitWalk::Id> CommitWalk::parseId(QByteArrayView hex) {
    // SHA-1 or SHA-256.
    if (hex.size() != 40 && hex.size() != 64)
        return std::nullopt;
    Id id;
    id.size = std::uint8_t(hex.size() / 2);
    for (qsizetype i = 0; i < id.size; ++i) {
        const int high = hexDigit(hex[2 * i]);
        const int low = hexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        id.bytes[size_t(i)] = std::uint8_t(high << 4 | low);
    }
    return id;
}

bool CommitWalk::read(QByteArrayView line) {
    const qsizetype nul = line.indexOf('\0');
    const QByteArrayView email = nul < 0 ? QByteArrayView() : line.sliced(nul + 1);
    QByteArrayView rest = nul < 0 ? line : line.first(nul);
    const std::optional<std::int64_t> authorTime = parseTime(nextField(rest));
    const std::optional<std::int64_t> committerTime = parseTime(nextField(rest));
    const QByteArrayView dayText = nextField(rest);
    const std::optional<Id> id = parseId(nextField(rest));
    // A line that does not parse changes no state, and reading goes on.
    if (!authorTime || !committerTime || !id)
        return true;
    if (!m_tip && m_pass == 1)
        m_tip = *authorTime;

    // A commit not queued is where the pass began.
    int run = 0;
    if (const auto queued = m_pending.find(*id); queued != m_pending.end()) {
        run = queued->second;
        if (run < m_limits.run)
            --m_live;
        m_pending.erase(queued);
    }
    m_printed.insert(*id);
    // Both ends belong to the window. A commit printed in an earlier pass is not counted again,
    // but its parents are still queued below.
    if (*authorTime >= m_since && *authorTime <= m_until && !m_earlier.contains(*id)) {
        const QDate day = parseDay(dayText);
        if (day.isValid())
            m_counted(Commit{*authorTime, day, email});
    }

    // Both times must be old: a rebased commit can pair an early author time with a recent
    // committer time, and sets the run back to 0. With a limit of 3, three old commits in a line
    // give their parents runs 1, 2 and 3; the last is not live.
    const bool old = *authorTime < m_oldBefore && *committerTime < m_oldBefore;
    const int parentsRun = old ? run + 1 : 0;
    while (!rest.isEmpty()) {
        if (const std::optional<Id> parent = parseId(nextField(rest)))
            queue(*parent, parentsRun);
    }

    // Enough commits in a row at or past the limit end the pass even while live parents remain;
    // one below it starts the count over.
    m_endedInARow = run >= m_limits.run ? m_endedInARow + 1 : 0;
    const bool more = m_live > 0 && m_endedInARow < m_limits.run;
    m_waitingBehind = !more && m_live > 0;
    return more;
}

// A commit reached by several paths is as close to the window as the closest of them.
void CommitWalk::queue(const Id& parent, int run) {
    // git printed it already (its committer date is newer than a child's): nothing to wait for.
    if (m_printed.contains(parent))
        return;
    // A new entry starts at notQueued, so it takes the same path as a shortened run: with a limit
    // of 3, going from 5 to 1 adds to m_live, from 2 to 1 does not.
    auto [entry, added] = m_pending.try_emplace(parent, notQueued);
    if (run >= entry->second)
        return;
    if (entry->second >= m_limits.run && run < m_limits.run)
        ++m_live;
    entry->second = run;
}

QStringList CommitWalk::nextPass() {
    QStringList starts;
    if (!m_waitingBehind || m_pass >= m_limits.passes)
        return starts;
    std::unordered_map<Id, int, IdHash> live;
    for (const auto& [id, run] : m_pending) {
        if (run >= m_limits.run)
            continue;
        live.emplace(id, run);
        starts.append(QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(id.bytes.data()), id.size).toHex()));
    }
    // Only live entries stay, so m_live still matches and needs no change.
    m_pending = std::move(live);
    m_endedInARow = 0;
    m_waitingBehind = false;
    if (m_earlier.empty())
        m_earlier = std::move(m_printed);
    else
        m_earlier.merge(m_printed);
    // merge() leaves behind ids m_earlier already had; kept, they would make queue() turn away
    // parents the new pass has yet to print.
    m_printed.clear();
    ++m_pass;
    return starts;
}
