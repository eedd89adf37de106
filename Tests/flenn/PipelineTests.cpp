/*
 * Builds shell command lines around the built program and checks their exit status, captured
 * streams and the files left in a per-test folder. quoted turns a path into one shell word. shell
 * swaps each FLENN token for the quoted program path and hands the whole line to /bin/sh, so
 * redirections and pipes work as typed. firstLine isolates the per-photo line that most checks
 * read from standard error. PipelineRefusals reuses the Pipeline fixture and fills its PHOTO and
 * FOLDER placeholders before running each command.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "Fixtures.h"
#include "RunFlenn.h"

// flenn in pipelines: the result on standard output, a photo from standard input, lists of
// photos from a file or a pipe, and JSON records. The commands run through the shell for their
// redirections.
namespace flenn {
namespace {

using nlohmann::json;

// Single quotes stop /bin/sh from splitting or expanding anything inside; an embedded quote cannot
// appear within them, so each one becomes '\'' (close, escaped quote, reopen): it's turns into
// 'it'\''s'.
std::string quoted(const std::filesystem::path &path) {
    std::string text = "'";
    for (char c : path.string())
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// Runs a shell command in which FLENN stands for the built program.
cli::Run shell(std::string command) {
    const char *bin = std::getenv("FLENN_BIN");
    const std::string flenn = quoted(std::filesystem::path(bin ? bin : "build/bin") / "flenn");
    // Each pass searches again from the start of the edited command, so a command that names FLENN
    // more than once has every occurrence replaced.
    for (std::size_t at; (at = command.find("FLENN")) != std::string::npos;)
        command.replace(at, 5, flenn);
    // The recorded status is the shell's, and for a pipeline sh reports the status of its last
    // command, so a run ending in | wc -c shows wc's status, not flenn's.
    ChildProcess child("/bin/sh", {"-c", command}, {1 << 24, false}, {1 << 24, false});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    child.waitUntil(deadline);
    cli::Run run;
    // When exitStatus gives no value, -1 is recorded, a status that no test expects, so such a run
    // fails its status check.
    run.status = child.exitStatus().value_or(-1);
    run.out = child.output(deadline).value_or("");
    run.err = child.error(deadline).value_or("");
    return run;
}

// With no line break, find returns npos, and npos as a length takes the rest, so a one-line text
// is returned whole.
std::string firstLine(const std::string &text) {
    return text.substr(0, text.find('\n'));
}

class Pipeline : public ::testing::Test {
  protected:
    // Runs before each test, so every test starts from a fresh 320x240 photo at quality 92 whose
    // name has a space, which puts quoting to work in every command, plus a plain.jpg made with
    // default options for the terminal cases.
    void SetUp() override {
        fixtures::writeFile(photo(), fixtures::jpeg({.width = 320, .height = 240, .quality = 92}));
        fixtures::writeFile(folder / "plain.jpg", fixtures::jpeg());
    }
    std::filesystem::path photo() const { return folder / "photo one.jpg"; }
    fixtures::TemporaryFolder folder;
};

// The bytes on standard output are exactly what an export writes, whether the photo is named or
// read from standard input; the line names the photo and goes to standard error.
TEST_F(Pipeline, StandardOutputCarriesWhatAnExportWrites) {
    // This -o export is the reference: both --stdout runs below must reproduce its bytes exactly.
    ASSERT_EQ(shell("FLENN --preset lossless -o " + quoted(folder / "out") + " " + quoted(photo()))
                  .status,
              0);
    const Bytes exported = fixtures::readFile(folder / "out" / photo().filename());
    // Requiring a smaller file shows that the lossless preset really rewrote the photo, so the
    // equality checks that follow compare a rewrite, not two copies of the source.
    ASSERT_LT(exported.size(), fixtures::readFile(photo()).size()) << "repacked, not copied";

    cli::Run named = shell("FLENN --preset lossless --stdout " + quoted(photo()) + " > " +
                           quoted(folder / "named.jpg"));
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_TRUE(fixtures::readFile(folder / "named.jpg") == exported);
    // rfind with position 0 only matches at the very start, so the line must begin with the
    // photo's path followed by the three-space column separator.
    EXPECT_EQ(firstLine(named.err).rfind(photo().string() + "   ", 0), 0u) << named.err;
    EXPECT_NE(firstLine(named.err).find("Repacked"), std::string::npos) << named.err;

    // Standard input and standard output are both pipes here, which cannot be seeked. The
    // --preset=lossless spelling also checks the joined form of the option.
    cli::Run piped =
        shell("cat " + quoted(photo()) + " | FLENN --preset=lossless --stdout - | cat > " +
              quoted(folder / "piped.jpg"));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(fixtures::readFile(folder / "piped.jpg") == exported);
    // A photo read from standard input is named - in its line.
    EXPECT_EQ(firstLine(piped.err).rfind("-   ", 0), 0u) << piped.err;
}

TEST_F(Pipeline, ACopiedPhotoGoesOutAsItCame) {
    // CMYK is never rewritten: the photo is copied with a note.
    const Bytes cmyk = fixtures::jpeg({.color = fixtures::Color::cmyk});
    fixtures::writeFile(folder / "cmyk.jpg", cmyk);
    cli::Run run = shell("FLENN --preset balanced --stdout - < " + quoted(folder / "cmyk.jpg") +
                         " > " + quoted(folder / "out.jpg"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fixtures::readFile(folder / "out.jpg") == cmyk);
    // The outcome word is followed by the three-space separator and then the note in parentheses.
    EXPECT_NE(run.err.find("Copied   (Left unchanged."), std::string::npos) << run.err;
}

TEST_F(Pipeline, ADamagedPhotoWritesNothingAndFails) {
    const Bytes photo = fixtures::readFile(this->photo());
    // Half of a valid photo keeps its start but loses the rest, which flenn must report as
    // damaged.
    fixtures::writeFile(folder / "broken.jpg", photo.prefix(photo.size() / 2));
    // wc -c counts the bytes flenn wrote to standard output, and the expected count is zero. The
    // shell's status is wc's here, so flenn's own status of 1 is checked by the separate run
    // further down.
    cli::Run run = shell("FLENN --stdout " + quoted(folder / "broken.jpg") + " | wc -c");
    EXPECT_EQ(run.out, "0\n");
    EXPECT_EQ(firstLine(run.err),
              (folder / "broken.jpg").string() +
                  ": This JPEG is damaged. Export it again from your editor or camera.");
    EXPECT_EQ(shell("FLENN --stdout " + quoted(folder / "broken.jpg") + " > /dev/null").status, 1);
}

struct RefusalCase {
    const char *name;
    std::string command; // PHOTO: the test's photo (quoted); FOLDER: the test's folder (plain)
    std::string sentence;
};

void PrintTo(const RefusalCase &c, std::ostream *out) {
    *out << c.name;
}

class PipelineRefusals : public Pipeline, public ::testing::WithParamInterface<RefusalCase> {};

// Refused before anything is read: the sentence, the usage, status 2, and the photo untouched.
TEST_P(PipelineRefusals, SayWhyWithStatus2) {
    // Replacing from the start on each pass covers commands that name PHOTO twice. PHOTO gets
    // quotes because its name holds a space.
    std::string command = GetParam().command;
    for (std::size_t at; (at = command.find("PHOTO")) != std::string::npos;)
        command.replace(at, 5, quoted(photo()));
    for (std::size_t at; (at = command.find("FOLDER")) != std::string::npos;)
        command.replace(at, 6, folder.path().string());
    // The bytes are read before the run, so the final check can show that a refused command,
    // --in-place included, left the photo as it was.
    const Bytes before = fixtures::readFile(photo());
    cli::Run run = shell(command);
    EXPECT_EQ(run.status, 2) << run.err;
    // Only the first line holds the sentence; the usage text is matched anywhere in standard
    // error.
    EXPECT_EQ(firstLine(run.err), GetParam().sentence);
    EXPECT_NE(run.err.find("Usage: flenn"), std::string::npos);
    EXPECT_TRUE(fixtures::readFile(photo()) == before);
}

// Shared by every case that misuses --stdout, whatever the mistake, so each one gets the same
// sentence.
const std::string onePhoto = "--stdout writes one photo: name exactly one photo, or - for "
                             "standard input, and neither -o nor --in-place nor --files-from.";

// The lambda names each instance after its case, and gtest accepts only letters, digits and
// underscores in such names.
INSTANTIATE_TEST_SUITE_P(
    Options, PipelineRefusals,
    testing::Values(
        RefusalCase{"StdoutWithTwoPhotos", "FLENN --stdout PHOTO PHOTO > /dev/null", onePhoto},
        RefusalCase{"StdoutWithAPhotoAndStandardInput",
                    "FLENN --stdout PHOTO - < PHOTO > /dev/null", onePhoto},
        RefusalCase{"StdoutWithoutAPhoto", "FLENN --stdout > /dev/null", onePhoto},
        RefusalCase{"StdoutWithAnExportFolder", "FLENN --stdout -o /tmp PHOTO > /dev/null",
                    onePhoto},
        RefusalCase{"StdoutInPlace", "FLENN --stdout --in-place PHOTO > /dev/null", onePhoto},
        RefusalCase{"StdoutWithAList", "echo PHOTO | FLENN --stdout --files-from - > /dev/null",
                    onePhoto},
        // script(1) gives the command a terminal for its standard streams, and passes on its
        // exit status; what the terminal showed is replayed on standard error.
        RefusalCase{"StdoutOnATerminal",
                    "script -qec \"FLENN --stdout FOLDER/plain.jpg\" /dev/null > FOLDER/t; s=$?; "
                    "tr -d '\\r' < FOLDER/t >&2; exit $s",
                    "Standard output is a terminal, which cannot show a photo: send it into a "
                    "file or a pipe."},
        RefusalCase{"StandardInputFromATerminal",
                    "script -qec \"FLENN --stdout - > /dev/null\" /dev/null > FOLDER/t; s=$?; "
                    "tr -d '\\r' < FOLDER/t >&2; exit $s",
                    "Standard input is a terminal, which cannot hold a photo: send one into it "
                    "from a file or a pipe."},
        RefusalCase{"StandardInputWithoutStdout", "FLENN -o /tmp - < PHOTO",
                    "A photo read from standard input (-) can only go to standard output: add "
                    "--stdout."},
        RefusalCase{"StandardInputForPhotoAndList",
                    "FLENN --stdout --files-from - - < PHOTO > /dev/null",
                    "Standard input can hold the photo or the list of --files-from, not both."},
        RefusalCase{"NullWithoutAList", "FLENN --null -o /tmp PHOTO",
                    "--null says how the list of --files-from is separated: give that option "
                    "too."}),
    [](const auto &info) { return std::string(info.param.name); });

// Lists name photos and folders exactly as written: spaces, relative names, empty lines and a
// missing last separator; with --null even a line break inside a name.
TEST_F(Pipeline, ListsNamePhotosOnePerLineOrPerNul) {
    std::filesystem::create_directory(folder / "in");
    const Bytes small = fixtures::jpeg({.width = 64, .height = 64});
    fixtures::writeFile(folder / "in/a.jpg", small);
    fixtures::writeFile(folder / "in/line\nbreak.jpg", small);
    // The list begins with an empty line, has an empty line in the middle and lacks a final line
    // break. Its names are relative and resolve from the cd below.
    fixtures::writeFile(folder / "list.txt", Bytes::copying("\nphoto one.jpg\n\nin/a.jpg"));
    // Starting from std::string makes each + build a string and append each '\0' as a character;
    // in a plain literal the NUL would end the text.
    fixtures::writeFile(folder / "list.nul", Bytes::copying(std::string("photo one.jpg") + '\0' +
                                                            "in/line\nbreak.jpg" + '\0'));

    // The cd makes the list's relative names, and the relative -o folder, resolve inside the test
    // folder.
    cli::Run lines = shell("cd " + quoted(folder.path()) +
                           " && FLENN --preset lossless --files-from list.txt -o out");
    EXPECT_EQ(lines.status, 0) << lines.err;
    EXPECT_TRUE(std::filesystem::exists(folder / "out/photo one.jpg"));
    EXPECT_TRUE(std::filesystem::exists(folder / "out/a.jpg"));

    cli::Run nul = shell("cd " + quoted(folder.path()) +
                         " && FLENN --preset lossless --files-from - --null -o out0 < list.nul");
    EXPECT_EQ(nul.status, 0) << nul.err;
    EXPECT_TRUE(std::filesystem::exists(folder / "out0/photo one.jpg"));
    // Only a NUL-separated list can carry this name, since a line-separated list would split it
    // into two names.
    EXPECT_TRUE(std::filesystem::exists(folder / "out0/line\nbreak.jpg"));

    // Names on the command line and in the list add up; find -print0 feeds a list directly.
    cli::Run found = shell("find " + quoted(folder / "in") +
                           " -name '*.jpg' -print0 | FLENN --preset lossless --null --files-from - "
                           "--in-place " +
                           quoted(photo()));
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_NE(found.err.find("3 photos: "), std::string::npos) << found.err;
}

TEST_F(Pipeline, AnUnreadableListFailsWithASentence) {
    cli::Run run = shell("FLENN --files-from " + quoted(folder / "missing.txt") + " -o " +
                         quoted(folder / "out"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(firstLine(run.err), "The list " + (folder / "missing.txt").string() +
                                      " could not be read: No such file or directory.");
    // The export folder must not exist afterwards, so the list has to fail before any output is
    // created.
    EXPECT_FALSE(std::filesystem::exists(folder / "out"));
}

// One record per photo, failures included, for log collectors; the summary stays on standard
// error. With --stdout the record goes to standard error, as the line would.
TEST_F(Pipeline, JSONRecordsDescribeEveryPhoto) {
    const Bytes photo = fixtures::readFile(this->photo());
    // A half-length copy gives a failure record alongside the successful one.
    fixtures::writeFile(folder / "broken.jpg", photo.prefix(photo.size() / 2));
    cli::Run run = shell("FLENN --json --preset lossless -o " + quoted(folder / "out") + " " +
                         quoted(this->photo()) + " " + quoted(folder / "broken.jpg"));
    // Status 1 because one of the two photos failed, even though the other was repacked.
    EXPECT_EQ(run.status, 1);
    std::map<std::string, json> records;
    std::istringstream lines(run.out);
    // Each line of standard output is parsed as one JSON document. Records are keyed by source, so
    // their order does not matter.
    for (std::string line; std::getline(lines, line);) {
        json record = json::parse(line);
        records[record.at("source").get<std::string>()] = record;
    }
    ASSERT_EQ(records.size(), 2u) << run.out;
    const json &done = records.at(this->photo().string());
    EXPECT_EQ(done.at("destination"), (folder / "out" / "photo one.jpg").string());
    EXPECT_EQ(done.at("before"), photo.size());
    EXPECT_EQ(done.at("after"), std::filesystem::file_size(folder / "out" / "photo one.jpg"));
    // A lossless repack reports the top score of 100.
    EXPECT_EQ(done.at("score"), 100.0);
    EXPECT_EQ(done.at("outcome"), "Repacked");
    EXPECT_TRUE(done.at("note").is_null());
    EXPECT_GE(done.at("seconds").get<double>(), 0.0);
    const json &failed = records.at((folder / "broken.jpg").string());
    EXPECT_EQ(failed.at("outcome"), "Failed");
    EXPECT_EQ(failed.at("error"),
              "This JPEG is damaged. Export it again from your editor or camera.");
    // The failure record has no before field at all, rather than a null one.
    EXPECT_FALSE(failed.contains("before"));
    EXPECT_EQ(run.err.find("This JPEG is damaged"), std::string::npos) << "no text line as well";
    // Standard error must start with the summary, which counts both photos.
    EXPECT_EQ(run.err.rfind("2 photos: ", 0), 0u) << run.err;

    cli::Run single = shell("FLENN --json --preset lossless --stdout - < " + quoted(this->photo()) +
                            " > /dev/null");
    EXPECT_EQ(single.status, 0) << single.err;
    // With --stdout the record is the first line of standard error, and source and destination are
    // both -, since the photo came in and went out through standard streams.
    json record = json::parse(firstLine(single.err));
    EXPECT_EQ(record.at("source"), "-");
    EXPECT_EQ(record.at("destination"), "-");
    EXPECT_EQ(record.at("outcome"), "Repacked");
}

} // namespace
} // namespace flenn
