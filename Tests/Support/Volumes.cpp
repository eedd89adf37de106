/*
 * Gives tests volumes in set states by moving the whole process, once, into a mount namespace of
 * its own with private propagation, then mounting a 64 KiB tmpfs or a read-only bind mount that
 * the destructor detaches. Every Mount shares the cached result of that one-time setup, so a
 * failure there is reported by each Mount and never retried. Inode flags are changed through the
 * FS_IOC_GETFLAGS and FS_IOC_SETFLAGS ioctls.
 */
#include "Volumes.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace flenn::fixtures {

namespace {

const std::string &privateMountsProblem() {
    // A function-local static runs the lambda only once per process, so unshare happens at most
    // once and later Mounts get the same problem text.
    static const std::string problem = []() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0)
            return systemText("no mount namespace of our own (needs root)");
        // Without MS_PRIVATE, mounts made here could propagate back into the namespace they were
        // copied from through shared mount points.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return systemText("cannot make the mounts private");
        return {};
    }();
    return problem;
}

} // namespace

std::string systemText(const char *what) {
    return std::string(what) + ": " + std::strerror(errno);
}

Mount::Mount(Kind kind, std::filesystem::path point)
    : point_(std::move(point)), problem_(privateMountsProblem()) {
    if (!problem_.empty())
        return;
    const char *at = point_.c_str();
    if (kind == tinyTmpfs) {
        mounted_ = ::mount("flenn-test", at, "tmpfs", 0, "size=64k") == 0;
        if (!mounted_)
            problem_ = systemText("cannot mount a tmpfs");
        return;
    }
    // The point is bound onto itself first, because Linux ignores MS_RDONLY on the initial bind;
    // only the remount below makes it read-only.
    mounted_ = ::mount(at, at, nullptr, MS_BIND, nullptr) == 0;
    if (!mounted_)
        problem_ = systemText("cannot bind-mount");
    else if (::mount(nullptr, at, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        problem_ = systemText("cannot remount read-only");
}

Mount::~Mount() {
    // A failed read-only remount still leaves the bind mount in place, so it is detached here too;
    // MNT_DETACH lets it go even while files on it are open.
    if (mounted_)
        ::umount2(point_.c_str(), MNT_DETACH);
}

bool setInodeFlag(const std::filesystem::path &path, int flag, bool on) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // The current flags are read first, so only the one bit changes.
        flags = on ? flags | flag : flags & ~flag;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

bool setImmutable(const std::filesystem::path &path, bool immutable) {
    return setInodeFlag(path, FS_IMMUTABLE_FL, immutable);
}

} // namespace flenn::fixtures
