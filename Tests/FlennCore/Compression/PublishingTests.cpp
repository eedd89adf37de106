/*
 * Checks the file writing of Compressor. plainMessage maps a system error to the sentence shown
 * for an export or for an in-place replacement. fingerprint records a photo's size, inode,
 * modification time and immutable flag. publish writes an export under a new name and never
 * replaces what is already there. replaceInPlace swaps a photo for a new file only when the photo
 * still matches its fingerprint. Export tests run on threads where the fixtures can make the
 * kernel refuse exclusive renames and unnamed files, so publishing also goes the way of a
 * temporary name. Most tests end with leftovers finding nothing stray, and tests whose setup needs
 * root, a given file system or a mount skip when it cannot be done.
 */
#include "FlennCore/Compression/Publishing.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <ios>
#include <latch>
#include <new>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Fixtures.h"
#include "FlennCore/CodecError.h"
#include "FlennCore/Sentences.h"
#include "Leftovers.h"
#include "SystemCallFilter.h"
#include "Volumes.h"

namespace flenn {
namespace {

namespace fs = std::filesystem;
using fixtures::leftovers;
using fixtures::Mount;
using fixtures::readFile;
using fixtures::setImmutable;
using fixtures::setInodeFlag;
using fixtures::systemText;
using fixtures::TemporaryFolder;
using fixtures::UnlockAtExit;
using fixtures::writeFile;

// Failures name the row of a table of cases instead of dumping its bytes.
template <typename Row>
requires std::is_same_v<decltype(Row::name), const char *>
void PrintTo(const Row &row, std::ostream *out) {
    *out << row.name;
}

// Bytes that differ from those of every other seed.
Bytes filled(std::size_t size, unsigned seed) {
    // Byte i is i × 31 + i / 256 + seed × 97, truncated to 8 bits. At i = 0, seed 1 gives 97 and
    // seed 2 gives 194, so any two seeds differ from the first byte.
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(i * 31 + (i >> 8) + seed * 97);
    return Bytes(std::move(bytes));
}

// The sentence of the CodecError that `work` throws, or nothing when it succeeds.
std::optional<std::string> failureOf(const std::function<void()> &work) {
    // Only CodecError is turned into a sentence. Any other exception escapes and fails the test.
    try {
        work();
    } catch (const CodecError &error) {
        return error.message();
    }
    return std::nullopt;
}

// From now on the kernel answers the calling thread's exclusive renames with `refusal`, as a
// volume or kernel without them does, and its unnamed files (O_TMPFILE) with EOPNOTSUPP, so that
// publishing takes the way of a temporary name; other threads are not affected. Returns why it
// could not.
std::string refuseExclusiveRenames(int refusal) {
    return fixtures::refuse({.unnamedFiles = true, .exclusiveRenames = refusal});
}

// Runs every piece of work on a thread of its own, all released at once. With a `refusal`, each
// thread's exclusive renames are refused with it. Returns why the threads could not be set up.
std::string onThreads(int refusal, const std::vector<std::function<void()>> &work) {
    // problems holds each thread's setup failure and thrown each thread's exception, one slot per
    // piece of work.
    std::vector<std::string> problems(work.size());
    std::vector<std::exception_ptr> thrown(work.size());
    // The latch expects one arrival per thread, so no work starts until every thread has installed
    // its refusal.
    std::latch start(std::ptrdiff_t(work.size()));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < work.size(); ++i)
        threads.emplace_back([&, i] {
            if (refusal != 0)
                problems[i] = refuseExclusiveRenames(refusal);
            // A thread whose setup failed still arrives before returning, so the other threads are
            // not left waiting at the latch.
            start.arrive_and_wait();
            if (!problems[i].empty())
                return;
            try {
                work[i]();
            } catch (...) {
                thrown[i] = std::current_exception();
            }
        });
    // Joining first means no thread is still running when an exception leaves the function.
    for (auto &thread : threads)
        thread.join();
    // The first exception from the work is rethrown before any setup problem is reported.
    for (const auto &failure : thrown)
        if (failure)
            std::rethrow_exception(failure);
    for (const auto &problem : problems)
        if (!problem.empty())
            return problem;
    return {};
}

// ---------------------------------------------------------------------------------------------
// Plain sentences for failed file operations

struct MessageCase {
    // One kind of error and the sentences expected for it, first for an export and then for an
    // in-place replacement.
    const char *name;
    std::error_code error;
    std::string_view exportSentence;
    std::string_view inPlaceSentence;
};

// A sentence that is given back unchanged when an error has no sentence of its own.
constexpr std::string_view fallback = "Fallback.";

// Wraps an errno value in the generic category. Cases below also use the system category, and both
// must map alike.
std::error_code fromErrno(int value) {
    return {value, std::generic_category()};
}

class PlainMessage : public testing::TestWithParam<MessageCase> {};

TEST_P(PlainMessage, GivesTheSentenceOfItsKindInBothModes) {
    const auto &row = GetParam();
    // Each error is checked twice: once as a bare error code and once as the system_error that
    // carries it.
    std::system_error thrown(row.error);
    EXPECT_EQ(Compressor::plainMessage(row.error, fallback, false), row.exportSentence);
    EXPECT_EQ(Compressor::plainMessage(row.error, fallback, true), row.inPlaceSentence);
    EXPECT_EQ(Compressor::plainMessage(thrown, fallback, false), row.exportSentence);
    EXPECT_EQ(Compressor::plainMessage(thrown, fallback, true), row.inPlaceSentence);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, PlainMessage,
    testing::Values(MessageCase{"NoAccess", fromErrno(EACCES), Sentences::exportNoPermission,
                                Sentences::inPlaceNoPermission},
                    MessageCase{"NotPermitted", std::error_code(EPERM, std::system_category()),
                                Sentences::exportNoPermission, Sentences::inPlaceNoPermission},
                    MessageCase{"ReadOnly", fromErrno(EROFS), Sentences::exportReadOnly,
                                Sentences::inPlaceReadOnly},
                    MessageCase{"NoSpace", fromErrno(ENOSPC), Sentences::exportDiskFull,
                                Sentences::inPlaceDiskFull},
                    MessageCase{"QuotaExceeded", fromErrno(EDQUOT), Sentences::exportDiskFull,
                                Sentences::inPlaceDiskFull},
                    MessageCase{"NoSuchFile", fromErrno(ENOENT), fallback, fallback},
                    MessageCase{"Exists", fromErrno(EEXIST), fallback, fallback},
                    // Its value is EPERM's, but it is no errno.
                    MessageCase{"StreamError", std::make_error_code(std::io_errc::stream), fallback,
                                fallback}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PlainMessageOf, ErrorsThatCarryNoErrnoGetTheFallback) {
    // None of these carries an error code. The runtime_error's text "read-only" shows that the
    // message text is not matched against the sentences.
    const std::exception_ptr errors[] = {
        std::make_exception_ptr(CodecError("Something else.")),
        std::make_exception_ptr(std::runtime_error("read-only")),
        std::make_exception_ptr(std::bad_alloc()),
    };
    for (const auto &error : errors) {
        try {
            // Rethrowing and catching as std::exception passes plainMessage an exception whose
            // dynamic type it must inspect.
            std::rethrow_exception(error);
        } catch (const std::exception &caught) {
            EXPECT_EQ(Compressor::plainMessage(caught, fallback, false), fallback) << caught.what();
            EXPECT_EQ(Compressor::plainMessage(caught, fallback, true), fallback) << caught.what();
        }
    }
}

TEST(PlainMessageOf, FileSystemErrorsAreSystemErrors) {
    // filesystem_error derives from system_error, so its EROFS code gives the read-only export
    // sentence.
    fs::filesystem_error error("create_directories", "/media/card/out", fromErrno(EROFS));
    EXPECT_EQ(Compressor::plainMessage(error, fallback, false), Sentences::exportReadOnly);
}

// ---------------------------------------------------------------------------------------------
// Fingerprints

TEST(Fingerprint, ReadsSizeInodeAndModificationTimeThroughLinks) {
    TemporaryFolder folder;
    auto photo = folder / "photo.jpg";
    writeFile(photo, filled(1234, 1));
    // UTIME_OMIT leaves the access time alone. The modification time gets a nanosecond part so the
    // test can see both fields being read.
    timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, photo.c_str(), times, 0), 0);
    // The fingerprint is taken through this link, and its inode must be the target's.
    fs::create_symlink(photo, folder / "link.jpg");
    struct stat info;
    ASSERT_EQ(::stat(photo.c_str(), &info), 0);

