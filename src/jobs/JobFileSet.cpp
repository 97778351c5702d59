#include "jobs/JobFileSet.h"

#include "settings/Module1.h"

namespace jobs {

namespace {
const QChar kLineEnd = QLatin1Char('\r');
}

QString JobNameOf(const QString& name)
{
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString ConfFolder() { return Module1::BinPath + QStringLiteral("conf/"); }

QString JobFilePath(const QString& jobName, const QString& ending)
{
    return ConfFolder() + jobName + ending;
}

QString TimeDigitsOf(const QString& timeLine)
{
    QString digits = timeLine.right(5);
    const qsizetype colon = digits.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        digits.remove(colon, 1);
    return digits;
}

QString SettingsText(const JobSettings& settings)
{
    QString text = QStringLiteral("ORARI=") + settings.hour + QLatin1Char(':') + settings.minute + kLineEnd;
    if (settings.weeklyArchive)
        text += QStringLiteral("WEEKD=1") + kLineEnd;
    for (std::size_t day = 0; day < kDayKeywords.size(); ++day) {
        if (settings.days[day])
            text += kDayKeywords[day] + kLineEnd;
    }
    if (settings.twoWay)
        text += QStringLiteral("TWOWA") + kLineEnd;
    text += QStringLiteral("EMAIL=") + settings.email + kLineEnd;
    return text;
}

QString ListText(const QStringList& rows)
{
    QString text;
    for (const QString& row : rows) {
        if (!row.isEmpty())
            text += row + kLineEnd;
    }
    return text;
}

}  // namespace jobs
