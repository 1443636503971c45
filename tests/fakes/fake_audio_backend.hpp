/*
 * Implements AudioSystem and CaptureStream over a ManualClock the test owns. Each open counts a
 * new run and returns a Stream that reads and consumes one shared packet queue. A stream's wait
 * moves the clock either to the next due packet or by the whole timeout, firing on_time, so time
 * passes only while the code under test waits. Every call is logged with its time, and every
 * fallible step first checks the failure scripts against the current run and time.
 */
#pragma once
// In-memory audio system for the capture state machine: scripted failures per
// step and run, packets on a fake clock, session lists over time, processes
// that end. Everything runs on the calling thread.
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "audio/capture/backend.hpp"
#include "util/clock.hpp"

namespace zintu::capture::fake {

enum class Step { OpenDefault, OpenProcess, Initialize, AttachWakeup, Start, NextPacketSize, GetBuffer, ReleaseBuffer };

struct ScheduledPacket {
    ScheduledPacket(Instant t, std::vector<float> frames, bool is_silent = false)
        : at(t), interleaved(std::move(frames)), silent(is_silent) {}
    Instant at;
    std::vector<float> interleaved;  // stereo frames
    bool silent = false;
    // Frames get_buffer reports; by default the announced size.
    std::optional<uint32_t> reported_frames;
};

struct Call {
    Instant at;
    std::string what;  // "open_default", "open_process 42", "initialize", "start", "stop", "release_stream"
};

class FakeAudioSystem final : public AudioSystem {
public:
    explicit FakeAudioSystem(ManualClock& clock) : clock_(clock) {}

    // --- scripting -------------------------------------------------------
    // Fails `step` with `error` in the given run (1-based count of opened
    // streams; OpenDefault/OpenProcess count the attempt), or in every run;
    // with `from`, only from that time on.
    void fail(Step step, Error error, std::optional<int> run = std::nullopt, std::optional<Instant> from = std::nullopt) {
        failures_.push_back({step, std::move(error), run, from});
    }
    void schedule(ScheduledPacket p) {
        packets_.push_back(std::move(p));
        // stable_sort keeps packets due at the same instant in the order they were scheduled, so
        // the queue front is always the earliest packet.
        std::stable_sort(packets_.begin(), packets_.end(),
                         [](const auto& a, const auto& b) { return a.at < b.at; });
    }
    // From `from` on, read_sessions gives `list` (or fails when `error` is set).
    void sessions_from(Instant from, std::vector<SessionPeak> list) { sessions_.push_back({from, std::move(list), {}}); }
    void sessions_fail_from(Instant from, Error e) { sessions_.push_back({from, {}, std::move(e)}); }
    // From `at` on, process_alive reports false for this pid. A second call for the same pid
    // replaces the time.
    void process_ends_at(uint32_t pid, Instant at) { deaths_[pid] = at; }
    // Called after every move of the clock (waits and sleeps).
    std::function<void(Instant)> on_time;

    // --- what happened ---------------------------------------------------
    const std::vector<Call>& calls() const { return calls_; }
    // Matches `what` exactly, so open_process calls must be asked for with their pid, as in
    // "open_process 42".
    std::vector<Instant> times_of(const std::string& what) const {
        std::vector<Instant> out;
        for (const auto& c : calls_)
            if (c.what == what) out.push_back(c.at);
        return out;
    }
    int runs() const { return run_; }

    // Moves the clock and tells the test.
    void advance(std::chrono::nanoseconds d) {
        clock_.advance(d);
        if (on_time) on_time(clock_.now());
    }

    // --- AudioSystem -----------------------------------------------------
    Result<std::unique_ptr<CaptureStream>> open_default_output() override {
        // The run counts before the failure check, so a failed open still uses up a run number.
        // With OpenDefault failing in run 1, opening twice fails once, succeeds once, and leaves
        // runs() at 2.
        ++run_;
        record("open_default");
        if (auto e = failure(Step::OpenDefault)) return std::unexpected(*e);
        return std::make_unique<Stream>(*this);
    }
    Result<std::unique_ptr<CaptureStream>> open_process_tree(uint32_t pid) override {
        ++run_;
        record(fmt::format("open_process {}", pid));
        if (auto e = failure(Step::OpenProcess)) return std::unexpected(*e);
        return std::make_unique<Stream>(*this);
    }
    bool process_alive(uint32_t pid) override {
        auto it = deaths_.find(pid);
        // A process is alive when no end is scripted or the clock is still before it. At exactly
        // the scripted time it already counts as ended.
        return it == deaths_.end() || clock_.now() < it->second;
    }
    Result<std::vector<SessionPeak>> read_sessions() override {
        const Entry* current = nullptr;
        // Entries are not sorted: the last one added whose start is not after now wins, even over
        // an entry added earlier that starts later.
        for (const auto& e : sessions_)
            if (e.from <= clock_.now()) current = &e;
        // Before the first scripted entry starts, the result is an empty list rather than an
        // error.
        if (!current) return std::vector<SessionPeak>{};
        if (current->error) return std::unexpected(*current->error);
        return current->list;
    }

private:
    struct Failure {
        Step step;
        Error error;
        std::optional<int> run;
        std::optional<Instant> from;
    };
    struct Entry {
        Instant from;
        std::vector<SessionPeak> list;
        std::optional<Error> error;
    };