    auto print = Compressor::fingerprint(folder / "link.jpg");
    EXPECT_EQ(print.size, 1234u);
    EXPECT_EQ(print.inode, info.st_ino);
    EXPECT_EQ(print.modificationSeconds, 1'600'000'000);
    EXPECT_EQ(print.modificationNanoseconds, 123'456'789u);
    EXPECT_FALSE(print.locked);
}

TEST(Fingerprint, SaysLockedForAnImmutableFile) {
    TemporaryFolder folder;
    auto photo = folder / "photo.jpg";
    writeFile(photo, filled(10, 1));
    // Created before the flag is set, so the flag is cleared even when an expectation fails, and
    // the folder can then be removed.
    UnlockAtExit unlock{photo};
    if (!setImmutable(photo, true))
        GTEST_SKIP() << "cannot set the immutable flag here (needs root and ext4, xfs or btrfs)";
    EXPECT_TRUE(Compressor::fingerprint(photo).locked);
}

TEST(Fingerprint, OfAMissingFileThrowsTheSystemsText) {
    TemporaryFolder folder;
    // A missing file throws a CodecError whose message is the system's text for ENOENT.
    EXPECT_EQ(failureOf([&] { Compressor::fingerprint(folder / "gone.jpg"); }),
              std::strerror(ENOENT));
}

// ---------------------------------------------------------------------------------------------
// Exports, with the volume's own exclusive rename and with each way of not offering one

struct RenameCase {
    const char *name;
    int refusal; // 0: the volume's own exclusive rename
};

class ExclusivePublish : public testing::TestWithParam<RenameCase> {
  protected:
    // Runs empty work once to see whether the refusal can be installed on this system. If it
    // cannot, every test of the case is skipped.
    void SetUp() override {
        auto problem = onThreads(GetParam().refusal, {[] {}});
        if (!problem.empty())
            GTEST_SKIP() << problem;
    }

