/*
 * Clears the two file-mode overrides from this thread's effective capabilities through raw
 * capget/capset calls, keeping both effective words so that the destructor can restore them, which
 * it does only when the constructor's capset succeeded.
 */
#include "FilePermissions.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace pelktest {
namespace {

// Capabilities are per thread; pid 0 is the calling thread.
bool GetCaps(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

bool SetCaps(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

FileModesApply::FileModesApply()
{
    __user_cap_data_struct data[2] = {};
    if (!GetCaps(data)) {
        ADD_FAILURE() << "capget failed";
        return;
    }
    saved_[0] = data[0].effective;
    saved_[1] = data[1].effective;
    // Both bits are below 32, so they sit in the first data word; the second word holds
    // capabilities 32 to 63.
    const unsigned overrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    // With neither override held there is nothing to drop: changed_ stays false and the destructor
    // does nothing.
    if ((data[0].effective & overrides) == 0)
        return;
    data[0].effective &= ~overrides;
    changed_ = SetCaps(data);
    if (!changed_)
        ADD_FAILURE() << "capset failed: file modes would not apply to this test";
}

FileModesApply::~FileModesApply()
{
    if (!changed_)
        return;
    __user_cap_data_struct data[2] = {};
    if (!GetCaps(data)) {
        ADD_FAILURE() << "capget failed";
        return;
    }
    data[0].effective = saved_[0];
    data[1].effective = saved_[1];
    if (!SetCaps(data))
        ADD_FAILURE() << "capset failed: the overrides could not be put back";
}

}  // namespace pelktest
