#include "agent/Pref.h"

#include <cmath>
#include <limits>

#include "platform/PreferencesFile.h"
#include "platform/UserFolders.h"

namespace Pref {

bool myBehindRouter = false;
bool mySmallFont = false;
std::int32_t myDisplayLen = 0;
bool myDisplayText = false;

QString PreferencesPath()
{
    return platform::UserConfigHome() + QStringLiteral("/PelkAgent/preferences.json");
}

namespace {

void ReadBoolean(const platform::PreferencesFile& file, const char* key, bool& value)
{
    if (const auto stored = file.Boolean(QLatin1String(key)))
        value = *stored;
}

// A fraction is cut toward zero; a number outside the Int32 range is not a
// value the option can hold, so it is ignored like a value of the wrong type.
void ReadInt32(const platform::PreferencesFile& file, const char* key, std::int32_t& value)
{
    const auto stored = file.Number(QLatin1String(key));
    if (!stored || !std::isfinite(*stored))
        return;
    const double whole = std::trunc(*stored);
    if (whole < std::numeric_limits<std::int32_t>::min() ||
        whole > std::numeric_limits<std::int32_t>::max())
        return;
    value = static_cast<std::int32_t>(whole);
}

}  // namespace

void Load()
{
    try {
        platform::PreferencesFile file;
        if (!file.Load(PreferencesPath()))
            return;
        ReadBoolean(file, "BehindRouter", myBehindRouter);
        ReadBoolean(file, "SmallFont", mySmallFont);
        ReadInt32(file, "DisplayLen", myDisplayLen);
        ReadBoolean(file, "DisplayText", myDisplayText);
    } catch (...) {
        // The options change nothing visible: a failed read ends the load quietly.
    }
}

std::int32_t DisplayLen() { return myDisplayLen; }
bool DisplayText() { return myDisplayText; }
bool SmallFont() { return mySmallFont; }

}  // namespace Pref