    // Publishes on a thread that meets this case's kind of volume; nothing means success.
    std::optional<std::string> publish(const Bytes &data, const fs::path &destination) {
        // A setup failure is thrown rather than returned, because a returned nothing would mean
        // the publish succeeded.
        std::optional<std::string> failure;
        auto problem = onThreads(
            GetParam().refusal,
            {[&] { failure = failureOf([&] { Compressor::publish(data, destination); }); }});
        if (!problem.empty())
            throw std::runtime_error(problem);
        return failure;
    }
};

TEST_P(ExclusivePublish, CreatesTheFolderWithItsParents) {
    TemporaryFolder folder;
    auto destination = folder / "a" / "b" / "c" / "photo.jpg";
    auto data = filled(5000, 1);
    // Three missing folders are created on the way.
    EXPECT_EQ(publish(data, destination), std::nullopt);
    EXPECT_TRUE(readFile(destination) == data);
    EXPECT_EQ(leftovers(folder.path()), std::vector<std::string>{});
}

struct Occupant {
    const char *name;
    std::function<void(const fs::path &)> make;
    std::function<bool(const fs::path &)> stillThere;
};

TEST_P(ExclusivePublish, NeverReplacesWhatIsAlreadyThere) {
    // Each occupant is a different kind of entry already at the name, and a publish must leave it
    // untouched.
    const Occupant occupants[] = {
        {"a file", [](const fs::path &at) { writeFile(at, Bytes::copying("theirs")); },
         [](const fs::path &at) { return readFile(at) == Bytes::copying("theirs"); }},
        {"a folder", [](const fs::path &at) { fs::create_directory(at); },
         [](const fs::path &at) { return fs::is_directory(at) && fs::is_empty(at); }},
        {"a dangling link", [](const fs::path &at) { fs::create_symlink("target.jpg", at); },
         [](const fs::path &at) {
             // The link must not be followed: its target must still not exist after the publish.
             return fs::read_symlink(at) == "target.jpg" &&
                    !fs::exists(at.parent_path() / "target.jpg");
         }},
    };
    for (const auto &occupant : occupants) {
        SCOPED_TRACE(occupant.name);
        TemporaryFolder folder;
        auto destination = folder / "photo.jpg";
        occupant.make(destination);
        EXPECT_EQ(publish(filled(5000, 1), destination), Sentences::destinationExists);
        EXPECT_TRUE(occupant.stillThere(destination));
        EXPECT_EQ(leftovers(folder.path()), std::vector<std::string>{});
    }
}

TEST_P(ExclusivePublish, OtherRenameFailuresReportTheSystemsText) {
    TemporaryFolder folder;
    // A 304-byte name is longer than the usual 255-byte limit for one name, so the rename fails
    // with the system's ENAMETOOLONG text.
    auto destination = folder / (std::string(300, 'n') + ".jpg");
    EXPECT_EQ(publish(filled(10, 1), destination), std::strerror(ENAMETOOLONG));
    EXPECT_EQ(leftovers(folder.path()), std::vector<std::string>{});
}

TEST_P(ExclusivePublish, RacingExportsOfOneNameHaveExactlyOneWinner) {
    TemporaryFolder folder;
    auto first = filled(20000, 1), second = filled(20000, 2);
    // Each round uses a fresh name, so earlier winners do not get in the way.
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        auto destination = folder / ("photo-" + std::to_string(round) + ".jpg");
        std::optional<std::string> firstFailure, secondFailure;
        auto problem = onThreads(
            GetParam().refusal,
            {[&] { firstFailure = failureOf([&] { Compressor::publish(first, destination); }); },
             [&] {
                 secondFailure = failureOf([&] { Compressor::publish(second, destination); });
             }});
        ASSERT_EQ(problem, "");
        // Exactly one publish fails, and the one that fails gets the destination-exists sentence.
        ASSERT_NE(firstFailure.has_value(), secondFailure.has_value());
        EXPECT_EQ(firstFailure ? firstFailure : secondFailure, Sentences::destinationExists);
        // The destination holds the winner's bytes complete: the second's if the first failed,
        // otherwise the first's.
        EXPECT_TRUE(readFile(destination) == (firstFailure ? second : first));
    }
    EXPECT_EQ(leftovers(folder.path()), std::vector<std::string>{});
}

