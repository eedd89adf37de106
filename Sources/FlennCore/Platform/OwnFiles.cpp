#include "FlennCore/Platform/OwnFiles.h"

#include <mutex>
#include <set>
#include <system_error>

#include <unistd.h>

namespace flenn::OwnFiles {

namespace {

namespace fs = std::filesystem;

struct List {
    std::mutex lock;
    std::set<const Claim *> claims;
};

List &list() {
    static List *whole = new List; // never destroyed: a thread may still end its claim at exit
    return *whole;
}

void removeWhole(const fs::path &path) {
    std::error_code ignored; // already gone, or a file that was published under that name
    fs::remove_all(path, ignored);
}

} // namespace

Claim::Claim(fs::path path, const std::function<void()> &make) : path_(std::move(path)) {
    std::lock_guard guard(list().lock);
    make();
    list().claims.insert(this);
}

Claim::~Claim() {
    removeWhole(path_);
    std::lock_guard guard(list().lock);
    list().claims.erase(this);
}

void atomically(const std::function<void()> &step) {
    std::lock_guard guard(list().lock);
    step();
}

void removeAllAndExit(int status) {
    list().lock.lock(); // kept until the end: nothing is made any more
    for (const Claim *claim : list().claims) {
        // A worker may still be writing a file into a scratch folder, which then cannot be
        // removed at the first try; it gets no lock for another folder, so this ends.
        for (int attempt = 0; attempt < 100; attempt++) {
            removeWhole(claim->path());
            std::error_code error;
            if (!fs::exists(fs::symlink_status(claim->path(), error)))
                break;
        }
    }
    _exit(status);
}

} // namespace flenn::OwnFiles