    // Holds a reference to the system, so it must not outlive it. Its destructor logs
    // release_stream, which is how a test sees a stream dropped.
    class Stream final : public CaptureStream {
    public:
        explicit Stream(FakeAudioSystem& sys) : sys_(sys) {}
        ~Stream() override { sys_.record("release_stream"); }
        Result<void> initialize() override { return step(Step::Initialize, "initialize"); }
        Result<void> attach_wakeup() override { return step(Step::AttachWakeup, "attach_wakeup"); }
        Result<void> start() override {
            auto r = step(Step::Start, "start");
            // Only a successful start lets wait report packets; stop turns that off again.
            if (r) started_ = true;
            return r;
        }
        void stop() override {
            sys_.record("stop");
            started_ = false;
        }
        WaitResult wait(std::chrono::milliseconds timeout) override {
            const Instant until = sys_.clock_.now() + timeout;
            // Signals only when the stream is started and the front packet falls due within the
            // timeout. The clock then jumps to that packet's time, never past it. Example: now is
            // 0 ms, a packet is due at 5 ms and the timeout is 10 ms, so the clock moves to 5 ms
            // and the result is Signalled.
            if (started_ && !sys_.packets_.empty() && sys_.packets_.front().at <= until) {
                if (sys_.packets_.front().at > sys_.clock_.now()) sys_.advance(sys_.packets_.front().at - sys_.clock_.now());
                return WaitResult::Signalled;
            }
            // Otherwise the whole timeout elapses, even when a packet is already due on a stream
            // that was never started.
            sys_.advance(timeout);
            return WaitResult::TimedOut;
        }
        Result<uint32_t> next_packet_size() override {
            if (auto e = sys_.failure(Step::NextPacketSize)) return std::unexpected(*e);
            // A packet not yet due reads as size 0. Frames are pairs of floats, so 8 interleaved
            // values give 4 frames.
            if (sys_.packets_.empty() || sys_.packets_.front().at > sys_.clock_.now()) return 0u;
            return static_cast<uint32_t>(sys_.packets_.front().interleaved.size() / 2);
        }
        Result<CapturePacket> get_buffer() override {
            if (auto e = sys_.failure(Step::GetBuffer)) return std::unexpected(*e);
            if (sys_.packets_.empty() || sys_.packets_.front().at > sys_.clock_.now()) return CapturePacket{};
            const auto& p = sys_.packets_.front();
            // A scripted reported_frames overrides the count taken from the data, while the
            // pointer still refers to the queued packet's real samples until release_buffer erases
            // it.
            const auto frames = p.reported_frames.value_or(static_cast<uint32_t>(p.interleaved.size() / 2));
            return CapturePacket{p.interleaved.data(), frames, p.silent};
        }
        Result<void> release_buffer(uint32_t frames) override {
            if (auto e = sys_.failure(Step::ReleaseBuffer)) return std::unexpected(*e);
            // Any nonzero count drops the whole front packet, whatever its size. A release of 0
            // frames leaves the packet in place to be read again.
            if (frames > 0 && !sys_.packets_.empty()) sys_.packets_.erase(sys_.packets_.begin());
            return {};
        }

    private:
        // Logs the call before checking for a failure, so a failed step still shows in calls().
        Result<void> step(Step s, const char* name) {
            sys_.record(name);
            if (auto e = sys_.failure(s)) return std::unexpected(*e);
            return {};
        }
        FakeAudioSystem& sys_;
        bool started_ = false;
    };

    void record(std::string what) { calls_.push_back({clock_.now(), std::move(what)}); }
    std::optional<Error> failure(Step s) const {
        for (const auto& f : failures_)
            if (f.step == s && (!f.run || *f.run == run_) && (!f.from || *f.from <= clock_.now())) return f.error;
        return std::nullopt;
    }

    ManualClock& clock_;
    int run_ = 0;
    std::vector<Failure> failures_;
    std::vector<ScheduledPacket> packets_;
    std::vector<Entry> sessions_;
    std::map<uint32_t, Instant> deaths_;
    std::vector<Call> calls_;
};

}  // namespace zintu::capture::fake