// Zero leaves the volume's own exclusive rename. The other three are the errno values with which a
// volume or kernel refuses it.
INSTANTIATE_TEST_SUITE_P(Volumes, ExclusivePublish,
                         testing::Values(RenameCase{"Offered", 0},
                                         RenameCase{"RefusedAsInvalid", EINVAL},
                                         RenameCase{"UnknownToTheKernel", ENOSYS},
                                         RenameCase{"NotSupported", EOPNOTSUPP}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Publish, AFileInPlaceOfTheFolderCannotBecomeTheExportFolder) {
    TemporaryFolder folder;
    writeFile(folder / "taken", Bytes::copying("x"));
    // A file where the export folder should be cannot become that folder, and this is reported
    // with its own sentence.
    EXPECT_EQ(failureOf([&] { Compressor::publish(filled(10, 1), folder / "taken" / "a.jpg"); }),
              Sentences::cannotCreateExportFolder);
}

// ---------------------------------------------------------------------------------------------
// In place

// A photo with its fingerprint, as the pipeline holds them when it is ready to replace it.
struct Photo {
    // Members are set up in order: the folder first, so that path can be built inside it. The
    // constructor then writes the photo and takes its fingerprint.
    TemporaryFolder folder;
    fs::path path = folder / "photo.jpg";
    Bytes original = filled(3000, 1);
    Bytes replacement = filled(2000, 2);
    Compressor::Fingerprint before;

    explicit Photo(mode_t mode = 0644) {
        writeFile(path, original);
        fs::permissions(path, fs::perms(mode));
        // The fingerprint is taken after the permissions are set, because changing them changes
        // the file's status.
        before = Compressor::fingerprint(path);
    }
    std::optional<std::string> replace() {
        return failureOf([&] { Compressor::replaceInPlace(replacement, path, before); });
    }
    // Errors from stat are not checked. A failed call gives a zeroed struct.
    struct stat status() const {
        struct stat info {};
        ::stat(path.c_str(), &info);
        return info;
    }
};

TEST(InPlace, ReplacesThePhotoWithANewFileKeepingItsPermissions) {
    Photo photo(04640); // the set-user-ID bit shows whether permissions outlive the owner change
    auto inode = photo.status().st_ino;
    EXPECT_EQ(photo.replace(), std::nullopt);
    EXPECT_TRUE(readFile(photo.path) == photo.replacement);
    EXPECT_EQ(photo.status().st_mode & 07777, 04640u);
    // A different inode shows the photo was replaced by a new file, not rewritten in place.
    EXPECT_NE(photo.status().st_ino, inode);
    EXPECT_EQ(leftovers(photo.folder.path()), std::vector<std::string>{});
}

TEST(InPlace, KeepsOwnerAndGroupWhenRunAsRoot) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to someone else";
    Photo photo;
    ASSERT_EQ(::chown(photo.path.c_str(), 4321, 8765), 0);
    // chown changes the file's status-change time, so the fingerprint is taken again. Otherwise
    // the photo would count as changed.
    photo.before = Compressor::fingerprint(photo.path);
    EXPECT_EQ(photo.replace(), std::nullopt);
    EXPECT_EQ(photo.status().st_uid, 4321u);
    EXPECT_EQ(photo.status().st_gid, 8765u);
}

