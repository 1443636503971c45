/*
 * Drives capture as a loop of runs. Each run takes a source (the one a Switch named, else
 * choose_capture_source), opens a stream for it through AudioSystem, and pumps mono packets into
 * the shared record. A run ends on the stop flag, a review of the session list, a dead process or
 * an error. Machine keeps the session cache, the auto-switch timers and the scratch buffers across
 * runs. Errors become an Error status and a growing pause; planned restarts become a Waiting
 * status and a 400 ms pause.
 */
#include "audio/capture/capture_thread.hpp"

#include <algorithm>
#include <cstring>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "audio/capture/pulse/pulse_audio.hpp"
#include "audio/capture/sessions.hpp"
#include "util/log.hpp"

namespace zintu::capture {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// The session list is reviewed every 400 ms and a stream wait gives up after 400 ms. Pauses sleep
// in 50 ms steps, the error backoff runs from 400 ms to 3 s, and a run longer than 5 s counts as
// healthy.
constexpr auto kPollInterval = 400ms;
constexpr auto kWaitTimeout = 400ms;
constexpr auto kPauseStep = 50ms;
constexpr auto kFirstBackoff = 400ms;
constexpr auto kMaxBackoff = 3000ms;
constexpr auto kLongRun = 5s;
// Whole-output capture in application mode is dropped after 15 s without packets, and any stream
// is reopened after an hour.
constexpr auto kAppNoPacketRestart = 15s;
constexpr auto kMaxStreamAge = 3600s;

std::shared_ptr<spdlog::logger> logger() { return log::get("zintu::audio::capture"); }

// Clamped to zero so a clock that steps back never yields a negative duration.
nanoseconds since(Instant a, Instant b) { return b > a ? b - a : nanoseconds(0); }

// How one run ended.
struct Planned {};                 // restart after a Waiting pause
// The review named another source; the next run opens it directly, with no new choice and no
// pause.
struct Switch { CaptureSource next; };
struct Stopped {};
using RunEnd = std::variant<Planned, Switch, Stopped, Error>;

class Machine {
public:
    Machine(const AudioCfg& cfg, AudioShared& shared, const StopFlag& stop, CaptureDeps& deps)
        : cfg_(cfg), shared_(shared), stop_(stop), deps_(deps), cache_(SessionCache::create()) {}

    void run() {
        auto backoff = nanoseconds(kFirstBackoff);
        std::optional<CaptureSource> next_source;
        for (;;) {
            if (stopping()) return;
            auto sessions = poll_sessions();
            CaptureSource source;
            if (next_source) {
                source = std::move(*next_source);
                next_source.reset();
            } else {
                source = choose_capture_source(cfg_, sessions, timers_, deps_.snapshot);
            }
            const Instant run_started_at = now();
            RunEnd end = run_once(source);

            if (std::holds_alternative<Stopped>(end)) return;
            if (auto* sw = std::get_if<Switch>(&end)) {
                if (stopping()) return;
                backoff = kFirstBackoff;
                next_source = std::move(sw->next);
                continue;
            }
            if (std::holds_alternative<Planned>(end)) {
                if (stopping()) return;
                set_capture_status(shared_, AudioStatus::Waiting{});
                backoff = kFirstBackoff;
                pause(kFirstBackoff);
                continue;
            }
            Error& err = std::get<Error>(end);
            if (stopping()) return;
            logger()->warn("Captura interrumpida: {:#}", err);
            set_capture_status(shared_, AudioStatus::Error{err.full()});
            // Backoff grows only for short runs: quick failures in a row pause 800, 1600, 3000,
            // 3000 ms. A run that lasted over 5 s starts again at 400 ms.
            if (since(run_started_at, now()) > kLongRun) backoff = kFirstBackoff;
            else backoff = std::min(backoff * 2, nanoseconds(kMaxBackoff));
            pause(backoff);
        }
    }

private:
    bool stopping() const { return stop_requested(stop_); }
    Instant now() const { return deps_.clock.now(); }

    // The list is published to the UI before it is returned, so the choice and the review use the
    // same sessions the UI shows.
    std::vector<AudioSession> poll_sessions() {
        SessionSources from{deps_.audio, deps_.processes, deps_.windows, deps_.clock};
        auto sessions = list_audio_sessions(cache_, from);
        publish_sessions(shared_, sessions);
        return sessions;
    }

    void pause(nanoseconds d) {
        const Instant deadline = now() + d;
        for (;;) {
            const Instant t = now();
            if (t >= deadline || stopping()) return;
            // Never sleeps past the deadline or longer than 50 ms, so a stop is seen within one
            // step.
            deps_.sleep(std::min(nanoseconds(kPauseStep), deadline - t));
        }
    }

    Result<std::unique_ptr<CaptureStream>> open(const CaptureSource& source) {
        if (const auto* p = source.process()) {
            return with_context(deps_.audio.open_process_tree(p->pid), "creando captura por aplicación");
        }
        // Only application mode logs here, because it wanted a process and falls back to the whole
        // output.
        if (cfg_.mode == AudioMode::App) {
            logger()->info("No encontré el proceso '{}'; usando el dispositivo de salida completo", cfg_.process);
        }
        return deps_.audio.open_default_output();
    }

