/*
 * Tests how Metric runs an outside quality checker on two images and turns what it prints, or how
 * it ends, into a score or a CodecError sentence. Most tests write a shell script as the checker
 * through FakeCheckers, call Metric::score or Metric::run, then compare the result or the thrown
 * sentence and read files the script wrote, such as its pid, its arguments or a call log.
 * Parameterised suites cover output parsing, hanging checkers, where the inputs are placed,
 * temporary-folder troubles and checker lookup. Other tests cover time-outs, SIGCHLD settings,
 * concurrent runs and the scratch folder, and the last one runs the real ssimulacra2 program found
 * through FLENN_BIN.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Fixtures.h"
#include "FlennCore/CodecError.h"
#include "FlennCore/Compression/Metric.h"
#include "FlennCore/Sentences.h"
#include "Leftovers.h"
#include "SystemCallFilter.h"
#include "Volumes.h"

namespace flenn {
namespace {

namespace fs = std::filesystem;

// Small checker programs written as shell scripts into a temporary folder.
class FakeCheckers {
  public:
    // Puts a shebang line before the body and gives the owner read, write and execute, so the
    // returned path can be started directly as a checker.
    fs::path make(const std::string &name, const std::string &body) const {
        fs::path path = folder_ / name;
        fixtures::writeFile(path, Bytes::copying("#!/bin/sh\n" + body + "\n"));
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    // A file in the folder, single-quoted for a script.
    std::string quoted(const std::string &name) const {
        // The quotes make the shell take the path as a single word inside a script body.
        return "'" + (folder_ / name).string() + "'";
    }
    // Lets tests name files in the folder with path syntax, as in `checkers / "log"`.
    fs::path operator/(const std::string &name) const { return folder_ / name; }

  private:
    // Every script, and every file the scripts write, lives under this one folder.
    fixtures::TemporaryFolder folder_;
};

// The sentence of the CodecError the call throws.
std::string sentenceOf(const std::function<void()> &call) {
    // Only CodecError is caught, so any other exception still fails the test. A call that returns
    // normally yields a text that no expected sentence equals.
    try {
        call();
    } catch (const CodecError &error) {
        return error.message();
    }
    return "(no CodecError)";
}

// Splits at '\n'; getline drops the newline and still returns a last line that has none. Used to
// read the pid, argument and log files the scripts write.
std::vector<std::string> linesOf(const fs::path &path) {
    auto bytes = fixtures::readFile(path);
    std::istringstream text(std::string(bytes.begin(), bytes.end()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

// Signal 0 only checks that the pid exists. An unreaped zombie still exists, so true also means
// the process was waited for.
bool processIsGone(pid_t pid) {
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

const Bytes &photo() {
    // The function-local static builds the fixture JPEG once, on first use, and every test then
    // shares those bytes.
    static const Bytes bytes = fixtures::jpeg();
    return bytes;
}

const std::string unreadable(Sentences::checkerUnreadableScore);

// What a checker prints or how it ends, and what `score` makes of it.
struct OutputCase {
    const char *name;
    // The script body, which FakeCheckers::make writes after the shebang line.
    std::string script;
    std::optional<double> value; // or else
    std::string sentence;
};

// gtest prints this name in failure messages instead of the raw fields.
void PrintTo(const OutputCase &c, std::ostream *out) {
    *out << c.name;
}

class CheckerOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(CheckerOutput, BecomesAScoreOrOneSentence) {
    const OutputCase &c = GetParam();
    FakeCheckers checkers;
    auto checker = checkers.make("checker", c.script);
    if (c.value) {
        // The comparison is exact, which works because values such as 73.25 and 80 are exactly
        // representable as doubles. The last argument is the time-out in seconds.
        EXPECT_EQ(Metric::score(photo(), photo(), checker, 10), *c.value);
    } else {
        EXPECT_EQ(sentenceOf([&] { Metric::score(photo(), photo(), checker, 10); }), c.sentence);
    }
}

std::string failedWith(const std::string &line) {
    // The expected sentence: the fixed prefix followed by the line the checker complained with.
    return std::string(Sentences::checkerFailedPrefix) + line;
}

// Builds long UTF-8 text; 400 copies of "é" take 800 bytes but count as 400 characters.
std::string repeated(const std::string &text, int count) {
    std::string result;
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

// Worked cuts: 'x%0399d' prints x plus 399 zeros, 400 characters, so x plus 299 zeros is kept
// (300). In HugeComplaint the last line is "last " plus 400 zeros, 405 characters, so 5 plus 295
// remain. Scores above 100 are unreadable, while -12 is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckerOutput,
    testing::Values(
        OutputCase{"SpacesAroundTheNumber", "printf ' \\t73.25  \\n'", 73.25, ""},
        OutputCase{"EmptyFirstLine", "printf '\\n80\\n'", 80, ""},
        OutputCase{"Identical", "echo 100.00000000", 100, ""},
        OutputCase{"AboveOneHundred", "echo 100.5", std::nullopt, unreadable},
        OutputCase{"Negative", "echo -12.0", -12.0, ""},
        OutputCase{"NotANumber", "echo abc", std::nullopt, unreadable},
        OutputCase{"TextAfterTheNumber", "echo '73.25 points'", std::nullopt, unreadable},
        OutputCase{"Infinite", "echo inf", std::nullopt, unreadable},
        OutputCase{"NothingPrinted", "exit 0", std::nullopt, unreadable},
        // Output beyond what is kept is still read, so the checker never blocks on its pipe.
        OutputCase{"FloodAfterTheScore", "echo 42; head -c 1000000 /dev/zero", 42, ""},
        OutputCase{"FailedSilently", "exit 3", std::nullopt, std::string(Sentences::checkerFailed)},
        OutputCase{"FailedWithOnlyWhiteSpace", "printf ' \\n\\n' >&2; exit 1", std::nullopt,
                   std::string(Sentences::checkerFailed)},
        OutputCase{"FailedDespiteAScore", "echo 90; exit 2", std::nullopt,
                   std::string(Sentences::checkerFailed)},
        OutputCase{"LastNonEmptyLineQuoted",
                   "printf 'first problem\\n\\nlast problem  \\n\\n' >&2; exit 1", std::nullopt,
                   failedWith("last problem")},
        OutputCase{"LongLineCutAt300Characters", "printf 'x%0399d\\n' 0 >&2; exit 1", std::nullopt,
                   failedWith("x" + std::string(299, '0'))},
        OutputCase{"CutCountsCharactersNotBytes",
                   "printf '%s\\n' '" + repeated("\u00e9", 400) + "' >&2; exit 1", std::nullopt,
                   failedWith(repeated("\u00e9", 300))},
        OutputCase{"InvalidUTF8Replaced", "printf 'bad \\377 byte\\n' >&2; exit 1", std::nullopt,
                   failedWith("bad \ufffd byte")},
        // 300 KB of complaint: only the tail is kept, and the message quotes its last line.
        OutputCase{"HugeComplaint",
                   "head -c 300000 /dev/zero | tr '\\0' 'e' >&2; printf '\\nlast %0400d\\n' 0 "
                   ">&2; exit 1",
                   std::nullopt, failedWith("last " + std::string(295, '0'))},
        OutputCase{"KilledBySignal", "kill -KILL $$", std::nullopt,
                   std::string(Sentences::checkerStoppedUnexpectedly)}),
    [](const auto &info) { return std::string(info.param.name); });

// The complaint is 6 + 3000 × 100 + 14 = 300 020 bytes, and only the last 262 144 are kept. The
// cut starts 37 876 bytes in, 70 bytes into an 'a' run, which the ASSERT below confirms. So EARLY
// is dropped, and the kept text is the whole tail, not just the last line.
TEST(MetricRun, KeepsOnlyTheLastPartOfAHugeComplaint) {
    FakeCheckers checkers;
    std::string complaint = "EARLY\n";
    for (int line = 0; line < 3000; ++line)
        complaint += std::string(99, 'a') + "\n";
    complaint += "the last line\n";
    fixtures::writeFile(checkers / "complaint", Bytes::copying(complaint));
    auto checker = checkers.make("checker", "cat " + checkers.quoted("complaint") + " >&2; exit 1");

    std::string expected = complaint.substr(complaint.size() - 262'144);
    expected.pop_back(); // the final newline is trimmed
    ASSERT_EQ(expected.front(), 'a');
    try {
        // The script ignores its arguments, so these files never need to exist.
        Metric::run(checker, "reference.jpg", "candidate.jpg", 10);
        FAIL() << "no rejection";
    } catch (const Metric::Rejection &rejection) {
        EXPECT_EQ(rejection.complaint, expected);
    }
}

// A missing file, and a script written without make's permission change, must both give the same
// could-not-start sentence.
TEST(MetricRun, CheckerThatCannotStart) {
    FakeCheckers checkers;
    fixtures::writeFile(checkers / "not-executable", Bytes::copying("#!/bin/sh\necho 90\n"));
    for (const auto &checker : {checkers / "absent", checkers / "not-executable"})
        EXPECT_EQ(sentenceOf([&] { Metric::run(checker, "a.jpg", "b.jpg", 10); }),
                  Sentences::checkerCouldNotStart)
            << checker;
}

// The child sees /dev/null and its own two pipes, nothing the host or a concurrent run has open.
TEST(MetricRun, ChildInheritsOnlyItsOwnStreams) {
    int leaky[2];
    // If run let this pipe leak into the child, a third distinct pipe would show up in the
    // listing.
    ASSERT_EQ(pipe(leaky), 0); // without close-on-exec, like a careless part of the host
    FakeCheckers checkers;
    // $$ is the checker shell's own pid. Exiting 1 makes run throw a Rejection whose complaint
    // carries the fd listing.
    auto checker = checkers.make("checker", "ls -l /proc/$$/fd >&2; exit 1");
    std::string listing;
    try {
        Metric::run(checker, "a.jpg", "b.jpg", 10);
    } catch (const Metric::Rejection &rejection) {
        listing = rejection.complaint;
    }
    // Closed only after the run, so the pipe was open in the host for the whole time the child
    // existed.
    close(leaky[0]);
    close(leaky[1]);
    // Standard input must be /dev/null, not the host's own input.
    EXPECT_NE(listing.find("0 -> /dev/null"), std::string::npos) << listing;
    // The shell may park a copy of a stream on a higher number; distinct pipes are what count.
    std::set<std::string> pipes;
    // Matches "pipe:[inode]". The set removes duplicates, so two means exactly the stdout and
    // stderr pipes.
    std::regex pipe(R"(pipe:\[\d+\])");
    for (std::sregex_iterator at(listing.begin(), listing.end(), pipe), end; at != end; ++at)
        pipes.insert(at->str());
    EXPECT_EQ(pipes.size(), 2u) << listing;
}

TEST(MetricRun, ConcurrentRunsKeepTheirOwnResults) {
    FakeCheckers checkers;
    // The score printed is the reference file's name. Thread 2, run 3 passes ".../23" and must get
    // 23 back, so outputs can never cross between concurrent runs. Writing to stderr while exiting
    // 0 does not spoil the score.
    auto checker = checkers.make("checker", "basename \"$1\"; basename \"$2\" >&2");
    constexpr int threads = 4, runs = 6;
    std::vector<std::vector<double>> results(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int r = 0; r < runs; ++r)
                results[t].push_back(Metric::run(checker, checkers / std::to_string(t * 10 + r),
                                                 checkers / "candidate", 10));
        });
    for (auto &worker : workers)
        worker.join();
    for (int t = 0; t < threads; ++t)
        for (int r = 0; r < runs; ++r)
            EXPECT_EQ(results[t].at(r), t * 10 + r);
}

// A real handler that does nothing, so that SA_NOCLDWAIT is tested apart from SIG_IGN.
void countChild(int) {}

// A host may be started with SIGCHLD ignored (an ignored signal survives exec), or set it up so
// that the kernel discards its children's statuses; the checker's status must still be read.
TEST(MetricRun, HostsThatDiscardChildStatusesStillGetTheScore) {
    struct Case {
        const char *name;
        void (*handler)(int);
        int flags;
    };
    FakeCheckers checkers;
    auto checker = checkers.make("checker", "echo 61.5");
    for (const Case &c :
         {Case{"ignored", SIG_IGN, 0}, Case{"no zombies", countChild, SA_NOCLDWAIT}}) {
        // The previous disposition is saved and then restored below. Any std::exception is turned
        // into text first, so a failed run still reaches the restore.
        struct sigaction discarding = {}, previous = {};
        discarding.sa_handler = c.handler;
        discarding.sa_flags = c.flags;
        ASSERT_EQ(sigaction(SIGCHLD, &discarding, &previous), 0);
        std::string outcome;
        try {
            // Compared as text: std::to_string(61.5) gives "61.500000".
            outcome = std::to_string(Metric::run(checker, "a.jpg", "b.jpg", 10));
        } catch (const std::exception &error) {
            outcome = error.what();
        }
        sigaction(SIGCHLD, &previous, nullptr);
        EXPECT_EQ(outcome, std::to_string(61.5)) << c.name;
    }
}

// A checker that never ends: `run` gives up after the time-out, and the process does not
// outlive the call. Its inputs were memory files, so nothing was written to any folder.
struct HangCase {
    const char *name;
    // Shell code run before the rest of the script, such as a trap.
    const char *prelude;
};

void PrintTo(const HangCase &c, std::ostream *out) {
    *out << c.name;
}

class HangingChecker : public testing::TestWithParam<HangCase> {};

TEST_P(HangingChecker, IsStoppedAfterTheTimeOut) {
    FakeCheckers checkers;
    // exec replaces the shell while keeping its pid, so the pid file names the sleeping process
    // itself. With "trap '' TERM" the ignored TERM survives exec, so the stop cannot rely on TERM
    // alone.
    auto checker = checkers.make("checker", std::string(GetParam().prelude) + "echo $$ > " +
                                                checkers.quoted("pid") + "; echo \"$1\" > " +
                                                checkers.quoted("argument") + "; exec sleep 30");
    fixtures::OwnTemporaryFolder temporary;
    // Time-out of 1 second; the sentence states it as the number of seconds.
    EXPECT_EQ(sentenceOf([&] { Metric::score(photo(), photo(), checker, 1); }),
              "The quality check was stopped because it took longer than 1 seconds.");
    auto pid = std::stoi(linesOf(checkers / "pid").at(0));
    // The checker is this process's child, so "gone" means run also reaped it, not just signalled
    // it.
    EXPECT_TRUE(processIsGone(pid));
    // The reference arrived as an inherited descriptor, not as a path in a folder.
    EXPECT_EQ(linesOf(checkers / "argument").at(0), "/proc/self/fd/3");
    EXPECT_TRUE(temporary.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, HangingChecker,
                         testing::Values(HangCase{"EndsOnTerminate", ""},
                                         HangCase{"IgnoresTerminate", "trap '' TERM; "}),
                         [](const auto &info) { return std::string(info.param.name); });

// A fixed time-out stopped the check of every very large photo on a busy machine.
TEST(MetricTimeout, GrowsWithThePictureBeyondTwentyFourMegapixels) {
    // Up to 24 megapixels the limit stays at 120 s, then grows in proportion: 96 M → 120 × 96 / 24
    // = 480 s, and 400 M → 2000 s.
    const std::pair<std::uint64_t, double> cases[] = {
        {0, 120}, {12'000'000, 120}, {24'000'000, 120}, {96'000'000, 480}, {400'000'000, 2000}};
    for (auto [pixels, seconds] : cases)
        EXPECT_DOUBLE_EQ(Metric::checkerTimeout(pixels), seconds) << pixels;
}

TEST(MetricRun, StreamsLeftOpenAfterExitStopUnexpectedly) {
    FakeCheckers checkers;
    // The background sleep keeps standard output open after the checker itself exited.
    auto checker =
        checkers.make("checker", "sleep 30 & echo $! > " + checkers.quoted("pid") + "; echo 50");
    // The checker printed 50 and exited, but its stdout stays open. The run must report an
    // unexpected stop rather than return 50 or wait 30 s for the pipe to close.
    EXPECT_EQ(sentenceOf([&] { Metric::run(checker, "a.jpg", "b.jpg", 10); }),
              Sentences::checkerStoppedUnexpectedly);
    auto holder = std::stoi(linesOf(checkers / "pid").at(0));
    // The stream's holder is killed here so the test leaves no process behind.
    EXPECT_FALSE(processIsGone(holder)); // the run did not wait for the stream's holder
    ::kill(holder, SIGKILL);
}

// The checker logs each call as: reference path, candidate path, the first two bytes of both.
std::string loggingChecker(const FakeCheckers &checkers, const std::string &behaviour) {
    // One line is appended per call. The fields are split on spaces by loggedCalls, and $(head -c
    // 2 ...) of each input forms a four-byte magic.
    return "printf '%s %s %s\\n' \"$1\" \"$2\" \"$(head -c 2 \"$1\")$(head -c 2 \"$2\")\" >> " +
           checkers.quoted("log") + "\n" + behaviour;
}

struct LoggedCall {
    fs::path reference, candidate;
    std::string magic;
};

std::vector<LoggedCall> loggedCalls(const FakeCheckers &checkers) {
    std::vector<LoggedCall> calls;
    for (const auto &line : linesOf(checkers / "log")) {
        std::istringstream fields(line);
        LoggedCall call;
        std::string reference, candidate;
        // Reads the three fields separated by white space: reference path, candidate path and the
        // combined two-byte prefixes.
        fields >> reference >> candidate >> call.magic;
        call.reference = reference;
        call.candidate = candidate;
        calls.push_back(call);
    }
    return calls;
}

// Runs `work` on a thread of its own, on which the system offers no memory files, so that the
// checker's inputs go to scratch folders. Returns why that could not be set up.
std::string withoutMemoryFiles(const std::function<void()> &work) {
    std::string problem;
    // refuse applies only to the new thread, and work runs on that thread. The join happens before
    // returning, so the references the lambda captures stay valid. A non-empty problem means work
    // never ran.
    std::thread([&] {
        problem = fixtures::refuse({.memoryFiles = true});
        if (problem.empty())
            work();
    }).join();
    return problem;
}

class ScoreInputs : public testing::TestWithParam<bool> {};

// The checker reads the two JPEGs, and on a complaint about decoding them, the pixels our own
// engine decoded; from sealed memory files, or else from files in scratch folders that are gone
// afterwards.
TEST_P(ScoreInputs, DecodeComplaintIsRetriedOnceOnPixelFiles) {
    const bool inMemory = GetParam();
    FakeCheckers checkers;
    // The script fails with a decode complaint unless the reference begins with "P6"; the odd
    // casing shows the match ignores case. So the first call, with the JPEGs, fails, and the retry
    // with pixel files prints 88.
    auto checker = checkers.make(
        "checker",
        loggingChecker(checkers, "case \"$(head -c 2 \"$1\")\" in P6) ;; *) echo 'Cannot DeCoDe "
                                 "input' >&2; exit 1;; esac\necho 88"));
    fixtures::OwnTemporaryFolder temporary;
    double score = 0;
    auto scoring = [&] { score = Metric::score(photo(), photo(), checker, 10); };
    if (inMemory)
        scoring();
    else if (auto problem = withoutMemoryFiles(scoring); !problem.empty())
        GTEST_SKIP() << problem;
    EXPECT_EQ(score, 88);

    auto calls = loggedCalls(checkers);
    ASSERT_EQ(calls.size(), 2u);
    // Expected file names for each call when inputs go to scratch folders: first the JPEGs, then
    // the decoded pixels.
    const char *names[2][2] = {{"reference.jpg", "candidate.jpg"},
                               {"reference.ppm", "candidate.ppm"}};
    for (int call = 0; call < 2; call++) {
        const fs::path &reference = calls[call].reference, &candidate = calls[call].candidate;
        if (inMemory) {
            // Both calls, in memory, pass descriptors 3 and 4 rather than paths.
            EXPECT_EQ(reference, "/proc/self/fd/3");
            EXPECT_EQ(candidate, "/proc/self/fd/4");
            continue;
        }
        EXPECT_EQ(reference.filename(), names[call][0]);
        EXPECT_EQ(candidate.filename(), names[call][1]);
        // Both inputs share one scratch folder, placed directly in the test's temporary folder
        // with the flenned-metric- prefix.
        EXPECT_EQ(reference.parent_path(), candidate.parent_path());
        EXPECT_EQ(reference.parent_path().parent_path(), temporary.path());
        EXPECT_TRUE(reference.parent_path().filename().string().starts_with("flenned-metric-"));
    }
    EXPECT_EQ(calls[1].magic, "P6P6"); // binary PNM pixels, decoded by our engine
    EXPECT_TRUE(temporary.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Ways, ScoreInputs, testing::Values(true, false), [](const auto &info) {
    return std::string(info.param ? "InMemoryFiles" : "InScratchFolders");
});

// Without memory files, each trouble of the temporary folder gets a sentence a person can act
// on, and nothing is left in it.
struct TemporaryCase {
    const char *name;
    // `state` picks the setup: a plain folder, a read-only remount, a tiny tmpfs, or the immutable
    // flag.
    const char *folder; // TMPDIR, under the test's own folder
    enum { plain, readOnly, full, locked } state;
    std::string_view sentence;
};

void PrintTo(const TemporaryCase &c, std::ostream *out) {
    *out << c.name;
}

class TemporaryFolderTrouble : public testing::TestWithParam<TemporaryCase> {};

TEST_P(TemporaryFolderTrouble, HasItsSentence) {
    const TemporaryCase &c = GetParam();
    FakeCheckers checkers;
    auto checker = checkers.make("checker", "echo 90");
    fixtures::OwnTemporaryFolder own;
    // "tmp" is a real folder and "file" a regular file, so the TMPDIR values "absent" and "file"
    // point at a missing path and a non-folder.
    fs::create_directory(own.path() / "tmp");
    fixtures::writeFile(own.path() / "file", photo());
    std::optional<fixtures::Mount> mount;
    fixtures::UnlockAtExit unlock{own.path() / "tmp"};
    std::string problem;
    // Each setup that needs privileges returns a problem text instead of failing, and that text
    // turns into a skip below.
    if (c.state == TemporaryCase::readOnly)
        problem = mount.emplace(fixtures::Mount::readOnlyAgain, own.path() / "tmp").problem();
    if (c.state == TemporaryCase::full)
        problem = mount.emplace(fixtures::Mount::tinyTmpfs, own.path() / "tmp").problem();
    if (c.state == TemporaryCase::locked && !fixtures::setImmutable(own.path() / "tmp", true))
        problem = "cannot lock the folder here (needs root and ext4, xfs or btrfs)";
    if (!problem.empty())
        GTEST_SKIP() << problem;
    ::setenv("TMPDIR", (own.path() / c.folder).c_str(), 1);

    // More than the tiny volume holds.
    const Bytes large = fixtures::jpeg({.width = 640, .height = 480, .quality = 98});
    // Guards that the fixture really exceeds the tiny volume, so the Full case does fill it.
    ASSERT_GT(large.size(), 64'000u);
    std::string sentence;
    problem = withoutMemoryFiles(
        [&] { sentence = sentenceOf([&] { Metric::score(large, large, checker, 10); }); });
    if (!problem.empty())
        GTEST_SKIP() << problem;
    EXPECT_EQ(sentence, c.sentence);
    // No partial input files or scratch folders may remain, even when writing failed midway.
    EXPECT_EQ(fixtures::leftovers(own.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Troubles, TemporaryFolderTrouble,
                         testing::Values(TemporaryCase{"Missing", "absent", TemporaryCase::plain,
                                                       Sentences::temporaryFolderMissing},
                                         TemporaryCase{"NotAFolder", "file", TemporaryCase::plain,
                                                       Sentences::temporaryFolderMissing},
                                         TemporaryCase{"ReadOnly", "tmp", TemporaryCase::readOnly,
                                                       Sentences::temporaryFolderReadOnly},
                                         TemporaryCase{"Full", "tmp", TemporaryCase::full,
                                                       Sentences::temporaryFolderFull},
                                         TemporaryCase{"Locked", "tmp", TemporaryCase::locked,
                                                       Sentences::temporaryFolderNotWritable}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MetricScore, RetryHappensOnlyOnceAndOnlyForDecodeComplaints) {
    struct Case {
        const char *complaint;
        std::size_t calls;
    };
    // "could not decode input" is retried once, so 2 calls; "image size mismatch" is not retried.
    // Both end quoting the complaint, and the retry's own complaint never starts a third call.
    for (const auto &c : {Case{"could not decode input", 2}, Case{"image size mismatch", 1}}) {
        FakeCheckers checkers;
        auto checker =
            checkers.make("checker", loggingChecker(checkers, "echo '" + std::string(c.complaint) +
                                                                  "' >&2; exit 1"));
        EXPECT_EQ(sentenceOf([&] { Metric::score(photo(), photo(), checker, 10); }),
                  failedWith(c.complaint));
        EXPECT_EQ(loggedCalls(checkers).size(), c.calls) << c.complaint;
    }
}

TEST(MetricScore, UndecodableInputForTheRetry) {
    FakeCheckers checkers;
    auto checker =
        checkers.make("checker", loggingChecker(checkers, "echo 'cannot decode' >&2; exit 1"));
    // The reference is not a JPEG, so no pixel files can be made. The checker is called once, and
    // the sentence blames decoding instead of quoting it.
    EXPECT_EQ(
        sentenceOf([&] { Metric::score(Bytes::copying("not a JPEG"), photo(), checker, 10); }),
        Sentences::checkerCannotDecode);
    EXPECT_EQ(loggedCalls(checkers).size(), 1u);
}

// Checker lookup: files laid out around a fake program at app/bin/flenn.
enum class Entry { program, plainFile, folder };

struct LookupCase {
    const char *name;
    std::vector<std::pair<std::string, Entry>> entries;
    // Each entry, relative to the root, is created as an executable script, a non-executable file
    // or a folder.
    std::string expected; // relative to the root; empty: none found
};

void PrintTo(const LookupCase &c, std::ostream *out) {
    *out << c.name;
}

class CheckerLookup : public testing::TestWithParam<LookupCase> {};

const std::string checkerName = "flenn-test-checker";

TEST_P(CheckerLookup, TakesTheFirstExecutableFile) {
    const LookupCase &c = GetParam();
    fixtures::TemporaryFolder root;
    fs::create_directories(root / "app/bin");
    // The program path only needs to exist; it is never run.
    fixtures::writeFile(root / "app/bin/flenn", Bytes::copying("program"));
    for (const auto &[relative, entry] : c.entries) {
        fs::path path = root.path() / relative;
        fs::create_directories(path.parent_path());
        if (entry == Entry::folder) {
            fs::create_directory(path);
            continue;
        }
        fixtures::writeFile(path, Bytes::copying("#!/bin/sh\n"));
        // Programs get owner rwx; plain files get read and write only, so they are not executable.
        fs::permissions(path, entry == Entry::program
                                  ? fs::perms::owner_all
                                  : fs::perms::owner_read | fs::perms::owner_write);
    }
    // Reached through a link elsewhere: the folder of the real program counts.
    fs::create_directories(root / "links");
    // helperURL is given the link. The expected results show the link is resolved to app/bin/flenn
    // before searching, and nothing beside the link is found.
    fs::create_symlink(root / "app/bin/flenn", root / "links/flenn");

    auto found = [&] { return Metric::helperURL(checkerName, root / "links/flenn"); };
    if (c.expected.empty())
        EXPECT_EQ(sentenceOf(found), Sentences::checkerMissing);
    else
        EXPECT_EQ(found(), fs::canonical(root.path()) / c.expected);
}

// The three candidate places: beside the real program, its libexec folder, and beside the link.
const std::string beside = "app/bin/" + checkerName, libexec = "app/libexec/flenned/" + checkerName,
                  link = "links/" + checkerName;

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckerLookup,
    testing::Values(
        LookupCase{
            "BesideTheProgramFirst", {{beside, Entry::program}, {libexec, Entry::program}}, beside},
        LookupCase{"LibexecNext", {{libexec, Entry::program}}, libexec},
        LookupCase{"NotBesideTheLink", {{link, Entry::program}}, ""},
        LookupCase{"NonExecutableFileSkipped",
                   {{beside, Entry::plainFile}, {libexec, Entry::program}},
                   libexec},
        LookupCase{"FolderSkipped", {{beside, Entry::folder}, {libexec, Entry::program}}, libexec},
        LookupCase{"NoneFound", {}, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CheckerLookup, WithoutAKnownProgramOnlyTheSystemFoldersAreSearched) {
    // With no program, only system folders are searched. The test checker is absent there, while
    // env is expected at /usr/bin/env on the host.
    EXPECT_EQ(sentenceOf([] { Metric::helperURL(checkerName, std::nullopt); }),
              Sentences::checkerMissing);
    EXPECT_EQ(Metric::helperURL("env", std::nullopt), "/usr/bin/env");
}

TEST(ScratchFolder, IsPrivateNamedByAUUIDAndRemovedAfterwards) {
    fixtures::TemporaryFolder root;
    fs::path parent = root / "missing/parents";
    fs::path seen;
    // The parents are missing: withScratchFolder creates them, makes a flenned-metric- folder
    // named by an uppercase UUID with owner-only permissions, returns the body's value, and
    // removes the folder together with the file written into it.
    double result = Metric::withScratchFolder(parent, [&](const fs::path &folder) {
        seen = folder;
        EXPECT_EQ(folder.parent_path(), parent);
        EXPECT_TRUE(std::regex_match(
            folder.filename().string(),
            std::regex(
                "flenned-metric-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
            << folder;
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
        fixtures::writeFile(folder / "reference.jpg", photo());
        return 7.5;
    });
    EXPECT_EQ(result, 7.5);
    EXPECT_FALSE(fs::exists(seen));
}

TEST(ScratchFolder, IsRemovedWhenTheBodyThrows) {
    fixtures::TemporaryFolder root;
    fs::path seen;
    // The folder and its file are removed even when the body throws, and the exception still
    // reaches the caller as a CodecError.
    EXPECT_THROW(Metric::withScratchFolder(root.path(),
                                           [&](const fs::path &folder) -> double {
                                               seen = folder;
                                               fixtures::writeFile(folder / "a", photo());
                                               throw CodecError("body failed");
                                           }),
                 CodecError);
    EXPECT_FALSE(seen.empty());
    EXPECT_FALSE(fs::exists(seen));
}

TEST(ScratchFolder, FailureToCreateItIsTheSystemsError) {
    fixtures::TemporaryFolder root;
    fixtures::writeFile(root / "file", photo());
    // The parent is a regular file, so creating the folder fails. The error surfaces as
    // std::system_error, not as a CodecError sentence.
    EXPECT_THROW(Metric::withScratchFolder(root / "file", [](const fs::path &) { return 0.0; }),
                 std::system_error);
}

// The real checker, built beside the tests, through the public entry point.
TEST(MetricWithBuiltChecker, IdenticalPhotosScore100AndACoarserCopyLess) {
    // ctest sets FLENN_BIN to the build folder holding the real checker.
    const char *bin = std::getenv("FLENN_BIN");
    ASSERT_NE(bin, nullptr) << "FLENN_BIN is not set; run the tests through ctest";
    fs::path checker = fs::path(bin) / "ssimulacra2";
    ASSERT_TRUE(fs::is_regular_file(checker))
        << checker << " is missing: the ssimulacra2 program has not been built";
    // Without a program path, lookup must still find the built checker. equivalent compares the
    // file itself, not how the path is spelled.
    EXPECT_TRUE(fs::equivalent(Metric::helperURL("ssimulacra2"), checker));

    fixtures::JPEGOptions options;
    options.width = 256;
    options.height = 192;
    options.quality = 95;
    auto reference = fixtures::jpeg(options);
    options.quality = 20;
    // Same 256 × 192 picture at quality 20, so only the coarseness differs from the reference.
    auto coarser = fixtures::jpeg(options);
    // These calls use the default time-out overload.
    EXPECT_EQ(Metric::score(reference, reference), 100.0);
    EXPECT_LT(Metric::score(reference, coarser), 100.0);
}

} // namespace
} // namespace flenn