struct AttributeCase {
    const char *name;
    const char *attribute;
    std::string value;
};

// A POSIX access list as the kernel stores it: owner rw, user 1234 r, group r, mask r, others -.
std::string accessList() {
    struct Entry {
        std::uint16_t tag, permissions;
        std::uint32_t id;
    };
    // The header is a 32-bit version. Each entry is a 16-bit tag, 16-bit permissions and a 32-bit
    // id, copied in host byte order as the struct lays them out with no padding.
    const std::uint32_t version = 2, noId = 0xFFFFFFFF;
    const Entry entries[] = {
        {0x01, 6, noId}, {0x02, 4, 1234}, {0x04, 4, noId}, {0x10, 4, noId}, {0x20, 0, noId}};
    std::string list(reinterpret_cast<const char *>(&version), sizeof version);
    list.append(reinterpret_cast<const char *>(entries), sizeof entries);
    return list;
}

class InPlaceAttributes : public testing::TestWithParam<AttributeCase> {};

TEST_P(InPlaceAttributes, AreCopiedToTheNewFile) {
    const auto &row = GetParam();
    Photo photo(0640);
    if (::setxattr(photo.path.c_str(), row.attribute, row.value.data(), row.value.size(), 0) != 0)
        GTEST_SKIP() << systemText("this file system does not keep the attribute");
    // Setting the attribute changes the status, so the fingerprint is taken again before
    // replacing.
    photo.before = Compressor::fingerprint(photo.path);
    EXPECT_EQ(photo.replace(), std::nullopt);
    // 256 bytes hold either value, and the buffer is then trimmed to the size the kernel reports.
    std::string kept(256, '\0');
    ssize_t size = ::getxattr(photo.path.c_str(), row.attribute, kept.data(), kept.size());
    ASSERT_GE(size, 0) << std::strerror(errno);
    kept.resize(std::size_t(size));
    EXPECT_EQ(kept, row.value);
    EXPECT_EQ(photo.status().st_mode & 07777, 0640u);
}

INSTANTIATE_TEST_SUITE_P(
    Attributes, InPlaceAttributes,
    testing::Values(AttributeCase{"UserComment", "user.xdg.comment", "Harbour at dusk"},
                    AttributeCase{"AccessList", "system.posix_acl_access", accessList()}),
    [](const auto &info) { return std::string(info.param.name); });

struct ChangeCase {
    const char *name;
    std::function<bool(const fs::path &)> change; // false: cannot be done here
};

// UTIME_OMIT keeps the access time, so only the modification time is set.
bool setModification(const fs::path &path, timespec to) {
    timespec times[2] = {{0, UTIME_OMIT}, to};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}
timespec modificationOf(const fs::path &path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mtim;
}
// Moves the modification time on by `nanoseconds`.
bool shiftModification(const fs::path &path, long nanoseconds) {
    auto time = modificationOf(path);
    long total = time.tv_nsec + nanoseconds;
    // Whole seconds carry over. For example, 999999999 ns plus 1 gives a total of 1000000000,
    // which becomes one more second and 0 ns.
    return setModification(path, {time.tv_sec + total / 1'000'000'000, total % 1'000'000'000});
}

