/*
 * Implements AudioSystem on a PulseAudio main loop that only the calling thread drives: every wait
 * runs the loop itself in bounded steps and checks the stop flag. Impl holds one context,
 * reconnected when it stops being ready, and the peak meters per sink input behind read_sessions.
 * DeviceStream records the default sink's monitor by peeking and dropping fragments. TreeStream
 * opens one monitor stream per sink input whose process descends from a root pid and sums them as
 * read callbacks fire. It also follows sink-input events to add and drop members.
 */
#include "audio/capture/pulse/pulse_audio.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "desktop/process_table.hpp"

namespace zintu::capture {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrameBytes = 8;                 // float32 stereo
// 48000 / 50 = 960 frames, times 8 bytes = 7680 bytes per 20 ms fragment; kMixLagFrames is the
// same 960 frames.
constexpr uint32_t kFragmentBytes = kRate / 50 * kFrameBytes;  // 20 ms
constexpr uint32_t kMixLagFrames = kRate / 50;      // how far one tree member may lag the others
// Each blocking poll lasts at most 50 ms so the stop flag is checked often; kGather is the short
// extra wait that lets small pieces collect.
constexpr auto kLoopStep = 50ms;
constexpr auto kGather = 10ms;
// Peak meters: 25 peaks a second, handed over four at a time, so a meter wakes
// the thread about six times a second; the list is read every 400 ms anyway.
constexpr pa_sample_spec kMeterSpec{PA_SAMPLE_FLOAT32LE, 25, 1};
constexpr uint32_t kMeterFragment = 4 * sizeof(float);
// Longest time read_sessions waits for new meters' first values.
constexpr auto kMeterSettle = 250ms;

Error pulse_error(int err) { return Error(fmt::format("PulseAudio returned an error: {}", pa_strerror(err))); }

// Reported when a wait ended because the stop flag was set.
Error stopped_error() { return Error("captura detenida"); }

pa_sample_spec stereo_spec() { return pa_sample_spec{PA_SAMPLE_FLOAT32LE, kRate, 2}; }

enum class Waited { Done, TimedOut, Stopped, Broken };

// The thread's own main loop.
struct Loop {
    pa_mainloop* ml = pa_mainloop_new();
    ~Loop() { pa_mainloop_free(ml); }

    // Dispatches events until pred() holds or the time is up; looks at the stop
    // flag (when given) between steps of at most 50 ms.
    // Lets more arrive without waking for each message, then handles it all.
    void gather(std::chrono::nanoseconds d) {
        if (d > std::chrono::nanoseconds(0)) std::this_thread::sleep_for(d);
        dispatch_pending();
    }

    // Handles what has already arrived, without blocking.
    void dispatch_pending() {
        // At most 16 non-blocking iterations, ending early once an iteration dispatches nothing or
        // fails, so it never blocks.
        for (int i = 0; i < 16; ++i)
            if (pa_mainloop_iterate(ml, 0, nullptr) <= 0) break;
    }

    template <class Pred>
    Waited run_until(Pred&& pred, std::chrono::nanoseconds limit, const StopFlag* stop) {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            // pred is checked before each step, so a condition that already holds costs no loop
            // iteration.
            if (pred()) return Waited::Done;
            if (stop && stop_requested(*stop)) return Waited::Stopped;
            const auto now = Clock::now();
            if (now >= deadline) return Waited::TimedOut;
            const auto step = std::min<std::chrono::nanoseconds>(deadline - now, kLoopStep);
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(step).count();
            // Each step lasts at most 50 ms and at least 1 µs, so the timeout never rounds down to
            // zero. Any failure of prepare, poll or dispatch reports Broken.
            if (pa_mainloop_prepare(ml, static_cast<int>(std::max<int64_t>(us, 1))) < 0) return Waited::Broken;
            if (pa_mainloop_poll(ml) < 0) return Waited::Broken;
            if (pa_mainloop_dispatch(ml) < 0) return Waited::Broken;
        }
    }
};

// One connection to the server. Streams keep it alive while they exist, so a
// reconnect never pulls a context from under an open stream.
struct Context {
    // Shared with Impl and the streams, so the main loop lives as long as any context that uses
    // it.
    std::shared_ptr<Loop> loop;
    pa_context* ctx = nullptr;
    // Subscription handlers of TreeStreams, called by Impl::subscribe_cb; each TreeStream
    // registers in initialize and removes itself in its destructor.
    std::set<std::function<void(pa_subscription_event_type_t, uint32_t)>*> listeners;

