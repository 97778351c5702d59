#pragma once

namespace pelktest {

// While it lives, this thread reads and writes files by their modes alone, as
// a user does: root's overrides of file modes are left out of the thread's
// effective capabilities, and put back at the end. A file of mode 000 is then
// unreadable to the code under test even when the tests run as root. Nothing
// changes for a process that has no such capabilities.
class FileModesApply {
public:
    FileModesApply();
    ~FileModesApply();
    FileModesApply(const FileModesApply&) = delete;
    FileModesApply& operator=(const FileModesApply&) = delete;

private:
    unsigned saved_[2] = {0, 0};  // effective sets as they were
    bool changed_ = false;
};

}  // namespace pelktest
