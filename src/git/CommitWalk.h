#pragma once

#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

// The commits of a history whose author date lies in a window, read from `git log` without date
// limits, and when to stop reading.
//
// git hands out commits from a queue ordered by committer date, newest first, and queues a
// commit's parents when it hands out the commit. A walk limited with --since drops the first
// commit older than the limit together with its parents, so one commit with a wrong clock hides
// everything behind it. Without the limit git would read the whole history. This walk reads
// git's unlimited output and keeps the frontier itself (the parents git holds but has not
// printed yet, from each line's %H and %P), each with the length of the run of old commits on the
// path that led to it: a commit is old when both its dates lie before the window by more than a
// margin. A path ends after `run` old commits in a row; the walk is done when every path into the
// frontier has ended. A commit whose committer date is ancient waits in git's queue until every
// newer commit is out, so when git keeps handing out commits of ended paths while such a parent
// is still waiting, the pass stops and the next one starts at the waiting parents.
class CommitWalk {
public:
    struct Limits {
        // How far before the window both dates of a commit must lie for it to be old: a commit
        // of a machine whose clock was off by days, or rebased keeping its dates, is not yet.
        std::int64_t margin = 7 * 86'400;
        // Old commits in a row that end a path: a few commits from a clock far off (a reset to
        // 1970) or an import of old history on top do not.
        int run = 100;
        // Passes at most; each starts a git process.
        int passes = 8;
    };

    struct Commit {
        std::int64_t authorTime = 0;
        // The day in the author's own offset.
        QDate authorDay;
        // Empty unless the format asks for it.
        QByteArrayView authorEmail;
    };
    using Counted = std::function<void(const Commit&)>;

    // The --format for git log, and what --date must be; with emails, each line ends in a NUL and
    // the author's email.
    static QString format(bool withEmails);
    static QString dateOption();

    // Counts the commits whose author time lies in [since, until] (seconds since 1970), each
    // once, in the order git prints them.
    CommitWalk(std::int64_t since, std::int64_t until, Counted counted, Limits limits);

    // One line of git's output; false once the pass needs no more (end it then).
    bool read(QByteArrayView line);
    // After a pass: the commits the next one starts at, as full hexadecimal ids; none when the
    // walk is done (a pass that git ended itself read everything).
    QStringList nextPass();

    // The author time of the first commit read: the tip of the branch.
    std::optional<std::int64_t> tipAuthorTime() const { return m_tip; }

private:
    struct Id {
        std::array<std::uint8_t, 32> bytes{};
        std::uint8_t size = 0;
        friend bool operator==(const Id&, const Id&) = default;
    };
    struct IdHash {
        std::size_t operator()(const Id& id) const { return digest(id); }
    };
    static std::uint64_t digest(const Id& id);
    static std::optional<Id> parseId(QByteArrayView hex);

    // Commits by a 64-bit digest of their ids, in one flat table: a long walk looks at it for
    // every parent, and a table of nodes spends that time in cache misses. Two commits of one
    // history with the same digest are not to be expected.
    class PrintedSet {
    public:
        bool contains(std::uint64_t key) const;
        void insert(std::uint64_t key);
        void merge(const PrintedSet& other);
        bool empty() const { return m_size == 0 && !m_hasZero; }
        void clear();

    private:
        std::size_t slot(std::uint64_t key) const;

        // 0 marks a free slot; the key 0 is kept aside.
        std::vector<std::uint64_t> m_slots;
        std::size_t m_size = 0;
        bool m_hasZero = false;
    };

    void queue(const Id& parent, int run);

    const std::int64_t m_since;
    const std::int64_t m_until;
    const std::int64_t m_oldBefore;
    const Counted m_counted;
    const Limits m_limits;

    std::optional<std::int64_t> m_tip;
    // The last day read, as text and as a day.
    std::array<char, 10> m_dayText{};
    qsizetype m_dayTextSize = 0;
    QDate m_day;
    // This pass's frontier, and how many of it are on paths that have not ended.
    std::unordered_map<Id, int, IdHash> m_pending;
    int m_live = 0;
    // Commits of ended paths handed out in a row.
    int m_endedInARow = 0;
    // The pass was ended while paths that have not ended waited behind old commits.
    bool m_waitingBehind = false;
    PrintedSet m_printed;
    // What earlier passes printed; counted there.
    PrintedSet m_earlier;
    int m_pass = 1;
};
