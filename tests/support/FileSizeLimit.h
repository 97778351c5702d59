#pragma once
#include <csignal>
#include <sys/resource.h>

namespace pelktest {

// While it lives, no file this process writes can grow beyond `bytes`: a
// write past that fails with EFBIG, as one on a full disk fails, instead of
// ending the process (SIGXFSZ is ignored meanwhile). Both are put back at the
// end. The limit holds for the whole process: keep it around one step.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit savedLimit_ = {};
    struct sigaction savedAction_ = {};
    bool limited_ = false;
    bool ignoring_ = false;
};

}  // namespace pelktest
