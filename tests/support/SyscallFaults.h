#pragma once
// Runs code in a forked child in which chosen system calls fail with chosen errors: a seccomp
// filter, which a process cannot drop again, hence the child. For faults a test cannot bring
// about otherwise: a disk that fails to flush, a file system without unnamed files, an owner the
// process may not set.

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace pelk::test {

struct SyscallFault
{
    long number;           // SYS_...
    int error;             // the errno it fails with
    unsigned argument = 0; // with a mask: it fails only when this argument has one of the mask's bits
    unsigned mask = 0;
};

/// One row of a table of faults: what it stands for, the faults, and what the code under test
/// answers with them.
struct SyscallFaultCase
{
    const char* what;
    std::vector<SyscallFault> faults;
    const char* expected;
};

/// A disk on which flushing a file fails.
inline std::vector<SyscallFault> FileFlushFails()
{
    return {{SYS_fsync, EIO}, {SYS_fdatasync, EIO}};
}

/// A file system without unnamed files: open with O_TMPFILE fails as there.
inline std::vector<SyscallFault> NoUnnamedFiles()
{
    // O_TMPFILE carries O_DIRECTORY with it; its own bit tells it apart from opening a folder.
    constexpr unsigned unnamed = unsigned(O_TMPFILE & ~O_DIRECTORY);
    std::vector<SyscallFault> faults{{SYS_openat, EOPNOTSUPP, 2, unnamed}};
#ifdef SYS_open
    faults.push_back({SYS_open, EOPNOTSUPP, 1, unnamed});
#endif
    return faults;
}

/// Makes the faults hold for this process from now on; false when the system has no seccomp
/// filters for this architecture.
inline bool InstallSyscallFaults(const std::vector<SyscallFault>& faults)
{
#if defined(__x86_64__)
    constexpr unsigned arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned arch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr std::size_t lowWord = 0;
#else
    constexpr std::size_t lowWord = 4;
#endif
    std::vector<sock_filter> program{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    for (const SyscallFault& fault : faults) {
        const sock_filter fail = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(fault.error) & SECCOMP_RET_DATA));
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        if (fault.mask == 0) {
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(fault.number), 0, 1));
        } else {
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(fault.number), 0, 3));
            program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                       unsigned(offsetof(seccomp_data, args) + 8 * fault.argument + lowWord)));
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, fault.mask, 0, 1));
        }
        program.push_back(fail);
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

/// Forks a child that installs the faults and runs body; its answer comes back as the result. A
/// child that could not install them answers "<no seccomp>", one that ended otherwise says how.
inline std::string RunWithSyscallFaults(const std::vector<SyscallFault>& faults, const std::function<std::string()>& body)
{
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return "<no pipe>";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string answer = "<no seccomp>";
        if (InstallSyscallFaults(faults)) {
            try {
                answer = body();
            } catch (...) {
                answer = "<exception>";
            }
        }
        for (std::size_t done = 0; done < answer.size();) {
            const ssize_t written = ::write(channel[1], answer.data() + done, answer.size() - done);
            if (written <= 0)
                break;
            done += std::size_t(written);
        }
        ::_exit(0); // no destructors, handlers or leak checks of the parent's objects here
    }
    ::close(channel[1]);
    std::string answer;
    char buffer[4096];
    for (ssize_t read; (read = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (read > 0)
            answer.append(buffer, std::size_t(read));
        else if (errno != EINTR)
            break;
    }
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return "<no child>";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<child ended: status " + std::to_string(status) + ">";
    return answer;
}

/// Whether RunWithSyscallFaults can install faults here.
inline bool SyscallFaultsAvailable()
{
    return RunWithSyscallFaults({}, [] { return std::string("ok"); }) == "ok";
}

} // namespace pelk::test
