/*
 * Reads git's log lines one at a time, hands the commits in the window to a callback, and tracks
 * which parents are still to be printed. The caller feeds read() until it answers false or git
 * ends, then asks nextPass() for new starting ids and runs git again, until that list is empty.
 * read() and queue() share the frontier and its count of live entries. Two flat hash tables of
 * digests remember what this pass and the earlier ones printed.
 */
#include "git/CommitWalk.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr int notQueued = std::numeric_limits<int>::max();

// The next field of a line cut at spaces; line keeps what follows it.
QByteArrayView nextField(QByteArrayView& line) {
    // A root commit's line ends in the space before its missing parents, so nothing is left after
    // its id and read() queues nothing.
    const qsizetype space = line.indexOf(' ');
    const QByteArrayView field = space < 0 ? line : line.first(space);
    line = space < 0 ? QByteArrayView() : line.sliced(space + 1);
    return field;
}

// Eighteen digits stay below the largest 64-bit value (about 9.2e18), so the sum cannot overflow.
// A sign or an empty field gives nothing, and read() then passes over the line.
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

// The value of each lower-case hexadecimal digit; -1 for any other byte.
constexpr std::array<std::int8_t, 256> hexValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int c = '0'; c <= '9'; ++c)
        values[size_t(c)] = std::int8_t(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        values[size_t(c)] = std::int8_t(c - 'a' + 10);
    return values;
}();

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

std::uint64_t CommitWalk::digest(const Id& id) {
    // All of the id, mixed: git's ids are hashes already, but a test's need not be.
    std::uint64_t value = id.size;
    // The last word may reach past id.size but not past the array: a 20-byte id takes three words,
    // the last with four of its bytes and four zeros. Equal ids get equal digests only because Id
    // zeroes its unused bytes.
    for (std::size_t at = 0; at < id.size; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, id.bytes.data() + at, sizeof word);
        value = (value ^ word) * 0x9E3779B97F4A7C15ULL;
        value ^= value >> 29;
    }
    return value;
}

std::optional<CommitWalk::Id> CommitWalk::parseId(QByteArrayView hex) {
    // SHA-1 or SHA-256.
    if (hex.size() != 40 && hex.size() != 64)
        return std::nullopt;
    Id id;
    id.size = std::uint8_t(hex.size() / 2);
    int invalid = 0;
    for (size_t i = 0; i < id.size; ++i) {
        const std::int8_t high = hexValues[static_cast<unsigned char>(hex[qsizetype(2 * i)])];
        const std::int8_t low = hexValues[static_cast<unsigned char>(hex[qsizetype(2 * i + 1)])];
        // A bad digit is -1, whose sign bit survives each OR, so one test after the loop covers
        // the whole id. The digits "a3" give 10 << 4 | 3 = 163.
        invalid |= high | low;
        id.bytes[i] = std::uint8_t(high << 4 | low);
    }
    if (invalid < 0)
        return std::nullopt;
    return id;
}

bool CommitWalk::read(QByteArrayView line) {
    // The email is cut off first, as a space in it would otherwise be taken for the end of a
    // field.
    const qsizetype nul = line.indexOf('\0');
    const QByteArrayView email = nul < 0 ? QByteArrayView() : line.sliced(nul + 1);
    QByteArrayView rest = nul < 0 ? line : line.first(nul);
    const std::optional<std::int64_t> authorTime = parseTime(nextField(rest));
    const std::optional<std::int64_t> committerTime = parseTime(nextField(rest));
    const QByteArrayView dayText = nextField(rest);
    const std::optional<Id> id = parseId(nextField(rest));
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
    // Entered before the parents are queued, and in each pass; the commit is counted only if no
    // earlier pass printed it, since passes can overlap.
    m_printed.insert(digest(*id));
    if (*authorTime >= m_since && *authorTime <= m_until &&
        (m_earlier.empty() || !m_earlier.contains(digest(*id)))) {
        // Most commits share their day with the one before.
        if (dayText != QByteArrayView(m_dayText.data(), m_dayTextSize)) {
            m_dayTextSize = std::min<qsizetype>(dayText.size(), qsizetype(m_dayText.size()));
            std::memcpy(m_dayText.data(), dayText.data(), size_t(m_dayTextSize));
            m_day = parseDay(dayText);
        }
        // The email is a view into the line, so the callback must copy it to keep it.
        if (m_day.isValid())
            m_counted(Commit{*authorTime, m_day, email});
    }

    // With the default margin of 604800 seconds and a window from 1700000000, both times must lie
    // before 1699395200. One later date sets the parents' run back to 0.
    const bool old = *authorTime < m_oldBefore && *committerTime < m_oldBefore;
    const int parentsRun = old ? run + 1 : 0;
    while (!rest.isEmpty()) {
        if (const std::optional<Id> parent = parseId(nextField(rest)))
            queue(*parent, parentsRun);
    }

    m_endedInARow = run >= m_limits.run ? m_endedInARow + 1 : 0;
    // The pass ends when no live path is left, or when commits of ended paths came out as many
    // times in a row as the run limit. Only the second case can leave live parents, and nextPass()
    // goes on from them.
    const bool more = m_live > 0 && m_endedInARow < m_limits.run;
    m_waitingBehind = !more && m_live > 0;
    return more;
}