    explicit Context(std::shared_ptr<Loop> l) : loop(std::move(l)) {}
    ~Context() {
        if (ctx) {
            // Callbacks are cleared first so nothing calls back into this object while it
            // disconnects.
            pa_context_set_subscribe_callback(ctx, nullptr, nullptr);
            pa_context_set_state_callback(ctx, nullptr, nullptr);
            pa_context_disconnect(ctx);
            pa_context_unref(ctx);
        }
    }
    bool good() const { return ctx && pa_context_get_state(ctx) == PA_CONTEXT_READY; }
    int error() const {
        // Never returns 0: with no context it reports a refused connection, and a context with no
        // recorded error reports a terminated one.
        const int e = ctx ? pa_context_errno(ctx) : PA_ERR_CONNECTIONREFUSED;
        return e ? e : PA_ERR_CONNECTIONTERMINATED;
    }
};

// The stop flag and the time limit for each operation, copied into every stream.
struct Env {
    const StopFlag& stop;
    std::chrono::milliseconds timeout;
};

// Waits for one operation to end, bounded; the operation is always released.
Result<void> finish(const Env& env, Context& c, pa_operation* op) {
    // A null operation means the request could not be issued; the context's error says why.
    if (!op) return std::unexpected(pulse_error(c.error()));
    const Waited w = c.loop->run_until(
        [&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING || !c.good(); }, env.timeout, &env.stop);
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    // An operation that did not finish is cancelled so its callback, which writes to the caller's
    // locals, cannot fire later.
    if (!done) pa_operation_cancel(op);
    pa_operation_unref(op);
    // A finished operation counts as success even if the stop flag was set meanwhile.
    if (done) return {};
    if (w == Waited::Stopped) return std::unexpected(stopped_error());
    if (w == Waited::TimedOut) return std::unexpected(pulse_error(PA_ERR_TIMEOUT));
    return std::unexpected(pulse_error(c.error()));
}

// Stores the server's success flag in the int that cork passes.
void success_cb(pa_stream*, int ok, void* userdata) { *static_cast<int*>(userdata) = ok; }

// Waits for a stream to leave the creating state.
Result<void> wait_ready(const Env& env, Context& c, pa_stream* s) {
    const Waited w = c.loop->run_until(
        [&] {
            auto st = pa_stream_get_state(s);
            return st != PA_STREAM_CREATING && st != PA_STREAM_UNCONNECTED;
        },
        env.timeout, &env.stop);
    // Only READY counts as success. FAILED or TERMINATED report the context's error, unless a stop
    // or a timeout ended the wait.
    if (pa_stream_get_state(s) == PA_STREAM_READY) return {};
    if (w == Waited::Stopped) return std::unexpected(stopped_error());
    if (w == Waited::TimedOut) return std::unexpected(pulse_error(PA_ERR_TIMEOUT));
    return std::unexpected(pulse_error(c.error()));
}

Result<void> cork(const Env& env, Context& c, pa_stream* s, bool paused) {
    int ok = 0;
    if (auto r = finish(env, c, pa_stream_cork(s, paused ? 1 : 0, success_cb, &ok)); !r) return r;
    // The operation can complete while the server refuses the cork; that refusal is an error too.
    if (!ok) return std::unexpected(pulse_error(c.error()));
    return {};
}

// Owns the reference of a stream dropped while the server was still creating it.
void disconnect_once_created(pa_stream* s, void*) {
    const auto st = pa_stream_get_state(s);
    // READY: disconnect, and keep the reference until the TERMINATED callback arrives.
    if (st == PA_STREAM_READY) {
        pa_stream_disconnect(s);  // ends in TERMINATED, which lands here again
        return;
    }
    // FAILED or TERMINATED: clear the callback and release the reference held here.
    if (!PA_STREAM_IS_GOOD(st)) {
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_unref(s);
    }
}

void drop_stream(pa_stream*& s) {
    if (!s) return;
    // Read and state callbacks are removed first, so no callback reaches a Member or Meter that is
    // being destroyed.
    pa_stream_set_read_callback(s, nullptr, nullptr);
    pa_stream_set_state_callback(s, nullptr, nullptr);
    switch (pa_stream_get_state(s)) {
        case PA_STREAM_CREATING:
            // libpulse refuses to disconnect before the server has answered, and the
            // context would keep the stream recording: disconnect it once it is up.
            pa_stream_set_state_callback(s, &disconnect_once_created, nullptr);
            break;
        case PA_STREAM_READY:
            pa_stream_disconnect(s);
            pa_stream_unref(s);
            break;
        // Unconnected, failed or terminated streams only need their reference released.
        default:
            pa_stream_unref(s);
            break;
    }
    // The caller's pointer is always cleared, even when the release is deferred to
    // disconnect_once_created.
    s = nullptr;
}

