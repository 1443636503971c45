/*
 * Times each command of a submit, either by waiting for the GPU with glFinish and reading the
 * steady clock, or with GL_TIME_ELAPSED queries, and logs per-key means. The constructor picks the
 * mode once; begin and end bracket one command and must alternate, since only one GL_TIME_ELAPSED
 * query can be active at a time. Query mode records each query in pending_ and reads results
 * later, in after_submit, so the frame is not stalled. Every two seconds after_submit waits for
 * the remaining queries, reports, and resets the totals. Query names are recycled through
 * free_queries_ and deleted in the destructor.
 */
#include "gpu/gl/pass_timer.hpp"

#include <cstdlib>
#include <string_view>

#include "util/log.hpp"

namespace zintu::gpu::gl {

PassTimer::PassTimer() {
    const char* v = std::getenv("ZINTU_GPU_TIMING");
    const std::string_view value = v ? v : "";
    if (value.empty() || value == "0") return;
    mode_ = value == "finish" ? Mode::Finish : Mode::Query;
    log::get("zintu::gpu")
        ->info("Medición por pase activa ({})", mode_ == Mode::Finish ? "glFinish" : "consultas de tiempo");
}

PassTimer::~PassTimer() {
    // Queries belong to the context, which is still current while the queue lives.
    for (const auto& p : pending_) free_queries_.push_back(p.query);
    if (!free_queries_.empty()) glDeleteQueries(static_cast<GLsizei>(free_queries_.size()), free_queries_.data());
}

// Linear search by key; a new key is appended with zero totals. Entries are never removed, so the
// returned index stays valid for pending queries.
std::size_t PassTimer::entry_for(const std::string& key) {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].key == key) return i;
    entries_.push_back({key});
    return entries_.size() - 1;
}

void PassTimer::begin(const std::string& key) {
    current_ = entry_for(key);
    if (mode_ == Mode::Finish) {
        // Waiting here keeps earlier queued work from being charged to this command.
        glFinish();
        started_ = std::chrono::steady_clock::now();
        return;
    }
    GLuint q = 0;
    if (free_queries_.empty()) {
        glGenQueries(1, &q);
    } else {
        q = free_queries_.back();
        free_queries_.pop_back();
    }
    glBeginQuery(GL_TIME_ELAPSED, q);
    // The result is read in collect, not here, because reading it now would block until the GPU
    // finishes.
    pending_.push_back({current_, q});
}

void PassTimer::end() {
    if (mode_ == Mode::Finish) {
        glFinish();
        const auto elapsed = std::chrono::steady_clock::now() - started_;
        entries_[current_].total_ms += std::chrono::duration<double, std::milli>(elapsed).count();
        entries_[current_].count += 1;
        return;
    }
    glEndQuery(GL_TIME_ELAPSED);
}

// Compacts pending_ in place: without wait, queries whose results are not yet available keep their
// order at the front. With wait, every result is read, which blocks until each one is available.
void PassTimer::collect(bool wait) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        const Pending p = pending_[i];
        GLint available = 0;
        if (!wait) glGetQueryObjectiv(p.query, GL_QUERY_RESULT_AVAILABLE, &available);
        if (!wait && !available) {
            pending_[kept++] = p;
            continue;
        }
        GLuint64 ns = 0;
        glGetQueryObjectui64v(p.query, GL_QUERY_RESULT, &ns);
        // Nanoseconds to milliseconds, e.g. 2,500,000 ns adds 2.5 ms.
        entries_[p.entry].total_ms += static_cast<double>(ns) / 1e6;
        entries_[p.entry].count += 1;
        free_queries_.push_back(p.query);
    }
    pending_.resize(kept);
}

void PassTimer::after_submit() {
    if (mode_ == Mode::Off) return;
    if (mode_ == Mode::Query) collect(false);
    const auto now = std::chrono::steady_clock::now();
    // last_report_ starts at construction, so the first report comes about two seconds after the
    // timer is created.
    if (now - last_report_ < std::chrono::seconds(2)) return;
    last_report_ = now;
    // Waits for every outstanding query so the report covers all commands timed so far.
    if (mode_ == Mode::Query) collect(true);
    report();
}

void PassTimer::report() {
    auto logger = log::get("zintu::gpu");
    double sum = 0.0;
    for (const auto& e : entries_) {
        if (e.count == 0) continue;
        const double mean = e.total_ms / static_cast<double>(e.count);
        // This is a sum of means, which is not a per-frame total when keys ran different numbers
        // of times.
        sum += mean;
        logger->info("pase {:<32} {:8.3f} ms ({} veces)", e.key, mean, e.count);
    }
    logger->info("pases en total {:8.3f} ms (suma de las medias)", sum);
    // Totals reset but keys stay, so the next report keeps the same line order.
    for (auto& e : entries_) {
        e.total_ms = 0.0;
        e.count = 0;
    }
}

}  // namespace zintu::gpu::gl
