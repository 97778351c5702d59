#pragma once
#include <QString>

#include <optional>

namespace jobs {

// rsync compares the bytes of an exclusion list with the names on disk, which
// are UTF-8, while the list is stored in Windows-1252 like every job file: a
// row such as "Università" matches no folder as stored. For a list that holds
// a byte beyond ASCII, this writes a UTF-8 copy of it beside the run's log and
// returns that copy's path as the run's commands name it ("./log/" + job +
// ".exclude"), for rsync to read after the stored list. When the copy cannot
// be written, what stands in its place is left alone and there is no result:
// the run must then send nothing. A list in ASCII reads the same in both
// encodings and needs none: then any earlier copy is removed and the result
// is empty.
std::optional<QString> Utf8ExclusionListFor(const QString& jobName);

}  // namespace jobs