bool stream_good(pa_stream* s) { return s && pa_stream_get_state(s) == PA_STREAM_READY; }

pa_buffer_attr record_attr(uint32_t fragment) {
    pa_buffer_attr a;
    // -1 leaves each field to the server's default; only fragsize, the size of each delivered
    // record fragment, is set.
    a.maxlength = static_cast<uint32_t>(-1);
    a.tlength = static_cast<uint32_t>(-1);
    a.prebuf = static_cast<uint32_t>(-1);
    a.minreq = static_cast<uint32_t>(-1);
    a.fragsize = fragment;
    return a;
}

// The process id a sink input's client gave, 0 when none.
uint32_t input_pid(const pa_sink_input_info* i) {
    const char* v = pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (!v) return 0;
    char* end = nullptr;
    unsigned long pid = std::strtoul(v, &end, 10);
    // Returns 0 when the property is missing, has trailing characters or exceeds 32 bits.
    return (end && *end == '\0' && pid <= 0xffffffffUL) ? static_cast<uint32_t>(pid) : 0;
}

bool is_event_sound(const pa_sink_input_info* i) {
    const char* role = pa_proplist_gets(i->proplist, PA_PROP_MEDIA_ROLE);
    // Inputs with media role "event" are skipped by read_sessions.
    return role && std::strcmp(role, "event") == 0;
}

struct InputInfo {
    uint32_t index = 0;
    uint32_t sink = 0;
    uint32_t pid = 0;
    bool event = false;
};

Result<std::vector<InputInfo>> list_inputs(const Env& env, Context& c) {
    std::vector<InputInfo> out;
    auto cb = [](pa_context*, const pa_sink_input_info* i, int eol, void* ud) {
        // The final call has eol set and no info; only real entries are kept.
        if (eol || !i) return;
        static_cast<std::vector<InputInfo>*>(ud)->push_back({i->index, i->sink, input_pid(i), is_event_sound(i)});
    };
    if (auto r = finish(env, c, pa_context_get_sink_input_info_list(c.ctx, cb, &out)); !r)
        return propagate(r);
    return out;
}

// Sink index -> its monitor source index.
Result<std::map<uint32_t, uint32_t>> list_monitors(const Env& env, Context& c) {
    std::map<uint32_t, uint32_t> out;
    auto cb = [](pa_context*, const pa_sink_info* i, int eol, void* ud) {
        if (eol || !i) return;
        (*static_cast<std::map<uint32_t, uint32_t>*>(ud))[i->index] = i->monitor_source;
    };
    if (auto r = finish(env, c, pa_context_get_sink_info_list(c.ctx, cb, &out)); !r)
        return propagate(r);
    return out;
}

// A record stream on the monitor of one sink input.
pa_stream* new_input_monitor(Context& c, uint32_t input, uint32_t monitor_source, const pa_sample_spec& spec,
                             uint32_t fragment, pa_stream_flags_t flags) {
    pa_stream* s = pa_stream_new(c.ctx, "Zintu", &spec, nullptr);
    if (!s) return nullptr;
    // Ties the record stream to the one sink input before connecting; a failure at any step frees
    // the stream and returns null.
    if (pa_stream_set_monitor_stream(s, input) < 0) {
        pa_stream_unref(s);
        return nullptr;
    }
    const auto attr = record_attr(fragment);
    const std::string dev = std::to_string(monitor_source);
    if (pa_stream_connect_record(s, dev.c_str(), &attr,
                                 static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY)) < 0) {
        pa_stream_unref(s);
        return nullptr;
    }
    return s;
}

