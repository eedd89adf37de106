#include "FlennCore/Compression/Publishing.h"

#include <cerrno>
#include <optional>

#include "FlennCore/CodecError.h"
#include "FlennCore/Platform/Descriptor.h"
#include "FlennCore/Platform/Files.h"
#include "FlennCore/Platform/OwnFiles.h"
#include "FlennCore/Platform/System.h"
#include "FlennCore/Sentences.h"

namespace flenn::Compressor {

namespace {

std::filesystem::path temporaryName(const std::filesystem::path &folder) {
    return folder / (".flenned-" + System::newUUID() + ".tmp");
}

// The new bytes before they get their final name: a file without a name where the file system
// has them, so that nothing is left behind whatever ends the process, else a temporary file.
// A failure throws the plain sentence for it and leaves no file behind.
class Staged {
  public:
    Staged(const Bytes &data, const std::filesystem::path &folder, std::string_view fallback,
           bool inPlace) {
        // Beside a photo the file stays private until the photo's own permissions are copied
        // over: the photo may be readable by its owner alone.
        const mode_t permissions = inPlace ? 0600 : 0666;
        try {
            unnamed_ = Files::writeUnnamedFile(folder, data, permissions);
            if (!unnamed_) {
                auto path = temporaryName(folder);
                Descriptor file;
                named_.emplace(path, [&] { file = Files::createNewFile(path, permissions); });
                Files::writeAndClose(std::move(file), data);
            }
        } catch (const std::exception &error) {
            throw CodecError(plainMessage(error, fallback, inPlace));
        }
    }

    // Where the staged file can be reached to set its attributes.
    std::filesystem::path path() const {
        return unnamed_ ? Files::descriptorPath(unnamed_->get()) : named_->path();
    }

    // Gives the file the name `destination`, which must not exist yet.
    std::error_code publishAs(const std::filesystem::path &destination) {
        if (unnamed_)
            return Files::link(*unnamed_, destination);
        return Files::renameWithoutReplacing(named_->path(), destination);
    }

    // Replaces `photo` with the file in one rename. An unnamed file first gets a temporary name
    // beside it, which the rename takes away again.
    std::error_code replace(const std::filesystem::path &photo) {
        if (unnamed_) {
            auto path = temporaryName(photo.parent_path());
            try {
                named_.emplace(path, [&] {
                    if (auto error = Files::link(*unnamed_, path))
                        throw std::system_error(error);
                });
            } catch (const std::system_error &error) {
                return error.code();
            }
            unnamed_.reset();
        }
        std::error_code renamed;
        std::filesystem::rename(named_->path(), photo, renamed);
        return renamed;
    }

  private:
    std::optional<Descriptor> unnamed_;
    // Removed when the call that wrote it ends, however it ends; after a successful rename
    // there is nothing left to remove.
    std::optional<OwnFiles::Claim> named_;
};

} // namespace

Fingerprint fingerprint(const std::filesystem::path &file) {
    try {
        auto status = Files::status(file);
        return {.size = status.size,
                .inode = status.inode,
                .modificationSeconds = status.modified.seconds,
                .modificationNanoseconds = status.modified.nanoseconds,
                .changeSeconds = status.changed.seconds,
                .changeNanoseconds = status.changed.nanoseconds,
                .locked = status.immutable};
    } catch (const std::system_error &error) {
        throw CodecError(error.code().message());
    }
}

std::string plainMessage(std::error_code error, std::string_view fallback, bool inPlace) {
    if (error.category() != std::generic_category() && error.category() != std::system_category())
        return std::string(fallback);
    switch (error.value()) {
    case EACCES:
    case EPERM:
        return std::string(inPlace ? Sentences::inPlaceNoPermission
                                   : Sentences::exportNoPermission);
    case EROFS:
        return std::string(inPlace ? Sentences::inPlaceReadOnly : Sentences::exportReadOnly);
    case ENOSPC:
    case EDQUOT:
        return std::string(inPlace ? Sentences::inPlaceDiskFull : Sentences::exportDiskFull);
    default:
        return std::string(fallback);
    }
}

std::string plainMessage(const std::exception &error, std::string_view fallback, bool inPlace) {
    if (const auto *systemError = dynamic_cast<const std::system_error *>(&error))
        return plainMessage(systemError->code(), fallback, inPlace);
    return std::string(fallback);
}

void publish(const Bytes &data, const std::filesystem::path &destination,
             const std::optional<Files::Time> &modified) {
    auto folder = destination.parent_path();
    std::error_code created;
    std::filesystem::create_directories(folder, created);
    if (created)
        throw CodecError(plainMessage(created, Sentences::cannotCreateExportFolder, false));
    Staged staged(data, folder, Sentences::cannotWriteExportFolder, false);
    if (modified)
        Files::setModified(staged.path(), *modified);
    if (auto error = staged.publishAs(destination)) {
        if (error == std::errc::file_exists)
            throw CodecError(std::string(Sentences::destinationExists));
        throw CodecError(error.message());
    }
}

void replaceInPlace(const Bytes &data, const std::filesystem::path &photo,
                    const Fingerprint &before, bool keepDate) {
    // In an append-only folder, or over an append-only photo, a new file could be made but the
    // rename could never replace the photo, nor could the new file be removed again.
    const auto folder = photo.parent_path();
    if (Files::isAppendOnly(folder) || Files::isAppendOnly(photo))
        throw CodecError(plainMessage(std::make_error_code(std::errc::operation_not_permitted),
                                      Sentences::cannotWriteNextToPhoto, true));
    Staged staged(data, folder, Sentences::cannotWriteNextToPhoto, true);
    Files::copyMetadata(photo, staged.path());
    if (keepDate)
        Files::setModified(staged.path(),
                           {before.modificationSeconds, before.modificationNanoseconds});
    auto now = fingerprint(photo);
    if (!now.matches(before) || now.locked)
        throw CodecError(std::string(Sentences::photoChanged));
    if (auto error = staged.replace(photo))
        throw CodecError(error.message());
}

} // namespace flenn::Compressor