    RunEnd run_once(const CaptureSource& source) {
        auto opened = open(source);
        if (!opened) return std::move(opened.error());
        std::unique_ptr<CaptureStream> stream = std::move(*opened);

        const std::string label = source_label(cfg_.mode, source);
        logger()->info("Fuente de audio: {}", label);
        if (auto r = stream->initialize(); !r) return std::move(r.error()).context("inicializando captura loopback");
        // Listening is set as soon as initialize succeeds, before wakeup and start; a later
        // failure replaces it with an Error status.
        set_capture_status(shared_, AudioStatus::Listening{label});
        if (auto r = stream->attach_wakeup(); !r) return std::move(r.error());
        if (auto r = stream->start(); !r) return std::move(r.error()).context("iniciando stream");
        logger()->info("Stream de captura iniciado");

        // Scratch space for 4096 stereo frames, grown below when a packet is larger; mono_ is
        // rebuilt for each packet.
        interleaved_.assign(8192, 0.0f);
        mono_.clear();
        mono_.reserve(4096);
        const Instant stream_started_at = now();
        Instant last_packet = stream_started_at;
        Instant last_poll = stream_started_at;

        // Used for every ending the machine chooses; error returns skip the explicit stop and
        // leave the stream to the unique_ptr.
        auto planned_stop = [&](RunEnd end) -> RunEnd {
            stream->stop();
            stream.reset();
            return end;
        };

        for (;;) {
            if (stopping()) return planned_stop(Stopped{});
            // The review runs at most every 400 ms, even while packets keep arriving, and may ask
            // for a restart or a switch.
            if (since(last_poll, now()) >= kPollInterval) {
                last_poll = now();
                auto sessions = poll_sessions();
                ReviewAnswer answer = review_capture_source(cfg_, source, sessions, timers_, now(), deps_.snapshot);
                if (answer.kind == ReviewAnswer::Kind::Restart) return planned_stop(Planned{});
                if (answer.kind == ReviewAnswer::Kind::Switch) return planned_stop(Switch{std::move(answer.next)});
            }
            // A timeout or failed wait is not an error in itself; it only triggers the liveness
            // checks below and another round.
            if (stream->wait(kWaitTimeout) != WaitResult::Signalled) {
                if (const auto* p = source.process()) {
                    if (!deps_.audio.process_alive(p->pid)) {
                        logger()->info("La aplicación capturada ya no está en ejecución; reiniciando captura");
                        return planned_stop(Planned{});
                    }
                } else if (cfg_.mode == AudioMode::App && since(last_packet, now()) > kAppNoPacketRestart) {
                    return planned_stop(Planned{});
                }
                continue;
            }
            // Drain every packet that is ready.
            for (;;) {
                auto size = stream->next_packet_size();
                if (!size) return std::move(size.error()).context("consultando paquete");
                uint32_t frames = *size;
                if (frames == 0) {
                    // An empty queue is where a stream older than an hour gets recycled.
                    if (since(stream_started_at, now()) > kMaxStreamAge) return planned_stop(Planned{});
                    break;
                }
                if (interleaved_.size() < 2 * size_t{frames}) interleaved_.resize(2 * size_t{frames}, 0.0f);
                auto packet = stream->get_buffer();
                if (!packet) return std::move(packet.error()).context("leyendo paquete de audio");
                const uint32_t got = packet->frames;
                if (got == 0) {
                    if (auto r = stream->release_buffer(0); !r)
                        return std::move(r.error()).context("leyendo paquete de audio");
                    if (since(stream_started_at, now()) > kMaxStreamAge) return planned_stop(Planned{});
                    break;
                }
                // interleaved_ was sized for `frames`, so a larger packet would overrun it; the
                // packet is released and the run fails.
                if (got > frames) {
                    (void)stream->release_buffer(0);
                    return Error(fmt::format("paquete de {} tramas, se esperaban como mucho {}", got, frames))
                        .context("leyendo paquete de audio");
                }
                if (packet->silent || !packet->data) std::fill_n(interleaved_.begin(), 2 * size_t{got}, 0.0f);
                else std::memcpy(interleaved_.data(), packet->data, size_t{got} * 8);
                if (auto r = stream->release_buffer(got); !r)
                    return std::move(r.error()).context("leyendo paquete de audio");
                mono_.clear();
                // Downmix to mono by averaging: a frame of (0.4, -0.2) becomes 0.1.
                for (uint32_t i = 0; i < got; ++i) mono_.push_back((interleaved_[2 * i] + interleaved_[2 * i + 1]) * 0.5f);
                append_packet(shared_, mono_, now());
                last_packet = now();
            }
        }
    }

    const AudioCfg& cfg_;
    AudioShared& shared_;
    const StopFlag& stop_;
    CaptureDeps& deps_;
    SessionCache cache_;
    AutoSwitchState timers_;
    std::vector<float> interleaved_;
    std::vector<float> mono_;
};

}  // namespace

void run_capture(const AudioCfg& cfg, AudioShared& shared, const StopFlag& stop, CaptureDeps& deps) {
    Machine(cfg, shared, stop, deps).run();
}

// Builds the real dependencies on this thread's stack. The PulseAudio system gets the same stop
// flag, so its own waits end early too.
void capture_thread(AudioCfg cfg, std::shared_ptr<AudioShared> shared, std::shared_ptr<StopFlag> stop) {
    PulseAudioSystem audio(*stop);
    desktop::ProcProcessTable processes;
    std::unique_ptr<desktop::WindowList> windows = desktop::make_x11_window_list();
    CaptureDeps deps{audio, processes, windows.get(), SystemClock::instance(),
                     [](nanoseconds d) { std::this_thread::sleep_for(d); }, desktop::snapshot_processes};
    run_capture(cfg, *shared, *stop, deps);
}

}  // namespace zintu::capture