// True when pid is root or one of its descendants.
bool in_tree(uint32_t pid, uint32_t root) {
    // A pid of 0 (no process id known) is never in a tree.
    if (pid == 0) return false;
    desktop::ProcProcessTable table;
    // Walks up the parent chain in the process table for at most 256 steps; an unreadable process
    // or one with no parent ends the walk with false.
    for (int depth = 0; depth < 256 && pid != 0; ++depth) {
        if (pid == root) return true;
        auto info = table.read_one(pid);
        if (!info || !info->parent) return false;
        pid = *info->parent;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The default output's monitor.

class DeviceStream final : public CaptureStream {
public:
    // s is an unconnected stream from open_default_output; initialize connects it to the named
    // monitor source.
    DeviceStream(Env env, std::shared_ptr<Context> c, pa_stream* s, std::string source)
        : env_(env), c_(std::move(c)), s_(s), source_(std::move(source)) {}
    ~DeviceStream() override { drop_stream(s_); }

    Result<void> initialize() override {
        const auto attr = record_attr(kFragmentBytes);
        // Starts corked, so nothing is recorded until start() uncorks it.
        if (pa_stream_connect_record(s_, source_.c_str(), &attr,
                                     static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY)) < 0)
            return std::unexpected(pulse_error(c_->error()));
        return wait_ready(env_, *c_, s_);
    }
    Result<void> attach_wakeup() override {
        // There is no separate wakeup, because wait() runs the main loop itself; this only
        // confirms that the stream is ready.
        if (!stream_good(s_)) return std::unexpected(pulse_error(c_->error()));
        return {};
    }
    Result<void> start() override { return cork(env_, *c_, s_, false); }
    void stop() override {
        // Corking is skipped when the stream or the context is already gone, and its result is
        // ignored.
        if (stream_good(s_) && c_->good()) (void)cork(env_, *c_, s_, true);
    }
    WaitResult wait(std::chrono::milliseconds timeout) override {
        // Also returns when the stream breaks, so the next next_packet_size reports the error.
        const Waited w = c_->loop->run_until([&] { return broken() || pa_stream_readable_size(s_) > 0; }, timeout, nullptr);
        if (w == Waited::Broken) return WaitResult::Failed;
        if (w != Waited::Done) return WaitResult::TimedOut;
        // A sink rendering in small blocks hands its monitor many small pieces:
        // let a fragment's worth gather rather than waking for every piece.
        if (!broken() && pa_stream_readable_size(s_) < kFragmentBytes) c_->loop->gather(kGather);
        return WaitResult::Signalled;
    }
    Result<uint32_t> next_packet_size() override {
        if (broken()) return std::unexpected(pulse_error(c_->error()));
        // A fragment that was peeked but not dropped is reported again instead of being peeked
        // twice.
        if (peeked_) return peeked_frames_;
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(s_, &data, &bytes) < 0) return std::unexpected(pulse_error(c_->error()));
        // Nothing is queued, so nothing was peeked and nothing needs dropping.
        if (bytes == 0) return 0u;
        peeked_ = true;
        peek_data_ = static_cast<const float*>(data);
        // A hole comes back as null data with a byte count; get_buffer hands it out as a silent
        // packet of that many frames.
        peeked_frames_ = static_cast<uint32_t>(bytes / kFrameBytes);
        return peeked_frames_;
    }
    Result<CapturePacket> get_buffer() override {
        if (!peeked_) {
            auto n = next_packet_size();
            if (!n) return propagate(n);
            if (*n == 0) return CapturePacket{};
        }
        return CapturePacket{peek_data_, peeked_frames_, peek_data_ == nullptr};
    }
    Result<void> release_buffer(uint32_t frames) override {
        if (!peeked_) return {};
        // release_buffer(0) after a non-empty peek keeps the fragment for the next read;
        // release_buffer(got) drops it.
        if (frames == 0 && peeked_frames_ > 0) return {};  // keep it for the next read
        peeked_ = false;
        if (pa_stream_drop(s_) < 0) return std::unexpected(pulse_error(c_->error()));
        return {};
    }

private:
    // Broken once either the context or the stream leaves READY.
    bool broken() const {
        return !c_->good() || pa_stream_get_state(s_) != PA_STREAM_READY;
    }

    Env env_;
    std::shared_ptr<Context> c_;
    pa_stream* s_;
    std::string source_;
    bool peeked_ = false;
    const float* peek_data_ = nullptr;
    uint32_t peeked_frames_ = 0;
};

// ---------------------------------------------------------------------------
// One process tree: a monitor stream per sink input of the tree, summed.

class TreeStream final : public CaptureStream {
public:
    // The listener wraps on_event; its address is the key in the context's listener set.
    TreeStream(Env env, std::shared_ptr<Context> c, uint32_t root) : env_(env), c_(std::move(c)), root_(root) {
        listener_ = [this](pa_subscription_event_type_t t, uint32_t idx) { on_event(t, idx); };
    }
    // Pending info requests are cancelled before the members go, because their callbacks point at
    // this object.
    ~TreeStream() override {
        c_->listeners.erase(&listener_);
        for (pa_operation* op : ops_) {
            pa_operation_cancel(op);
            pa_operation_unref(op);
        }
        for (auto& [idx, m] : members_) drop_stream(m->s);
    }

