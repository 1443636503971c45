/*
 * Connects the capture thread to the per-frame analysis. The thread and the handle share only the
 * AudioShared record and the stop flag. Each frame, drain moves queued samples from that record
 * into the analyser, and pushes zeros when packets have stopped. sync_capture_source and
 * start_audio decide when a new thread is spawned through the CaptureSpawner.
 */
#include "audio/audio_capture.hpp"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "util/log.hpp"

namespace zintu {

AudioCapture::AudioCapture(std::shared_ptr<AudioShared> shared, std::shared_ptr<StopFlag> stop, std::thread thread)
    : shared_(std::move(shared)), stop_(std::move(stop)), thread_(std::move(thread)) {
    // drain resizes scratch_ to at most kMaxDrain, so it stays within this capacity.
    scratch_.reserve(kMaxDrain);
}

AudioCapture::~AudioCapture() { stop_and_join(); }

AudioCapture& AudioCapture::operator=(AudioCapture&& other) noexcept {
    if (this != &other) {
        // The old thread is joined first: assigning over a joinable std::thread would call
        // std::terminate.
        stop_and_join();
        shared_ = std::move(other.shared_);
        stop_ = std::move(other.stop_);
        thread_ = std::move(other.thread_);
        scratch_ = std::move(other.scratch_);
    }
    return *this;
}

void AudioCapture::stop_and_join() noexcept {
    if (stop_) stop_->store(1, std::memory_order_relaxed);
    // The thread's outcome is not reported: a failed thread is simply joined.
    if (thread_.joinable()) thread_.join();
    // Both handles are nulled, so a second call does nothing.
    shared_.reset();
    stop_.reset();
}

AudioCapture::Drained AudioCapture::drain(AudioAnalyzer& analyzer, float dt, Instant now) {
    Drained out;
    std::optional<Instant> last_packet_at;
    scratch_.clear();
    // A missing shared record or a failed lock is fatal.
    const bool ok = shared_ && shared_->with_state([&](AudioShared::State& s) {
        // Samples beyond kMaxDrain stay in the ring for the next frame.
        const std::size_t n = std::min(s.ring.size(), kMaxDrain);
        scratch_.resize(n);
        s.ring.pop_front(scratch_);
        out.status = s.status;
        last_packet_at = s.last_packet_at;
        out.sessions = s.sessions;
    });
    if (!ok) throw FatalAudioError("audio mutex envenenado");

    if (!scratch_.empty()) {
        analyzer.push_samples(scratch_);
        return out;
    }
    // A recent packet, or a packet time ahead of now, means the source is alive but quiet, so
    // nothing is pushed. With no packet ever received, zeros follow.
    if (last_packet_at && (now < *last_packet_at || now - *last_packet_at <= kSilenceAfter)) return out;

    static constexpr std::array<float, kMaxSilence> zeros{};
    // The frame's share of 48 kHz: dt = 1/60 gives 800 zeros, dt = 0.1 gives 4800, capped at 4096.
    // A zero, negative or NaN dt gives none.
    const float z = std::round(dt * 48000.0f);
    const std::size_t count = z > 0.0f ? std::min(static_cast<std::size_t>(z), kMaxSilence) : 0;
    analyzer.push_samples(std::span<const float>(zeros.data(), count));
    return out;
}

AudioCapture spawn_capture_thread(const AudioCfg& cfg, CaptureThreadBody body) {
    auto shared = std::make_shared<AudioShared>();
    auto stop = std::make_shared<StopFlag>(0);
    std::thread thread;
    try {
        // The lambda holds its own copies of shared and stop, so the record outlives a dropped
        // handle.
        thread = std::thread([body = std::move(body), cfg, shared, stop]() mutable {
            pthread_setname_np(pthread_self(), "zintu-audio");
            try {
                if (body) body(std::move(cfg), std::move(shared), std::move(stop));
            } catch (...) {
                // Ends the thread; the UI keeps draining and soon feeds silence.
            }
        });
    } catch (const std::system_error& e) {
        throw FatalAudioError(fmt::format("no se pudo crear el hilo de audio: {}", e.what()));
    }
    return AudioCapture(std::move(shared), std::move(stop), std::move(thread));
}

CaptureSpawner capture_spawner(CaptureThreadBody body) {
    return [body = std::move(body)](const AudioCfg& cfg) { return spawn_capture_thread(cfg, body); };
}

void sync_capture_source(std::optional<AudioCapture>& capture, RunningSource& running, const AudioCfg& live,
                         AudioStatus& audio_status, const CaptureSpawner& spawn) {
    if (!capture) return;
    if (running.mode == live.mode && running.process == live.process) return;
    log::get("zintu::app")->info("Fuente de audio cambiada: {:?} · {}", live.mode, live.process);
    // The old thread is stopped and joined before the new one starts. If spawn throws, capture
    // stays empty and later calls return early.
    capture.reset();  // stop and join the old thread first
    capture.emplace(spawn(live));
    running = RunningSource{live.mode, live.process};
    audio_status = AudioStatus::Preparing{};
}

AudioStart start_audio(bool synthetic, const AudioCfg& cfg, const CaptureSpawner& spawn) {
    AudioStart start;
    start.running_source = RunningSource{cfg.mode, cfg.process};
    if (synthetic) {
        log::get("zintu::app")->info("Modo de audio sintético activado (--fake)");
        return start;
    }
    start.capture.emplace(spawn(cfg));
    return start;
}

}  // namespace zintu
