#pragma once
// Whether link() refused for want of hard links where the file lies: a file
// system without them (exFAT, FAT: EPERM), another file system (EXDEV), a
// network share that offers none (ENOTSUP, EOPNOTSUPP, ENOSYS), a file with
// all the links it may have (EMLINK). A caller then keeps or places the file
// another way.
#include <cerrno>

namespace platform::io {

inline bool noHardLink(int error) {
    return error == EPERM || error == EXDEV || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS ||
           error == EMLINK;
}

} // namespace platform::io
