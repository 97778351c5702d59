/*
 * Lowers the soft RLIMIT_FSIZE while SIGXFSZ is ignored, keeping the previous limit and handler;
 * the destructor restores each one only if its own setup step succeeded.
 */
#include "FileSizeLimit.h"

#include <gtest/gtest.h>

namespace pelktest {

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ignoring_ = ::sigaction(SIGXFSZ, &ignore, &savedAction_) == 0;
    if (!ignoring_) {
        ADD_FAILURE() << "SIGXFSZ could not be ignored";
        return;
    }
    if (::getrlimit(RLIMIT_FSIZE, &savedLimit_) != 0) {
        ADD_FAILURE() << "getrlimit(RLIMIT_FSIZE) failed";
        return;
    }
    struct rlimit lowered = savedLimit_;
    // Only the soft limit changes and the hard limit stays, so the destructor's setrlimit may
    // raise the soft limit back.
    lowered.rlim_cur = bytes;
    limited_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    if (!limited_)
        ADD_FAILURE() << "setrlimit(RLIMIT_FSIZE) failed";
}

FileSizeLimit::~FileSizeLimit()
{
    if (limited_ && ::setrlimit(RLIMIT_FSIZE, &savedLimit_) != 0)
        ADD_FAILURE() << "the file size limit could not be put back";
    if (ignoring_)
        ::sigaction(SIGXFSZ, &savedAction_, nullptr);
}

}  // namespace pelktest
