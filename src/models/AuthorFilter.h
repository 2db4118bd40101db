#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QStringList>

// Whose commits count: everyone's, or only those whose author email is one of a list. An email
// is compared as data, never as a pattern: the part before the last "@" exactly, the domain
// without regard to ASCII case (mail treats User@Example.org and User@example.org as one
// address). An "only" filter without any email counts nothing.
class AuthorFilter {
public:
    // Everyone's commits.
    AuthorFilter() = default;

    // Blank entries are dropped and the rest trimmed.
    static AuthorFilter only(const QStringList& emails);

    bool countsEveryone() const { return m_everyone; }
    bool accepts(QByteArrayView email) const;

    friend bool operator==(const AuthorFilter&, const AuthorFilter&) = default;

private:
    static QByteArray normalized(QByteArrayView email);

    bool m_everyone = true;
    QSet<QByteArray> m_emails;
};
