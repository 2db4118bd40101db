/*
 * Matches emails by set lookup: only() and accepts() run their input through the same
 * normalized(), so a listed email and a commit's email meet under one key.
 */
#include "models/AuthorFilter.h"

AuthorFilter AuthorFilter::only(const QStringList& emails) {
    AuthorFilter filter;
    filter.m_everyone = false;
    for (const QString& email : emails) {
        const QByteArray bytes = email.trimmed().toUtf8();
        if (!bytes.isEmpty())
            filter.m_emails.insert(normalized(bytes));
    }
    return filter;
}

bool AuthorFilter::accepts(QByteArrayView email) const {
    return m_everyone || m_emails.contains(normalized(email));
}

QByteArray AuthorFilter::normalized(QByteArrayView email) {
    QByteArray key = email.toByteArray();
    const qsizetype at = key.lastIndexOf('@');
    for (qsizetype i = at + 1; at >= 0 && i < key.size(); ++i) {
        if (key[i] >= 'A' && key[i] <= 'Z')
            key[i] = char(key[i] - 'A' + 'a');
    }
    return key;
}
