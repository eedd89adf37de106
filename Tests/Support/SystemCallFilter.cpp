#include "SystemCallFilter.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace flenn::fixtures {

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t thisArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t thisArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t thisArchitecture = 0;
#endif

// The kernel's own O_TMPFILE bit; the C library's O_TMPFILE includes O_DIRECTORY, which every
// listing of a folder uses as well.
constexpr std::uint32_t unnamedFileFlag = 020000000;

constexpr std::uint32_t refused(int error) {
    return SECCOMP_RET_ERRNO | (std::uint32_t(error) & SECCOMP_RET_DATA);
}

// A filter made of rules tried in turn, each one a system call with an optional flag test on
// one of its arguments; whatever no rule refuses is allowed.
class Program {
  public:
    void refuse(std::uint32_t call, int error) {
        load(offsetof(seccomp_data, nr));
        jumpUnless(call, 1);
        ret(refused(error));
    }
    // Refused only when the argument (its low half) has one of the `flags`.
    void refuseWithFlags(std::uint32_t call, int argument, std::uint32_t flags, int error) {
        load(offsetof(seccomp_data, nr));
        jumpUnless(call, 3);
        load(std::uint32_t(offsetof(seccomp_data, args) + 8 * argument));
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, flags, 0, 1));
        ret(refused(error));
    }
    sock_fprog finished() {
        // Calls of another architecture's numbering (32-bit ones) pass untested.
        std::vector<sock_filter> whole = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, thisArchitecture, 0, std::uint8_t(code_.size())),
        };
        whole.insert(whole.end(), code_.begin(), code_.end());
        whole.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        code_ = std::move(whole);
        return {static_cast<unsigned short>(code_.size()), code_.data()};
    }

  private:
    void load(std::uint32_t offset) { code_.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
    void jumpUnless(std::uint32_t value, std::uint8_t skip) {
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, skip));
    }
    void ret(std::uint32_t action) { code_.push_back(BPF_STMT(BPF_RET | BPF_K, action)); }

    std::vector<sock_filter> code_;
};

std::string systemText(const char *what) {
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

std::string refuse(const Refusals &refusals) {
    if (!refusals.memoryFiles && !refusals.unnamedFiles && refusals.exclusiveRenames == 0)
        return {};
    if (thisArchitecture == 0)
        return "no system-call filter written for this architecture";
    Program program;
    if (refusals.memoryFiles)
        program.refuse(__NR_memfd_create, ENOSYS);
    if (refusals.unnamedFiles)
        program.refuseWithFlags(__NR_openat, 2, unnamedFileFlag, EOPNOTSUPP);
    if (refusals.exclusiveRenames != 0)
        program.refuseWithFlags(__NR_renameat2, 4, RENAME_NOREPLACE, refusals.exclusiveRenames);
    sock_fprog filter = program.finished();
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
        return systemText("cannot install a system-call filter");
    // A test must really take the way it names. The calls go to the kernel directly, because the
    // C library may pass on an errno of its own (ENOSYS becomes EINVAL).
    if (refusals.exclusiveRenames != 0 &&
        (::syscall(__NR_renameat2, AT_FDCWD, "/flenn-absent-a", AT_FDCWD, "/flenn-absent-b",
                   RENAME_NOREPLACE) == 0 ||
         errno != refusals.exclusiveRenames))
        return "the system-call filter did not take effect";
    if (refusals.memoryFiles) {
        long memory = ::syscall(__NR_memfd_create, "flenn-test", 0);
        if (memory >= 0)
            ::close(int(memory));
        if (memory >= 0 || errno != ENOSYS)
            return "the system-call filter did not take effect";
    }
    return {};
}

} // namespace flenn::fixtures
