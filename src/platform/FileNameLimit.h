#pragma once
#include <QString>

#include <optional>

namespace platform {

// The most bytes the file system takes for one name in `folder` (its
// NAME_MAX), asked of the folder, or of the nearest folder above it that
// exists; nothing when it sets no limit or cannot say.
std::optional<qsizetype> FileNameByteLimit(const QString& folder);

// The bytes a name takes on disk: its UTF-8 form, as the file system stores it.
qsizetype StoredNameBytes(const QString& name);

}  // namespace platform
