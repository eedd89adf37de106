/*
 * Declares the fixed sentences the core shows a user as compile-time string views, grouped by the
 * stage that reports them. Next to them are functions for the few sentences that embed a name, a
 * package, a count or a number of seconds. The constants need no allocation and last for the whole
 * run, so callers may keep the views. The functions return owned strings.
 */
#pragma once

#include <string>
#include <string_view>

// Every sentence the core shows a user, in one place so the wording can be reviewed in one read.
namespace flenn::Sentences {

// Opening and writing a photo.
inline constexpr std::string_view unreadableJPEG =
    "This file is not a readable JPEG. Export it again from your editor or camera.";
// Both say the photo was left as it was, so a failed recompression or measurement never touches
// the original.
inline constexpr std::string_view notRecompressed =
    "This photo could not be recompressed, so it was left as it was.";
inline constexpr std::string_view notMeasured =
    "Flenned could not read this photo, so it was left as it was.";

// Notes of copied or rewritten photos.
inline constexpr std::string_view otherColorFormat =
    "Left unchanged. This JPEG uses CMYK or another color format Flenned does not rewrite.";
// Each note that begins "Left unchanged." gives the reason a JPEG was passed through rather than
// rewritten.
inline constexpr std::string_view unreadableMultiPictureIndex =
    "Left unchanged. Flenned could not read this file's multi-picture index.";
inline constexpr std::string_view extraDataAfterPicture =
    "Left unchanged. This file carries extra data after the picture.";
inline constexpr std::string_view alreadyOptimized =
    "Already optimized, so its pixels were left alone.";
// Two outcomes for a content credential: replaced by an AI-edited label, or removed because it no
// longer matched.
inline constexpr std::string_view credentialRelabelled =
    "Replaced its content credential with an AI-edited label.";
inline constexpr std::string_view credentialRemoved =
    "Removed its content credential, which no longer matched.";

// Rebuilding a multi-picture file around its rewritten primary picture.
inline constexpr std::string_view multiPictureIndexNotUpdated =
    "The multi-picture index could not be updated";
// Unlike the full sentences around them, these two fragments end without a period.
inline constexpr std::string_view multiPictureIndexInconsistent =
    "The multi-picture index is inconsistent";

// Publishing and in-place safety.
inline constexpr std::string_view destinationExists =
    "A file with this name is already in the export folder, so nothing was replaced.";
// Publishing problems come in pairs. The export form asks for another folder, more space or
// another disk. The in-place form says only that the photo was left as it was.
inline constexpr std::string_view photoLocked =
    "This photo is marked immutable, so it was left as it was.";
inline constexpr std::string_view photoChanged =
    "The photo changed while Flenned was working, so it was left as it was.";
inline constexpr std::string_view cannotCreateExportFolder =
    "Flenned could not create the export folder. Choose another one.";
inline constexpr std::string_view cannotWriteExportFolder =
    "Flenned could not write to the export folder. Choose another one.";
inline constexpr std::string_view cannotWriteNextToPhoto =
    "Flenned could not write next to the photo, so it was left as it was.";
inline constexpr std::string_view exportNoPermission =
    "Flenned can\u2019t write to that folder. Choose another export folder.";
inline constexpr std::string_view inPlaceNoPermission =
    "Flenned can\u2019t write to this photo\u2019s folder, so it was left as it was.";
inline constexpr std::string_view exportReadOnly =
    "That disk is read-only. Choose an export folder on another disk.";
inline constexpr std::string_view inPlaceReadOnly =
    "That disk is read-only, so this photo was left as it was.";
inline constexpr std::string_view exportDiskFull =
    "The disk is full. Free some space, then start a new batch for the rest.";
inline constexpr std::string_view inPlaceDiskFull =
    "The disk is full, so this photo was left as it was.";

// The quality checker.
inline constexpr std::string_view checkerMissing =
    "The quality checker is missing from Flenned. Reinstall the app.";
inline constexpr std::string_view checkerCouldNotStart = "The quality check could not start.";
inline constexpr std::string_view checkerStoppedUnexpectedly =
    "The quality check stopped unexpectedly.";
inline constexpr std::string_view checkerFailed = "The quality check failed.";
// Ends in a colon and a space so a detail can follow directly. checkerFailed is the form with no
// detail.
inline constexpr std::string_view checkerFailedPrefix = "The quality check failed: ";
inline constexpr std::string_view checkerUnreadableScore =
    "The quality check returned an unreadable score.";
inline constexpr std::string_view checkerCannotDecode =
    "Could not decode the image for a quality check";
inline constexpr std::string_view checkerOutOfMemory =
    "There was not enough memory for a quality check, so this photo was left as it was.";
// Takes the seconds as text already formatted by the caller and inserts it unchanged.
std::string checkerTimedOut(std::string_view seconds);

// The temporary folder, where the quality check works when the system offers no memory files.
inline constexpr std::string_view temporaryFolderFull =
    "The temporary folder is full, so the quality check could not run. Free some space, then "
    "try again.";
inline constexpr std::string_view temporaryFolderReadOnly =
    "The temporary folder is on a read-only disk, so the quality check could not run.";
inline constexpr std::string_view temporaryFolderNotWritable =
    "Flenned can\u2019t write to the temporary folder, so the quality check could not run.";
// TMPDIR is the environment variable that picks the temporary folder on POSIX systems.
inline constexpr std::string_view temporaryFolderMissing =
    "The temporary folder is missing or is not a folder, so the quality check could not run. "
    "Check the TMPDIR setting.";

// Planning a batch.
std::string noLongerAvailable(std::string_view name);
// Each sentence names the refused item. refusalSummary folds several refusals into the first one
// plus a count.
std::string insidePackage(std::string_view name, std::string_view package);
std::string libraryOrApp(std::string_view name);
std::string notAFileOrFolder(std::string_view name);
std::string exportFolderInside(std::string_view name);
std::string refusalSummary(std::string_view first, std::size_t count);

} // namespace flenn::Sentences