    Result<void> initialize() override {
        if (!c_->good()) return std::unexpected(pulse_error(c_->error()));
        c_->listeners.insert(&listener_);
        // The subscription is in place before the listing, so inputs appearing afterwards arrive
        // as events.
        if (auto r = finish(env_, *c_, pa_context_subscribe(c_->ctx, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr)); !r)
            return r;
        auto inputs = list_inputs(env_, *c_);
        if (!inputs) return propagate(inputs);
        auto monitors = list_monitors(env_, *c_);
        if (!monitors) return propagate(monitors);
        for (const auto& in : *inputs) {
            auto mon = monitors->find(in.sink);
            // Inputs on a sink with no known monitor, or from processes outside the tree, are left
            // out.
            if (mon != monitors->end() && in_tree(in.pid, root_)) add_member(in.index, in.sink, mon->second);
        }
        return {};
    }
    // Nothing to attach, since wait() runs the loop itself.
    Result<void> attach_wakeup() override { return {}; }
    // Member streams run from their creation; what they give before the start is dropped.
    Result<void> start() override {
        if (!c_->good()) return std::unexpected(pulse_error(c_->error()));
        started_ = true;
        return {};
    }
    // Clearing started_ makes mix_in discard further data; output already buffered stays.
    void stop() override { started_ = false; }
    WaitResult wait(std::chrono::milliseconds timeout) override {
        const Waited w = c_->loop->run_until([&] { return !c_->good() || out_frames() > 0; }, timeout, nullptr);
        // When fewer than 960 frames (20 ms) are ready, waits 10 ms more so small pieces are
        // handed out together.
        if (w == Waited::Done && c_->good() && out_frames() < kRate / 50) c_->loop->gather(kGather);
        // Dead members are dropped after every wait, whatever its result.
        prune();
        if (w == Waited::Broken) return WaitResult::Failed;
        return w == Waited::Done ? WaitResult::Signalled : WaitResult::TimedOut;
    }
    Result<uint32_t> next_packet_size() override {
        if (!c_->good()) return std::unexpected(pulse_error(c_->error()));
        return out_frames();
    }
    Result<CapturePacket> get_buffer() override {
        if (!c_->good()) return std::unexpected(pulse_error(c_->error()));
        // out_ changes only in read callbacks, and those run only while the loop dispatches, so
        // this pointer holds until release_buffer.
        return CapturePacket{out_.data(), out_frames(), false};
    }
    Result<void> release_buffer(uint32_t frames) override {
        // Consumes frames from the front of out_; a count larger than what is there empties it.
        const size_t n = std::min<size_t>(size_t{frames} * 2, out_.size());
        out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(n));
        return {};
    }