// A commit reached by several paths is as close to the window as the closest of them.
void CommitWalk::queue(const Id& parent, int run) {
    // git printed it already (its committer date is newer than a child's): nothing to wait for.
    if (m_printed.contains(digest(parent)))
        return;
    // m_live counts the entries whose run is below the limit. A new entry starts at notQueued, so
    // the test below makes it live just as it does a known one that a closer path brings back:
    // with a limit of 100, a run of 100 replaced by 3 adds one.
    const auto entry = m_pending.try_emplace(parent, notQueued).first;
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
    // Live parents keep their runs, so m_live stays right as it is, and a path at 40 ends after 60
    // more old commits, not 100.
    for (const auto& [id, run] : m_pending) {
        if (run >= m_limits.run)
            continue;
        live.emplace(id, run);
        starts.append(QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(id.bytes.data()), id.size).toHex()));
    }
    m_pending = std::move(live);
    m_endedInARow = 0;
    m_waitingBehind = false;
    if (m_earlier.empty())
        std::swap(m_earlier, m_printed);
    else
        m_earlier.merge(m_printed);
    // The next git process prints some commits again, so queue() must test parents against its own
    // pass alone.
    m_printed.clear();
    ++m_pass;
    return starts;
}

std::size_t CommitWalk::PrintedSet::slot(std::uint64_t key) const {
    // The mask needs a size that is a power of two: 1024 at first, then doubled. The table must
    // not be empty here.
    return std::size_t(key ^ key >> 32) & (m_slots.size() - 1);
}

bool CommitWalk::PrintedSet::contains(std::uint64_t key) const {
    if (key == 0)
        return m_hasZero;
    if (m_slots.empty())
        return false;
    // The search ends at the key or at a free slot, and insert() keeps at least half of the slots
    // free.
    for (std::size_t i = slot(key);; i = (i + 1) & (m_slots.size() - 1)) {
        if (m_slots[i] == key)
            return true;
        if (m_slots[i] == 0)
            return false;
    }
}

void CommitWalk::PrintedSet::insert(std::uint64_t key) {
    if (key == 0) {
        m_hasZero = true;
        return;
    }
    // At most half full, so that a look ends soon.
    if (2 * (m_size + 1) > m_slots.size()) {
        // The 513th key doubles a table of 1024. Slots depend on the size, so the old keys are
        // inserted anew, and the count starts at 0 because each insert raises it.
        std::vector<std::uint64_t> old(std::max<std::size_t>(1024, 2 * m_slots.size()), 0);
        std::swap(old, m_slots);
        m_size = 0;
        for (const std::uint64_t kept : old) {
            if (kept != 0)
                insert(kept);
        }
    }
    std::size_t i = slot(key);
    for (; m_slots[i] != 0; i = (i + 1) & (m_slots.size() - 1)) {
        if (m_slots[i] == key)
            return;
    }
    m_slots[i] = key;
    ++m_size;
}

void CommitWalk::PrintedSet::merge(const PrintedSet& other) {
    for (const std::uint64_t key : other.m_slots) {
        if (key != 0)
            insert(key);
    }
    m_hasZero = m_hasZero || other.m_hasZero;
}

void CommitWalk::PrintedSet::clear() {
    // With no slots left, the next insert() builds a zeroed table of 1024 again.
    m_slots.clear();
    m_size = 0;
    m_hasZero = false;
}
