// The site's read connections to the archive, owned by one pool: a request takes one, asks
// it and gives it back, so that the site holds at most one per serving thread however many
// routes it has (on PostgreSQL each is a server process and counts against the server's
// max_connections). The upload queue keeps its own three (site_uploads.h).

#ifndef KETTLEWICK_PROGRAMS_STATS_ARCHIVE_POOL_H_
#define KETTLEWICK_PROGRAMS_STATS_ARCHIVE_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "site_uploads.h"
#include "store/archive.h"

namespace kwstats {

class ArchivePool {
  public:
    // At most `capacity` connections, each opened for reading when a request finds none idle
    // and kept for the next; `options` names the archive and its lock timeout.
    ArchivePool(const ServeOptions& options, size_t capacity)
        : options_(options), capacity_(capacity) {}

    // Runs `answer` on a connection of the pool, waiting while all are taken. No read
    // transaction is held between requests. Throws Refusal 503 when the archive cannot
    // answer (the store's message goes to the log) or changed its schema; a connection
    // that failed is dropped, so that the next request connects afresh.
    template <typename Answer>
    auto With(const Answer& answer) -> decltype(answer(std::declval<kwstore::Archive&>())) {
        Lease lease(*this);
        try {
            return answer(lease.Ready());
        } catch (const kwstore::StoreError& error) {
            lease.Drop();
            throw ServerFailure(error);
        }
    }

  private:
    // A connection taken from the pool until the lease ends; none yet when the pool had
    // none idle.
    class Lease {
      public:
        explicit Lease(ArchivePool& pool) : pool_(pool), archive_(pool.Take()) {}
        ~Lease() { pool_.Give(std::move(archive_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        // The connection, opened when new and checked for the schema. Throws StoreError,
        // and Refusal 503 for a schema another process changed.
        kwstore::Archive& Ready();
        void Drop() { archive_.reset(); }

      private:
        ArchivePool& pool_;
        std::unique_ptr<kwstore::Archive> archive_;
    };

    std::unique_ptr<kwstore::Archive> Take();
    void Give(std::unique_ptr<kwstore::Archive> archive);

    const ServeOptions& options_;
    const size_t capacity_;
    std::mutex mutex_;
    std::condition_variable given_;
    std::vector<std::unique_ptr<kwstore::Archive>> idle_;
    size_t taken_ = 0;
};

}  // namespace kwstats

#endif  // KETTLEWICK_PROGRAMS_STATS_ARCHIVE_POOL_H_
