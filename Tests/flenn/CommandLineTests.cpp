/*
 * Runs the flenn program as a child process and checks its exit status, standard output and
 * standard error word for word: usage errors exit with 2, refused runs and damaged or odd inputs
 * with 1, and good runs with 0, printing one line per photo on standard output and a summary line
 * on standard error. Parameterised suites swap placeholder tokens in their argument lists for
 * paths inside a fresh temporary folder per test. Other tests drive a pseudo-terminal to check the
 * progress line, set modification times to check --keep-dates, and install system-call refusals to
 * force the temporary-folder fallback.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Fixtures.h"
#include "FlennCore/Batch/Workers.h"
#include "FlennCore/Compression/Preset.h"
#include "FlennCore/Sentences.h"
#include "Leftovers.h"
#include "RunFlenn.h"

namespace flenn {
namespace {

using cli::runFlenn;

// The exact text expected on standard error for every usage error, and at the start of --help
// output; a change to the program's usage text must be mirrored here.
const std::string usage = "Usage: flenn [--preset compact|balanced|high|lossless] [--jobs N] -o "
                          "EXPORT_FOLDER PHOTO_OR_FOLDER...\n"
                          "       flenn [--preset ...] [--jobs N] --in-place PHOTO_OR_FOLDER...\n";

struct UsageCase {
    const char *name;
    std::vector<std::string> arguments;
};

// Lets gtest print only the case name in failure messages instead of a byte dump of the struct.
void PrintTo(const UsageCase &c, std::ostream *out) {
    *out << c.name;
}

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrors, PrintTheUsageAndExitWithStatus2) {
    fixtures::TemporaryFolder folder;
    fixtures::writeFile(folder / "a.jpg", fixtures::jpeg());
    // Only the first PHOTO and the first OUT in each argument are replaced, so "PHOTO" becomes the
    // full path of folder/a.jpg and "--in-place=yes" passes unchanged.
    std::vector<std::string> arguments;
    for (std::string argument : GetParam().arguments) {
        if (auto at = argument.find("PHOTO"); at != std::string::npos)
            argument.replace(at, 5, (folder / "a.jpg").string());
        if (auto at = argument.find("OUT"); at != std::string::npos)
            argument.replace(at, 3, (folder / "out").string());
        arguments.push_back(argument);
    }
    cli::Run run = runFlenn(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, usage);
    EXPECT_EQ(run.out, "");
    // An export folder created despite the usage error would show the program acted before
    // checking its arguments.
    EXPECT_FALSE(std::filesystem::exists(folder / "out")) << "nothing is touched";
}

// The last argument names each instance after its case, so case names must be unique and valid
// test-name identifiers.
INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageErrors,
    testing::Values(UsageCase{"NoArguments", {}}, UsageCase{"NeitherExportNorInPlace", {"PHOTO"}},
                    UsageCase{"BothExportAndInPlace", {"-o", "OUT", "--in-place", "PHOTO"}},
                    UsageCase{"NoInputs", {"-o", "OUT"}}, UsageCase{"OutputLast", {"PHOTO", "-o"}},
                    UsageCase{"ZeroJobs", {"--jobs", "0", "-o", "OUT", "PHOTO"}},
                    UsageCase{"JobsNotANumber", {"--jobs", "two", "-o", "OUT", "PHOTO"}},
                    UsageCase{"JobsWithSuffix", {"--jobs", "3x", "-o", "OUT", "PHOTO"}},
                    UsageCase{"UnknownPreset", {"--preset", "High", "-o", "OUT", "PHOTO"}},
                    UsageCase{"FloorNotANumber", {"--floor", "high", "-o", "OUT", "PHOTO"}},
                    UsageCase{"ValueForAFlag", {"--in-place=yes", "PHOTO"}},
                    UsageCase{"PresetAttachedUnknown", {"--preset=High", "-o", "OUT", "PHOTO"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Standard error split into what came before the run's last line, and that line.
std::pair<std::string, std::string> splitSummary(const std::string &err) {
    // Searching from size()-2 skips the final newline and finds the one ending the line before it:
    // for "a\nsum\n" (size 6) it finds 1, giving {"a\n", "sum\n"}; a single line gives npos, so
    // the first part is empty.
    std::size_t end = err.size() > 0 ? err.rfind('\n', err.size() - 2) : std::string::npos;
    std::size_t start = end == std::string::npos ? 0 : end + 1;
    return {err.substr(0, start), err.substr(start)};
}

// Byte counts as printed: thousands separated by commas.
std::string grouped(std::uintmax_t value) {
    std::string digits = std::to_string(value);
    // Commas go in from the right every three digits: "1234567" gets one at 4 ("1234,567"), then
    // at 1 ("1,234,567"); three digits or fewer get none.
    for (int at = int(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(std::size_t(at), ",");
    return digits;
}

TEST(CommandLine, PrintsOneLinePerPhotoWithSizesScoreAndOutcome) {
    fixtures::TemporaryFolder folder;
    std::filesystem::create_directory(folder / "in");
    Bytes camera = fixtures::jpeg({.width = 320, .height = 240, .quality = 92});
    fixtures::writeFile(folder / "in/camera.jpg", camera);
    fixtures::writeFile(folder / "in/cmyk.jpg", fixtures::jpeg({.color = fixtures::Color::cmyk}));
    // A single job keeps the order of the two lines fixed, which the exact comparison below relies
    // on.
    cli::Run run = runFlenn({"--preset", "lossless", "--jobs", "1", "-o", (folder / "out").string(),
                             (folder / "in").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    // The export keeps the input folder's own name, so camera.jpg lands under out/in.
    auto repacked = std::filesystem::file_size(folder / "out/in/camera.jpg");
    // The CMYK photo is copied unchanged, so its source size stands on both sides of the arrow.
    auto cmykSize = std::filesystem::file_size(folder / "in/cmyk.jpg");
    std::string expected = (folder / "out/in/camera.jpg").string() + "   " +
                           grouped(camera.size()) + " \u2192 " + grouped(repacked) +
                           "   100.00   Repacked\n" + (folder / "out/in/cmyk.jpg").string() +
                           "   " + grouped(cmykSize) + " \u2192 " + grouped(cmykSize) +
                           "   100.00   Copied   (Left unchanged. This JPEG uses CMYK or another "
                           "color format Flenned does "
                           "not rewrite.)\n";
    EXPECT_EQ(run.out, expected);
    auto before = camera.size() + cmykSize, after = repacked + cmykSize;
    char saved[32];
    // Share saved with one decimal: before 10,000 and after 9,000 bytes gives "10.0".
    std::snprintf(saved, sizeof saved, "%.1f", 100.0 * double(before - after) / double(before));
    EXPECT_EQ(run.err, "2 photos: 0 flenned, 1 repacked, 1 copied, 0 failed; " + grouped(before) +
                           " \u2192 " + grouped(after) + " bytes, " + saved + " % saved.\n");
}

TEST(CommandLine, OneDamagedPhotoFailsAloneWithItsSourcePath) {
    fixtures::TemporaryFolder folder;
    Bytes photo = fixtures::jpeg({.width = 200, .height = 100});
    fixtures::writeFile(folder / "good.jpg", photo);
    // The first half of a valid JPEG, so the photo is cut short and must be reported as damaged.
    fixtures::writeFile(folder / "broken.jpg", photo.prefix(photo.size() / 2));
    fixtures::writeFile(folder / "other.jpg", fixtures::jpeg({.width = 100, .height = 100}));
    cli::Run run = runFlenn({"--preset", "lossless", "-o", (folder / "out").string(),
                             (folder / "good.jpg").string(), (folder / "broken.jpg").string(),
                             (folder / "other.jpg").string()});
    // One failed photo makes the status 1 while the two good ones are still exported.
    EXPECT_EQ(run.status, 1);
    auto [lines, summary] = splitSummary(run.err);
    EXPECT_EQ(lines, (folder / "broken.jpg").string() +
                         ": This JPEG is damaged. Export it again from your editor or camera.\n");
    // rfind(..., 0) == 0 checks that the summary starts with these counts; the byte figures after
    // them are not checked.
    EXPECT_EQ(summary.rfind("3 photos: 0 flenned, 0 repacked, 2 copied, 1 failed; ", 0), 0u)
        << summary;
    EXPECT_NE(run.out.find("good.jpg"), std::string::npos);
    EXPECT_NE(run.out.find("other.jpg"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder / "out/other.jpg"));
    EXPECT_FALSE(std::filesystem::exists(folder / "out/broken.jpg"));
}

TEST(CommandLine, NeverReplacesAnExistingExport) {
    fixtures::TemporaryFolder folder;
    fixtures::writeFile(folder / "a.jpg", fixtures::jpeg());
    std::filesystem::create_directory(folder / "out");
    fixtures::writeFile(folder / "out/a.jpg", Bytes::copying("mine"));
    cli::Run run = runFlenn({"-o", (folder / "out").string(), (folder / "a.jpg").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(
        splitSummary(run.err).first,
        (folder / "a.jpg").string() +
            ": A file with this name is already in the export folder, so nothing was replaced.\n");
    // The file already in the export folder must still hold "mine", even though the run failed.
    EXPECT_EQ(fixtures::readFile(folder / "out/a.jpg"), Bytes::copying("mine"));
}

struct RefusedCase {
    const char *name;
    std::vector<std::string> arguments; // IN: the input folder, OUT: the export folder
    std::string error;                  // IN and OUT stand for their last path components
};

void PrintTo(const RefusedCase &c, std::ostream *out) {
    *out << c.name;
}

class RefusedRuns : public ::testing::TestWithParam<RefusedCase> {};

// The tree holds a photo, a library folder with a photo inside, a text file and an empty folder;
// each case must stop before any photo is touched.
TEST_P(RefusedRuns, StopBeforeAnyPhotoWithStatus1) {
    fixtures::TemporaryFolder folder;
    std::filesystem::create_directories(folder / "Holiday/Photos Library.photoslibrary");
    fixtures::writeFile(folder / "Holiday/a.jpg", fixtures::jpeg());
    fixtures::writeFile(folder / "Holiday/Photos Library.photoslibrary/x.jpg", fixtures::jpeg());
    fixtures::writeFile(folder / "notes.txt", Bytes::copying("text"));
    std::filesystem::create_directory(folder / "empty");
    std::vector<std::string> arguments;
    for (std::string argument : GetParam().arguments) {
        // Here a token replaces a whole argument only, unlike UsageErrors, which replaces part of
        // one.
        for (auto [token, path] : {std::pair{"IN", "Holiday"},
                                   {"OUT", "out"},
                                   {"TEXT", "notes.txt"},
                                   {"EMPTY", "empty"},
                                   {"LIBRARY", "Holiday/Photos Library.photoslibrary/x.jpg"}})
            if (argument == token)
                argument = (folder / path).string();
        arguments.push_back(argument);
    }
    // The photo's modification time is compared after the run to show it was never rewritten.
    auto before = std::filesystem::last_write_time(folder / "Holiday/a.jpg");
    cli::Run run = runFlenn(arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, GetParam().error + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(std::filesystem::last_write_time(folder / "Holiday/a.jpg"), before);
    EXPECT_FALSE(std::filesystem::exists(folder / "out"));
}

// Inside a library, an export run gets its own sentence, but an in-place run finds no JPEGs at
// all.
INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusedRuns,
    testing::Values(
        RefusedCase{"ExportFolderIsTheInput",
                    {"-o", "IN", "IN"},
                    "Choose an export folder outside Holiday."},
        RefusedCase{
            "MisspelledOption", {"-o", "OUT", "--outpt", "IN"}, "--outpt is no longer available."},
        RefusedCase{"OnlyATextFile", {"-o", "OUT", "TEXT"}, "No JPEGs found"},
        RefusedCase{"FolderWithoutJPEGs", {"-o", "OUT", "EMPTY"}, "No JPEGs found"},
        RefusedCase{"InsideALibrary",
                    {"-o", "OUT", "LIBRARY"},
                    "x.jpg is inside Photos Library, so Flenned left it alone."},
        RefusedCase{"InPlaceInsideALibrary", {"--in-place", "LIBRARY"}, "No JPEGs found"}),
    [](const auto &info) { return std::string(info.param.name); });

// Inputs a person may give by mistake: each gets a sentence and a status, never a hang, a crash
// or a whole tree rewritten.
struct OddInputCase {
    const char *name;
    std::vector<std::string> arguments; // FOLDER: the test's folder; OUT: FOLDER/out
    int status;
    std::string error; // the first line on standard error
};

void PrintTo(const OddInputCase &c, std::ostream *out) {
    *out << c.name;
}

class OddInputs : public ::testing::TestWithParam<OddInputCase> {};

TEST_P(OddInputs, GetASentenceAndAStatus) {
    fixtures::TemporaryFolder folder;
    fixtures::writeFile(folder / "a.jpg", fixtures::jpeg());
    // A FIFO and a bound Unix socket carry .jpg names, so only their file type sets them apart;
    // opening the FIFO for reading would wait for a writer.
    ASSERT_EQ(::mkfifo((folder / "x.jpg").c_str(), 0600), 0);
    int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = (folder / "s.jpg").string();
    // sun_path must hold the path and its terminating zero, which comes from value-initialising
    // address.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    std::vector<std::string> arguments;
    for (std::string argument : GetParam().arguments) {
        // Tokens are replaced as substrings, so "FOLDER/a.jpg" becomes the test folder's path
        // followed by /a.jpg.
        for (auto [token, path] : {std::pair{"FOLDER", folder.path()}, {"OUT", folder / "out"}})
            if (auto at = argument.find(token); at != std::string::npos)
                argument.replace(at, std::string_view(token).size(), path.string());
        arguments.push_back(argument);
    }
    auto before = fixtures::readFile(folder / "a.jpg");
    cli::Run run = runFlenn(arguments);
    ::close(listening);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    // Only the first line of standard error is compared.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), GetParam().error);
    EXPECT_TRUE(fixtures::readFile(folder / "a.jpg") == before) << "the photo is never touched";
}

// "nan" and "-1e9" parse as numbers yet must still be refused as floors.
INSTANTIATE_TEST_SUITE_P(
    Inputs, OddInputs,
    testing::Values(OddInputCase{"EmptyInput",
                                 {"-o", "OUT", ""},
                                 2,
                                 "An empty path was given: name a photo or a folder."},
                    OddInputCase{"EmptyInputInPlace",
                                 {"--in-place", ""},
                                 2,
                                 "An empty path was given: name a photo or a folder."},
                    OddInputCase{"EmptyExportFolder",
                                 {"-o", "", "FOLDER/a.jpg"},
                                 2,
                                 "An empty path was given: name a photo or a folder."},
                    OddInputCase{"EmptyPhotoForFeatures",
                                 {"--features", ""},
                                 2,
                                 "An empty path was given: name a photo or a folder."},
                    OddInputCase{"FIFO",
                                 {"-o", "OUT", "FOLDER/x.jpg"},
                                 1,
                                 "x.jpg is not a file or a folder, so Flenned left it alone."},
                    OddInputCase{"FIFOInPlace",
                                 {"--in-place", "FOLDER/x.jpg"},
                                 1,
                                 "x.jpg is not a file or a folder, so Flenned left it alone."},
                    OddInputCase{"Socket",
                                 {"--in-place", "FOLDER/s.jpg"},
                                 1,
                                 "s.jpg is not a file or a folder, so Flenned left it alone."},
                    OddInputCase{"Device",
                                 {"-o", "OUT", "/dev/null"},
                                 1,
                                 "null is not a file or a folder, so Flenned left it alone."},
                    OddInputCase{"FloorNotANumber",
                                 {"--floor", "nan", "-o", "OUT", "FOLDER/a.jpg"},
                                 2,
                                 "The floor must be a number from 0 to 100."},
                    OddInputCase{"FloorBelowZero",
                                 {"--floor", "-1e9", "-o", "OUT", "FOLDER/a.jpg"},
                                 2,
                                 "The floor must be a number from 0 to 100."}),
    [](const auto &info) { return std::string(info.param.name); });

// The export folder may lie around the input folder: only an export folder inside the walked
// folder is left out of the walk.
TEST(CommandLine, ExportsIntoAFolderThatHoldsTheInput) {
    fixtures::TemporaryFolder folder;
    std::filesystem::create_directories(folder / "pictures/Holiday");
    fixtures::writeFile(folder / "pictures/Holiday/a.jpg",
                        fixtures::jpeg({.width = 320, .height = 240}));
    cli::Run run = runFlenn(
        {"--preset", "lossless", "-o", (folder / "out").string(), (folder / "pictures").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    // The second run exports into the test folder itself, which holds pictures/Holiday; the output
    // lands at folder/Holiday because the export keeps the input's last component.
    run = runFlenn({"--preset", "lossless", "-o", folder.path().string(),
                    (folder / "pictures/Holiday").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(folder / "Holiday/a.jpg"));
}

TEST(CommandLine, ARelativeInputAfterTheWorkingFolderWentAwayIsRefused) {
    fixtures::TemporaryFolder folder;
    std::filesystem::create_directory(folder / "gone");
    const char *bin = std::getenv("FLENN_BIN");
    // Uses FLENN_BIN when set, otherwise build/bin relative to the working folder.
    std::string program = (std::filesystem::path(bin ? bin : "build/bin") / "flenn").string();
    // The shell enters the folder, removes it and then execs flenn with relative paths, so flenn
    // starts in a working folder that no longer exists; "sh" is $0, then $1 is the folder and $2
    // the program.
    ChildProcess shell("/bin/sh",
                       {"-c", "cd \"$1\" && rmdir \"$1\" && exec \"$2\" -o out a.jpg", "sh",
                        (folder / "gone").string(), program},
                       {1 << 16, false}, {1 << 16, false});
    // One deadline bounds both the wait for exit and the reading of standard error.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    shell.waitUntil(deadline);
    EXPECT_EQ(shell.exitStatus(), 2);
    std::string err = shell.error(deadline).value_or("");
    EXPECT_EQ(err.substr(0, err.find('\n')),
              "The current folder no longer exists, so out cannot be found.");
}

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
    for (const char *option : {"--help", "-h"}) {
        // An invalid preset after --help must not turn into a usage error: help wins and exits 0.
        cli::Run run = runFlenn({option, "--preset", "nonsense"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.rfind(usage, 0), 0u) << run.out;
        // Every preset's detail text must appear in the help.
        for (const Preset &preset : Preset::all())
            EXPECT_NE(run.out.find(preset.detail), std::string::npos) << preset.id;
        EXPECT_NE(run.out.find("(the default)"), std::string::npos);
    }
    cli::Run version = runFlenn({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("flenn ", 0), 0u);
}

// "--" ends the options, so a photo whose name starts with "-" can be named; an option's value
// may follow it after "=".
TEST(CommandLine, TakesOptionValuesAfterEqualsAndInputsAfterDoubleDash) {
    fixtures::TemporaryFolder folder;
    // Without "--", this file name would be read as the -o option.
    fixtures::writeFile(folder / "-o.jpg", fixtures::jpeg({.width = 320, .height = 240}));
    // The relative input "-o.jpg" resolves against this working folder.
    std::filesystem::current_path(folder.path());
    cli::Run run = runFlenn(
        {"--preset=lossless", "--jobs=1", "--output=" + (folder / "out").string(), "--", "-o.jpg"});
    std::filesystem::current_path("/");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(folder / "out/-o.jpg"));
}

TEST(CommandLine, InPlaceReplacesThePhotoAndPrintsItsPath) {
    fixtures::TemporaryFolder folder;
    Bytes camera = fixtures::jpeg({.width = 320, .height = 240, .quality = 92});
    fixtures::writeFile(folder / "p.jpg", camera);
    cli::Run run = runFlenn({"--preset", "lossless", "--in-place", (folder / "p.jpg").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind((folder / "p.jpg").string() + "   ", 0), 0u) << run.out;
    Bytes after = fixtures::readFile(folder / "p.jpg");
    EXPECT_LT(after.size(), camera.size());
    // Lossless must make the photo smaller and decode to exactly the same pixels.
    EXPECT_EQ(fixtures::decode(after), fixtures::decode(camera));
}

// --keep-dates: the output keeps the source's modification time, exported or in place; without
// it the output is dated by its writing.
struct KeepDatesCase {
    const char *name;
    bool inPlace;
    bool keepDates;
};

void PrintTo(const KeepDatesCase &c, std::ostream *out) {
    *out << c.name;
}

class KeepDates : public ::testing::TestWithParam<KeepDatesCase> {};

TEST_P(KeepDates, DecidesTheOutputsModificationTime) {
    const KeepDatesCase &c = GetParam();
    fixtures::TemporaryFolder folder;
    const auto photo = folder / "p.jpg";
    fixtures::writeFile(photo, fixtures::jpeg({.width = 320, .height = 240, .quality = 92}));
    // A non-zero nanosecond part means an output that kept only whole seconds would not count as
    // kept.
    const timespec taken = {978'310'861, 123'456'789}; // 2001-01-01, with nanoseconds
    const timespec times[2] = {taken, taken};
    // The same time is set as both access and modification time.
    ASSERT_EQ(::utimensat(AT_FDCWD, photo.c_str(), times, 0), 0);

    std::vector<std::string> arguments{"--preset", "lossless"};
    if (c.keepDates)
        arguments.push_back("--keep-dates");
    if (c.inPlace)
        arguments.insert(arguments.end(), {"--in-place", photo.string()});
    else
        arguments.insert(arguments.end(), {"-o", (folder / "out").string(), photo.string()});
    cli::Run run = runFlenn(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    // Only a rewritten photo is a new file whose date the program must decide, so a plain copy
    // would test nothing.
    ASSERT_NE(run.out.find("Repacked"), std::string::npos) << "the photo was rewritten";

    struct stat output;
    ASSERT_EQ(::stat((c.inPlace ? photo : folder / "out/p.jpg").c_str(), &output), 0);
    // Seconds and nanoseconds must both match.
    const bool kept =
        output.st_mtim.tv_sec == taken.tv_sec && output.st_mtim.tv_nsec == taken.tv_nsec;
    EXPECT_EQ(kept, c.keepDates);
}

INSTANTIATE_TEST_SUITE_P(Outputs, KeepDates,
                         testing::Values(KeepDatesCase{"Export", false, false},
                                         KeepDatesCase{"ExportKeepingDates", false, true},
                                         KeepDatesCase{"InPlace", true, false},
                                         KeepDatesCase{"InPlaceKeepingDates", true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Everything flenn writes to a terminal (a pseudo-terminal standing in for one) as its standard
// output and standard error alike, until it exits; and its exit status.
std::pair<std::string, int> runOnATerminal(const std::vector<std::string> &arguments) {
    // The master side; grantpt and unlockpt must succeed before the slave named by ptsname can be
    // opened.
    int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0)
        return {"no pseudo-terminal", -1};
    // O_NOCTTY keeps the slave from becoming the test process's controlling terminal.
    int screen = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::string program = cli::flennProgram().string();
    // argv points into program and copies, which must stay alive until execv; copies is a mutable
    // copy because data() on the const arguments would not give char *.
    std::vector<char *> argv{program.data()};
    std::vector<std::string> copies = arguments;
    for (auto &argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The child sends both standard output and standard error to the terminal, and exits with 127
    // if exec fails.
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(screen, STDOUT_FILENO);
        ::dup2(screen, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(screen);
    std::string shown;
    char chunk[4096];
    // The terminal reports an error once the program and its copies of the screen are gone.
    for (ssize_t got; (got = ::read(terminal, chunk, sizeof chunk)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        shown.append(chunk, std::size_t(got));
    }
    ::close(terminal);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal reports -1.
    return {shown, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// On a terminal a live progress line is drawn on standard error, cleared before each photo line
// and drawn again after it, so that no photo line is ever mixed with it.
TEST(CommandLine, OnATerminalTheProgressLineNeverMixesWithThePhotoLines) {
    fixtures::TemporaryFolder folder;
    for (int i = 0; i < 3; i++)
        fixtures::writeFile(folder / ("p" + std::to_string(i) + ".jpg"),
                            fixtures::jpeg({.width = 320, .height = 240, .seed = unsigned(i)}));
    // Three jobs at once, so photo lines from different workers compete for the terminal.
    auto [shown, status] = runOnATerminal({"--preset", "lossless", "--jobs", "3", "-o",
                                           (folder / "out").string(), folder.path().string()});
    ASSERT_EQ(status, 0) << shown;

    // The terminal ends lines with CR LF; what lies between two clearings of the line is one
    // photo line and the progress line drawn after it.
    const std::string clear = "\r\033[K";
    std::vector<std::string> parts;
    // Splits the output on each clearing: with three photos that gives the first progress line,
    // three photo-plus-progress parts and the summary, five in all.
    for (std::size_t at = 0;;) {
        std::size_t next = shown.find(clear, at);
        parts.push_back(shown.substr(at, next == std::string::npos ? next : next - at));
        if (next == std::string::npos)
            break;
        at = next + clear.size();
    }
    ASSERT_EQ(parts.size(), 5u) << shown;
    EXPECT_EQ(parts.front(), "0 of 3 photos\u2026");
    // The export path holds the input folder's own name under out; group 1 captures the photo line
    // and group 2 the count in the progress line after it.
    const std::regex photoThenProgress("(" + (folder / "out" / folder.path().filename()).string() +
                                       "/p[0-2]\\.jpg   [0-9,]+ \u2192 [0-9,]+   "
                                       "100\\.00   Repacked)\r\n([1-3]) of 3 photos\u2026");
    std::set<std::string> photos;
    for (std::size_t i = 1; i + 1 < parts.size(); i++) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(parts[i], match, photoThenProgress)) << parts[i];
        // After the i-th photo line the count reads i, so the counts rise 1, 2, 3 whichever photo
        // finished first.
        EXPECT_EQ(match[2], std::to_string(i));
        photos.insert(match[1]);
    }
    // Each of the three photos appears exactly once.
    EXPECT_EQ(photos.size(), 3u);
    EXPECT_EQ(parts.back().rfind("3 photos: 0 flenned, 3 repacked, 0 copied, 0 failed; ", 0), 0u)
        << parts.back();
    // The terminal turns each newline into CR LF, so the summary ends that way.
    EXPECT_TRUE(parts.back().ends_with(" % saved.\r\n")) << parts.back();
}

// Where the system has no memory files, the checker works in the temporary folder; trouble
// there fails each photo that needs the checker with a sentence naming the setting to check.
TEST(CommandLine, ATemporaryFolderThatIsMissingFailsThePhotoWithItsSentence) {
    fixtures::OwnTemporaryFolder temporary;
    fixtures::TemporaryFolder folder;
    fixtures::writeFile(folder / "p.jpg",
                        fixtures::jpeg({.width = 320, .height = 240, .quality = 95}));
    ::setenv("TMPDIR", (temporary.path() / "absent").c_str(), 1);
    // Filled with the reason when the refusals cannot be set up, in which case the test skips.
    std::string problem;
    // Refusing memory files makes memfd_create answer ENOSYS, forcing the checker into TMPDIR,
    // which points at a folder that does not exist.
    cli::Run run = runFlenn(
        {"--preset", "balanced", "-o", (folder / "out").string(), (folder / "p.jpg").string()},
        {.refusals = {.memoryFiles = true}}, problem);
    if (!problem.empty())
        GTEST_SKIP() << problem;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(splitSummary(run.err).first, (folder / "p.jpg").string() + ": " +
                                               std::string(Sentences::temporaryFolderMissing) +
                                               "\n");
    // The failed photo must leave no output behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "out/p.jpg"));
}

} // namespace
} // namespace flenn
