#include "jobs/Utf8ExclusionList.h"

#include <QFile>

#include <algorithm>

#include "jobs/JobFileSet.h"
#include "platform/TextFile.h"
#include "settings/Module1.h"

namespace jobs {

std::optional<QString> Utf8ExclusionListFor(const QString& jobName)
{
    const QString copy = Module1::BinPath + QStringLiteral("log/") + jobName + kExclusionListEnding;
    QFile stored(JobFilePath(jobName, kExclusionListEnding));
    // A list that cannot be read stops rsync itself; it needs no copy.
    const QByteArray bytes = stored.open(QIODevice::ReadOnly) ? stored.readAll() : QByteArray();
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        QFile::remove(copy);
        return QString();
    }
    if (platform::WriteFileAtomically(copy, platform::DecodeCp1252(bytes).toUtf8()))
        return QStringLiteral("./log/") + jobName + kExclusionListEnding;
    // Not written, rsync must neither run without the copy, copying the
    // folders the list leaves out, nor read what stands in its place: an
    // earlier run's copy of another list, or a folder, which it reads as an
    // empty list.
    return std::nullopt;
}

}  // namespace jobs
