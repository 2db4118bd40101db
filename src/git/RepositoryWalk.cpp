#include "git/RepositoryWalk.h"

#include "git/Logging.h"
#include "platform/CancelSignal.h"
#include "platform/PrintableText.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

namespace {

// Exact, case-sensitive names.
constexpr std::array<std::string_view, 5> skippedNames{"node_modules", ".git", "Pods", "build",
                                                       "DerivedData"};

QString joined(const QString& parent, const QString& name) {
    return parent.endsWith(u'/') ? parent + name : parent + u'/' + name;
}

QByteArray joined(const QByteArray& parent, const QByteArray& name) {
    return parent.endsWith('/') ? parent + name : parent + '/' + name;
}

// Names of the entries of a folder, hidden ones left out, in byte order; none when the folder
// cannot be listed to its end.
std::optional<std::vector<std::string>> listNames(const QByteArray& nativePath) {
    std::error_code error;
    std::filesystem::directory_iterator it(nativePath.toStdString(), error);
    if (error)
        return std::nullopt;
    std::vector<std::string> names;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        std::string name = it->path().filename().native();
        if (!name.empty() && name.front() != '.')
            names.push_back(std::move(name));
    }
    if (error)
        return std::nullopt;
    std::sort(names.begin(), names.end());
    return names;
}

bool isDirectory(const QByteArray& nativePath) {
    struct stat info;
    return ::stat(nativePath.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const QByteArray& nativePath) {
    struct stat info;
    return ::stat(nativePath.constData(), &info) == 0;
}

} // namespace

RepositoryWalk::RepositoryWalk(int maxDepth, const CancelSignal* cancel)
    : m_maxDepth(maxDepth)
    , m_cancel(cancel) {}

QStringList RepositoryWalk::run(const QString& path) {
    m_found.clear();
    m_entered.clear();
    visit(path, QFile::encodeName(path), 0);
    return m_found;
}

void RepositoryWalk::visit(const QString& path, const QByteArray& nativePath, int depth) {
    if (depth >= m_maxDepth)
        return;
    if (m_cancel && m_cancel->isCancelled())
        return;

    struct stat info;
    if (::stat(nativePath.constData(), &info) != 0)
        return;
    if (!m_entered.insert({info.st_dev, info.st_ino}).second)
        return;

    if (exists(joined(nativePath, QByteArrayLiteral(".git")))) {
        m_found.append(path);
        return;
    }

    // A folder that cannot be listed only ends this branch of the walk.
    const auto names = listNames(nativePath);
    if (!names)
        return;
    for (const std::string& name : *names) {
        const QByteArray nativeName = QByteArray::fromStdString(name);
        const QByteArray childNative = joined(nativePath, nativeName);
        if (!isDirectory(childNative))
            continue;
        if (std::find(skippedNames.begin(), skippedNames.end(), name) != skippedNames.end())
            continue;
        // A name no text gives back (not UTF-8) would be tracked under a path that does not
        // exist, skipped by every refresh and never pruned.
        const QString textName = QFile::decodeName(nativeName);
        if (QFile::encodeName(textName) != nativeName) {
            qCWarning(lcDiscovery).noquote()
                << QStringLiteral("Skipping a folder whose name is not valid UTF-8: ") +
                       printableBytes(childNative);
            continue;
        }
        visit(joined(path, textName), childNative, depth + 1);
    }
}