private:
    struct Member {
        TreeStream* owner = nullptr;
        uint32_t input = 0;
        uint32_t sink = 0;
        pa_stream* s = nullptr;
        size_t pos = 0;  // frames written past the start of the mix
    };

    uint32_t out_frames() const { return static_cast<uint32_t>(out_.size() / 2); }

    void add_member(uint32_t input, uint32_t sink, uint32_t monitor_source) {
        // Replacing a member drops its old stream. Members live on the heap, so a Member's
        // address, the read callback's userdata, stays fixed while the map changes.
        auto& slot = members_[input];
        if (slot) drop_stream(slot->s);
        slot = std::make_unique<Member>();
        slot->owner = this;
        slot->input = input;
        slot->sink = sink;
        const auto spec = stereo_spec();
        // A failed stream leaves s null; prune removes that member after the next wait.
        slot->s = new_input_monitor(*c_, input, monitor_source, spec, kFragmentBytes, PA_STREAM_NOFLAGS);
        if (slot->s) pa_stream_set_read_callback(slot->s, &TreeStream::on_read, slot.get());
    }

    static void on_read(pa_stream* s, size_t, void* ud) {
        auto* m = static_cast<Member*>(ud);
        const void* data = nullptr;
        size_t bytes = 0;
        // Peeks and drops until nothing remains; a hole (null data) still advances the member's
        // position.
        while (pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
            m->owner->mix_in(*m, static_cast<const float*>(data), bytes / kFrameBytes);
            pa_stream_drop(s);
        }
    }

    // Adds one member's frames at its own position in the mix, then hands on
    // what every member has reached (or what the laggards may no longer hold back).
    void mix_in(Member& m, const float* data, size_t frames) {
        if (!started_) return;
        // The mix grows to cover this member's end, zero-filled so a silent member adds nothing.
        if (mix_.size() < (m.pos + frames) * 2) mix_.resize((m.pos + frames) * 2, 0.0f);
        if (data) {
            float* dst = mix_.data() + m.pos * 2;
            for (size_t i = 0; i < frames * 2; ++i) dst[i] += data[i];
        }
        m.pos += frames;
        size_t lo = SIZE_MAX, hi = 0;
        for (auto& [idx, other] : members_) {
            // Only ready members hold back output; a failed one is ignored until prune removes it.
            if (!stream_good(other->s)) continue;
            lo = std::min(lo, other->pos);
            hi = std::max(hi, other->pos);
        }
        // When no member is ready, this member's position alone decides.
        if (lo == SIZE_MAX) lo = hi = m.pos;
        // ready is how far the slowest member got, or hi minus 960 if that is further. For
        // example, members at 0 and 1080 frames give ready = max(0, 120) = 120: 120 frames move to
        // out_, and the positions become 0 and 960.
        const size_t ready = std::max(lo, hi > kMixLagFrames ? hi - kMixLagFrames : 0);
        if (ready == 0) return;
        out_.insert(out_.end(), mix_.begin(), mix_.begin() + static_cast<std::ptrdiff_t>(ready * 2));
        mix_.erase(mix_.begin(), mix_.begin() + static_cast<std::ptrdiff_t>(ready * 2));
        // Positions are rebased on the new start of the mix. A member behind that start is clamped
        // to 0, so its late frames are added at the front.
        for (auto& [idx, other] : members_) other->pos = other->pos > ready ? other->pos - ready : 0;
    }

    // Streams that failed (their input ended or moved) are dropped; a moved
    // input is picked up again by its change event.
    void prune() {
        for (auto it = members_.begin(); it != members_.end();) {
            auto st = it->second->s ? pa_stream_get_state(it->second->s) : PA_STREAM_FAILED;
            if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) {
                drop_stream(it->second->s);
                it = members_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Operations stay tracked until they finish, so the destructor can cancel their callbacks.
    void track(pa_operation* op) {
        if (op) ops_.push_back(op);
    }
    void untrack_done() {
        for (auto it = ops_.begin(); it != ops_.end();) {
            if (pa_operation_get_state(*it) != PA_OPERATION_RUNNING) {
                pa_operation_unref(*it);
                it = ops_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void on_event(pa_subscription_event_type_t t, uint32_t idx) {
        // Only sink-input events concern a tree; operations that have completed are released on
        // each event.
        if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
        untrack_done();
        const auto kind = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // A removed input loses its member at once; new and changed inputs need their details
        // fetched first.
        if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
            if (auto it = members_.find(idx); it != members_.end()) {
                drop_stream(it->second->s);
                members_.erase(it);
            }
            return;
        }
        track(pa_context_get_sink_input_info(c_->ctx, idx, &TreeStream::on_input_info, this));
    }

    static void on_input_info(pa_context* ctx, const pa_sink_input_info* i, int eol, void* ud) {
        auto* self = static_cast<TreeStream*>(ud);
        if (eol || !i) return;
        if (!in_tree(input_pid(i), self->root_)) return;
        auto it = self->members_.find(i->index);
        // An input already captured on the same sink needs nothing. A new input, a broken stream
        // or a move to another sink gets a fresh member.
        if (it != self->members_.end() && stream_good(it->second->s) && it->second->sink == i->sink) return;
        // Inputs are queued by sink until that sink's monitor source is known.
        self->pending_inputs_[i->sink].push_back(i->index);
        self->track(pa_context_get_sink_info_by_index(ctx, i->sink, &TreeStream::on_sink_info, self));
    }

    static void on_sink_info(pa_context*, const pa_sink_info* i, int eol, void* ud) {
        auto* self = static_cast<TreeStream*>(ud);
        if (eol || !i) return;
        auto pending = self->pending_inputs_.find(i->index);
        if (pending == self->pending_inputs_.end()) return;
        std::vector<uint32_t> inputs = std::move(pending->second);
        self->pending_inputs_.erase(pending);
        // One sink answer serves every input queued for it.
        for (uint32_t input : inputs) self->add_member(input, i->index, i->monitor_source);
    }

    Env env_;
    std::shared_ptr<Context> c_;
    uint32_t root_;
    bool started_ = false;
    std::function<void(pa_subscription_event_type_t, uint32_t)> listener_;
    std::map<uint32_t, std::unique_ptr<Member>> members_;
    std::map<uint32_t, std::vector<uint32_t>> pending_inputs_;  // sink -> inputs waiting for its monitor
    std::vector<pa_operation*> ops_;
    std::vector<float> mix_;  // interleaved, not yet reached by every member
    std::vector<float> out_;  // interleaved, ready to hand out
};

// A peak meter on one sink input.
struct Meter {
    pa_stream* s = nullptr;
    uint32_t sink = 0;
    float peak = 0.0f;  // largest since the last read
    bool fed = false;   // some data has come
};

}  // namespace

// ---------------------------------------------------------------------------

struct PulseAudioSystem::Impl {
    Env env;
    std::shared_ptr<Loop> loop = std::make_shared<Loop>();
    std::shared_ptr<Context> context;
    // Keyed by sink input index and kept between read_sessions calls, so a meter is not reopened
    // on every poll.
    std::map<uint32_t, std::unique_ptr<Meter>> meters;  // by sink input

    Impl(const StopFlag& stop, std::chrono::milliseconds timeout) : env{stop, timeout} {}
    // Meters go first, while the context they belong to still exists.
    ~Impl() { drop_meters(); }

    void drop_meters() {
        for (auto& [idx, m] : meters) drop_stream(m->s);
        meters.clear();
    }

    static void subscribe_cb(pa_context*, pa_subscription_event_type_t t, uint32_t idx, void* ud) {
        auto* c = static_cast<Context*>(ud);
        // Copy: a listener may go away while we call the others.
        auto listeners = c->listeners;
        for (auto* l : listeners)
            if (c->listeners.contains(l)) (*l)(t, idx);
    }

    Result<std::shared_ptr<Context>> connected() {
        // A ready context is reused. Otherwise the meters, bound to the old context, are dropped
        // and a new connection is made.
        if (context && context->good()) return context;
        drop_meters();
        context.reset();
        auto c = std::make_shared<Context>(loop);
        c->ctx = pa_context_new(pa_mainloop_get_api(loop->ml), "Zintu");
        if (!c->ctx) return std::unexpected(pulse_error(PA_ERR_INTERNAL));
        pa_context_set_subscribe_callback(c->ctx, &Impl::subscribe_cb, c.get());
        // NOAUTOSPAWN: an absent server is reported instead of being started.
        if (pa_context_connect(c->ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return std::unexpected(pulse_error(c->error()));
        const Waited w = loop->run_until(
            [&] {
                auto st = pa_context_get_state(c->ctx);
                // Waits for READY or any failed state; on failure the new context is discarded and
                // its error returned.
                return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
            },
            env.timeout, &env.stop);
        if (c->good()) {
            context = c;
            return c;
        }
        if (w == Waited::Stopped) return std::unexpected(stopped_error());
        if (w == Waited::TimedOut) return std::unexpected(pulse_error(PA_ERR_TIMEOUT));
        return std::unexpected(pulse_error(c->error()));
    }

    static void meter_read(pa_stream* s, size_t, void* ud) {
        auto* m = static_cast<Meter*>(ud);
        const void* data = nullptr;
        size_t bytes = 0;
        // Keeps the largest absolute sample until read_sessions takes it and zeroes it; fed is set
        // even for holes.
        while (pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
            if (data) {
                const auto* f = static_cast<const float*>(data);
                for (size_t i = 0; i < bytes / sizeof(float); ++i) m->peak = std::max(m->peak, std::fabs(f[i]));
            }
            m->fed = true;
            pa_stream_drop(s);
        }
    }
};

PulseAudioSystem::PulseAudioSystem(const StopFlag& stop, std::chrono::milliseconds op_timeout)
    : impl_(std::make_unique<Impl>(stop, op_timeout)) {}

PulseAudioSystem::~PulseAudioSystem() = default;

Result<std::unique_ptr<CaptureStream>> PulseAudioSystem::open_default_output() {
    auto c = impl_->connected();
    // Each step that fails adds its own context string.
    if (!c) return propagate(c, "enumerando dispositivos");
    Context& ctx = **c;

    std::string sink_name;
    // Server info gives the default sink's name, then the sink's info gives its monitor source's
    // name.
    auto server_cb = [](pa_context*, const pa_server_info* i, void* ud) {
        if (i && i->default_sink_name) *static_cast<std::string*>(ud) = i->default_sink_name;
    };
    if (auto r = finish(impl_->env, ctx, pa_context_get_server_info(ctx.ctx, server_cb, &sink_name)); !r)
        return propagate(r, "dispositivo de salida por defecto");
    // A missing default sink or monitor is reported as a missing entity.
    if (sink_name.empty())
        return std::unexpected(pulse_error(PA_ERR_NOENTITY).context("dispositivo de salida por defecto"));
    std::string monitor;
    auto sink_cb = [](pa_context*, const pa_sink_info* i, int eol, void* ud) {
        if (!eol && i && i->monitor_source_name) *static_cast<std::string*>(ud) = i->monitor_source_name;
    };
    if (auto r = finish(impl_->env, ctx, pa_context_get_sink_info_by_name(ctx.ctx, sink_name.c_str(), sink_cb, &monitor)); !r)
        return propagate(r, "dispositivo de salida por defecto");
    if (monitor.empty())
        return std::unexpected(pulse_error(PA_ERR_NOENTITY).context("dispositivo de salida por defecto"));

    const auto spec = stereo_spec();
    pa_stream* s = pa_stream_new(ctx.ctx, "Zintu", &spec, nullptr);
    if (!s) return std::unexpected(pulse_error(ctx.error()).context("abriendo cliente de audio"));
    // The stream is created but not connected; DeviceStream::initialize connects it.
    return std::make_unique<DeviceStream>(impl_->env, *c, s, monitor);
}

Result<std::unique_ptr<CaptureStream>> PulseAudioSystem::open_process_tree(uint32_t pid) {
    auto c = impl_->connected();
    // Only connects; the tree's members are found in initialize.
    if (!c) return propagate(c);
    return std::make_unique<TreeStream>(impl_->env, *c, pid);
}

// Asks the process table, not PulseAudio.
bool PulseAudioSystem::process_alive(uint32_t pid) { return desktop::ProcProcessTable().alive(pid); }

Result<std::vector<SessionPeak>> PulseAudioSystem::read_sessions() {
    auto c = impl_->connected();
    if (!c) return propagate(c);
    Context& ctx = **c;
    auto inputs = list_inputs(impl_->env, ctx);
    if (!inputs) return propagate(inputs);

    std::set<uint32_t> seen;
    std::optional<std::map<uint32_t, uint32_t>> monitors;
    bool created = false;
    for (const auto& in : *inputs) {
        // Event sounds get no meter and no entry in the result.
        if (in.event) continue;
        seen.insert(in.index);
        if (auto old = impl_->meters.find(in.index); old != impl_->meters.end()) {
            Meter& m = *old->second;
            // A live meter on the same sink is kept. A broken one, or one whose input moved to
            // another sink, is rebuilt.
            if (m.s && PA_STREAM_IS_GOOD(pa_stream_get_state(m.s)) && m.sink == in.sink) continue;
            drop_stream(m.s);
            impl_->meters.erase(old);
        }
        // The sink list is fetched at most once per call, and only when some meter has to be made.
        if (!monitors) {
            auto m = list_monitors(impl_->env, ctx);
            if (!m) return propagate(m);
            monitors = std::move(*m);
        }
        auto& meter = impl_->meters[in.index];
        meter = std::make_unique<Meter>();
        meter->sink = in.sink;
        // With no known monitor the meter has no stream and reports peak 0.
        if (auto mon = monitors->find(in.sink); mon != monitors->end()) {
            meter->s = new_input_monitor(ctx, in.index, mon->second, kMeterSpec, kMeterFragment, PA_STREAM_PEAK_DETECT);
            if (meter->s) pa_stream_set_read_callback(meter->s, &Impl::meter_read, meter.get());
            // created is set whenever a monitor stream was attempted, and that decides whether the
            // settle wait below runs.
            created = true;
        }
    }
    // Take in what the meters hold; a new meter gets a moment for its first value.
    auto settled = [&] {
        for (uint32_t idx : seen) {
            const Meter& m = *impl_->meters[idx];
            // A live meter that has not delivered yet keeps the wait going; meters with no stream
            // or a failed one do not.
            if (m.s && !m.fed && PA_STREAM_IS_GOOD(pa_stream_get_state(m.s))) return false;
        }
        return true;
    };
    impl_->loop->dispatch_pending();
    // The settle wait ends after 250 ms or on the stop flag; its result is ignored, and meters not
    // yet fed report 0.
    if (created) impl_->loop->run_until(settled, kMeterSettle, &impl_->env.stop);
    std::vector<SessionPeak> out;
    for (const auto& in : *inputs) {
        if (in.event) continue;
        Meter& m = *impl_->meters[in.index];
        // Peaks are reset when read, so each call reports the loudest sample since the previous
        // call, in listing order.
        out.push_back({in.pid, m.peak});
        m.peak = 0.0f;
    }
    for (auto it = impl_->meters.begin(); it != impl_->meters.end();) {
        // Meters of inputs no longer listed are dropped.
        if (!seen.contains(it->first)) {
            drop_stream(it->second->s);
            it = impl_->meters.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

}  // namespace zintu::capture
