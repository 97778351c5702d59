#include "jobs/Utf8ExclusionList.h"

#include <QFile>

#include <algorithm>

#include "jobs/JobFileSet.h"
#include "platform/TextFile.h"
#include "settings/Module1.h"

namespace jobs {

QString Utf8ExclusionListFor(const QString& jobName)
{
    const QString copy = Module1::BinPath + QStringLiteral("log/") + jobName + kExclusionListEnding;
    QFile stored(JobFilePath(jobName, kExclusionListEnding));
    // A list that cannot be read stops rsync itself; it needs no copy.
    const QByteArray bytes = stored.open(QIODevice::ReadOnly) ? stored.readAll() : QByteArray();
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        QFile::remove(copy);
        return {};
    }
    // Named also when it cannot be written: rsync then stops at the missing
    // file instead of copying the folders the list leaves out, or reading an
    // earlier run's copy.
    if (!platform::WriteFileAtomically(copy, platform::DecodeCp1252(bytes).toUtf8()))
        QFile::remove(copy);
    return QStringLiteral("./log/") + jobName + kExclusionListEnding;
}

}  // namespace jobs
