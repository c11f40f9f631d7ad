/*
 * Lends out read connections, opening one only when a lease without a connection is first used,
 * outside the lock, so a slow connect does not hold up other requests.
 */
#include "archive_pool.h"

#include <string>

namespace kwstats {

kwstore::Archive& ArchivePool::Lease::Ready() {
    if (!archive_) {
        kwstore::OpenOptions open;
        open.mode = kwstore::OpenMode::ReadOnly;
        open.lockTimeoutMs = pool_.options_.lockTimeoutSeconds * 1000;
        archive_ =
            std::make_unique<kwstore::Archive>(kwstore::Archive::Open(pool_.options_.db, open));
    }
    // Another process may have brought the archive to a newer schema meanwhile.
    const int version = archive_->StoredSchemaVersion();
    if (version != archive_->SchemaVersionKnown())
        throw Refusal{503, "the archive's schema changed (version " + std::to_string(version) +
                               "); restart the site"};
    return *archive_;
}

std::unique_ptr<kwstore::Archive> ArchivePool::Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    // taken_ counts leases, including those that have no connection yet, so the capacity also
    // covers connections still being opened.
    given_.wait(lock, [this] { return taken_ < capacity_; });
    ++taken_;
    if (idle_.empty()) return nullptr;
    std::unique_ptr<kwstore::Archive> archive = std::move(idle_.back());
    idle_.pop_back();
    return archive;
}

void ArchivePool::Give(std::unique_ptr<kwstore::Archive> archive) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The place is freed even when the connection was dropped; otherwise each failure would
        // shrink the pool for good.
        --taken_;
        if (archive) idle_.push_back(std::move(archive));
    }
    given_.notify_one();
}

}  // namespace kwstats