class InPlaceChanged : public testing::TestWithParam<ChangeCase> {};

TEST_P(InPlaceChanged, PhotoIsLeftAsItWas) {
    Photo photo;
    UnlockAtExit unlock{photo.path};
    if (!GetParam().change(photo.path))
        GTEST_SKIP() << "this change cannot be made here (locking needs root)";
    auto changed = readFile(photo.path);
    // Every change must be caught, with the photo-changed sentence and the changed bytes left as
    // they are.
    EXPECT_EQ(photo.replace(), Sentences::photoChanged);
    EXPECT_TRUE(readFile(photo.path) == changed);
    EXPECT_EQ(leftovers(photo.folder.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Changes, InPlaceChanged,
    testing::Values(ChangeCase{"Touched",
                               [](const fs::path &p) {
                                   return shiftModification(p, 1'000'000'000);
                               }},
                    ChangeCase{"TouchedWithinTheSecond",
                               [](const fs::path &p) { return shiftModification(p, 1); }},
                    ChangeCase{"GrownKeepingItsTime",
                               [](const fs::path &p) {
                                   // The size changes while the time is set back, so only the size
                                   // tells.
                                   auto time = modificationOf(p);
                                   std::ofstream(p, std::ios::app) << 'x';
                                   return setModification(p, time);
                               }},
                    // Another program rewrote the bytes in place and set the time back, as
                    // rsync --inplace -t or a tagging tool may: only the status-change time
                    // tells, and the other program's bytes must survive.
                    ChangeCase{"RewrittenInPlaceKeepingItsTime",
                               [](const fs::path &p) {
                                   auto time = modificationOf(p);
                                   std::fstream(p, std::ios::in | std::ios::out) << "edit";
                                   return setModification(p, time);
                               }},
                    ChangeCase{"SavedAgainAsANewFile",
                               [](const fs::path &p) {
                                   // The copy keeps the size and time but brings a new inode, so
                                   // only the inode tells.
                                   auto again = p.parent_path() / "saved.jpg";
                                   fs::copy_file(p, again);
                                   return setModification(again, modificationOf(p)) &&
                                          ::rename(again.c_str(), p.c_str()) == 0;
                               }},
                    ChangeCase{"Locked", [](const fs::path &p) { return setImmutable(p, true); }}),
    [](const auto &info) { return std::string(info.param.name); });

bool setAppendOnly(const fs::path &path, bool appendOnly) {
    return setInodeFlag(path, FS_APPEND_FL, appendOnly);
}

// In an append-only folder a new file can be made but never renamed over the photo nor removed
// again: the photo is refused before anything is written.
TEST(InPlace, AnAppendOnlyFolderIsRefusedWithoutATemporaryFile) {
    Photo photo;
    // The destructor clears the flag so the temporary folder can be removed. It is declared before
    // the flag is set, so it runs on every path out of the test.
    struct Unflag {
        fs::path folder;
        ~Unflag() { setAppendOnly(folder, false); }
    } unflag{photo.folder.path()};
    if (!setAppendOnly(photo.folder.path(), true))
        GTEST_SKIP() << "cannot set the append-only flag here (needs root and ext4, xfs or tmpfs)";
    EXPECT_EQ(photo.replace(), Sentences::inPlaceNoPermission);
    EXPECT_TRUE(readFile(photo.path) == photo.original);
    EXPECT_EQ(leftovers(photo.folder.path()), std::vector<std::string>{});
}

TEST(InPlace, KeepsTheModificationTimeWhenAsked) {
    Photo photo;
    ASSERT_TRUE(setModification(photo.path, {1'500'000'000, 42}));
    photo.before = Compressor::fingerprint(photo.path);
    // With keepDate, the new file gets the photo's old modification time down to the nanosecond.
    Compressor::replaceInPlace(photo.replacement, photo.path, photo.before, /*keepDate=*/true);
    EXPECT_EQ(modificationOf(photo.path).tv_sec, 1'500'000'000);
    EXPECT_EQ(modificationOf(photo.path).tv_nsec, 42);
    EXPECT_TRUE(readFile(photo.path) == photo.replacement);
}

TEST(InPlace, APhotoRemovedMeanwhileReportsTheSystemsText) {
    Photo photo;
    fs::remove(photo.path);
    // The photo is not recreated, and nothing is left in the folder.
    EXPECT_EQ(photo.replace(), std::strerror(ENOENT));
    EXPECT_FALSE(fs::exists(photo.path));
    EXPECT_EQ(leftovers(photo.folder.path()), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------
// Volumes that refuse the write: read-only, full, or a folder that is locked

enum class Volume { readOnly, full, lockedFolder };
enum class Operation { exportBeside, exportIntoNewFolder, inPlace };

struct VolumeCase {
    const char *name;
    Volume volume;
    Operation operation;
    std::string_view sentence;
};

class RefusingVolume : public testing::TestWithParam<VolumeCase> {};

TEST_P(RefusingVolume, ReportsItsSentenceAndLeavesEverythingAsItWas) {
    const auto &row = GetParam();
    TemporaryFolder folder;
    auto volume = folder / "volume";
    fs::create_directory(volume);
    auto photo = volume / "photo.jpg";
    // 40 KB fit on the 64 KiB disk once, not twice: the second write fails part of the way.
    auto original = filled(40'000, 1), replacement = filled(40'000, 2);

    std::optional<Mount> mount;
    // Created before any lock, so the folder is unlocked when the test ends, whichever path it
    // takes.
    UnlockAtExit unlock{volume};
    std::string problem;
    if (row.volume == Volume::full) {
        // The photo is written only after the tiny tmpfs is mounted on the folder, so it lies on
        // the small disk and not under the mount.
        problem = mount.emplace(Mount::tinyTmpfs, volume).problem();
        if (problem.empty())
            writeFile(photo, original);
    } else {
        // For the other volumes the photo is written first, and only then is the folder remounted
        // read-only or locked.
        writeFile(photo, original);
        if (row.volume == Volume::readOnly)
            problem = mount.emplace(Mount::readOnlyAgain, volume).problem();
        else if (!setImmutable(volume, true))
            problem = "cannot lock the folder here (needs root and ext4, xfs or btrfs)";
    }
    if (!problem.empty())
        GTEST_SKIP() << problem;

    auto destination = row.operation == Operation::exportIntoNewFolder
                           ? volume / "new" / "photo.jpg"
                           : volume / "photo-flenned.jpg";
    auto failure = failureOf([&] {
        if (row.operation == Operation::inPlace)
            Compressor::replaceInPlace(replacement, photo, Compressor::fingerprint(photo));
        else
            Compressor::publish(replacement, destination);
    });
    EXPECT_EQ(failure, row.sentence);
    // Whatever fails, the photo keeps its bytes, the destination never appears and no temporary
    // file remains.
    EXPECT_TRUE(readFile(photo) == original);
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_EQ(leftovers(volume), std::vector<std::string>{});
}

// Each volume is paired with the operations it must refuse, and each pairing expects the sentence
// for its mode.
INSTANTIATE_TEST_SUITE_P(
    Volumes, RefusingVolume,
    testing::Values(
        VolumeCase{"ReadOnlyExport", Volume::readOnly, Operation::exportBeside,
                   Sentences::exportReadOnly},
        VolumeCase{"ReadOnlyExportIntoNewFolder", Volume::readOnly, Operation::exportIntoNewFolder,
                   Sentences::exportReadOnly},
        VolumeCase{"ReadOnlyInPlace", Volume::readOnly, Operation::inPlace,
                   Sentences::inPlaceReadOnly},
        VolumeCase{"FullExport", Volume::full, Operation::exportBeside, Sentences::exportDiskFull},
        VolumeCase{"FullInPlace", Volume::full, Operation::inPlace, Sentences::inPlaceDiskFull},
        VolumeCase{"LockedFolderExport", Volume::lockedFolder, Operation::exportBeside,
                   Sentences::exportNoPermission},
        VolumeCase{"LockedFolderInPlace", Volume::lockedFolder, Operation::inPlace,
                   Sentences::inPlaceNoPermission}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace flenn
