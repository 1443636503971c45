/*
 * FakeHotkeyState is shared by the test and by every FakeHotkeyService the factory makes, so the
 * test can script events and inspect registrations through it even after a service is gone.
 * register_hotkey refuses ids marked as taken and ids already registered. try_next_event pops the
 * queue in order and counts every call, whether the queue is empty or not.
 */
#pragma once
// In-memory hotkey service: records registrations, rejects chords marked as taken, and
// delivers scripted events.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/hotkey.hpp"

namespace zintu::fakes {

struct FakeHotkeyState {
    std::vector<platform::Hotkey> registered;
    std::set<std::uint32_t> taken;  // ids another program holds
    std::deque<platform::HotkeyEvent> queue;
    int reads = 0;                  // calls of try_next_event
    bool destroyed = false;

    void press(std::uint32_t id) { queue.push_back({id, platform::HotkeyState::Pressed}); }
    void release(std::uint32_t id) { queue.push_back({id, platform::HotkeyState::Released}); }
    void take(std::string_view chord) { taken.insert(platform::parse_hotkey(chord)->id); }
};

class FakeHotkeyService final : public platform::HotkeyService {
public:
    explicit FakeHotkeyService(std::shared_ptr<FakeHotkeyState> state) : state_(std::move(state)) {}
    // Marks destruction in the shared state so a test can check that the service was released.
    ~FakeHotkeyService() override { state_->destroyed = true; }

    Result<void> register_hotkey(const platform::Hotkey& h) override {
        // A taken id is refused before the duplicate check, and a refused hotkey is not recorded.
        if (state_->taken.contains(h.id)) return fail("el atajo ya lo usa otro programa");
        for (const auto& r : state_->registered)
            if (r.id == h.id) return fail("el atajo ya está registrado");
        state_->registered.push_back(h);
        return {};
    }

    std::optional<platform::HotkeyEvent> try_next_event() override {
        ++state_->reads;
        if (state_->queue.empty()) return std::nullopt;
        auto e = state_->queue.front();
        state_->queue.pop_front();
        return e;
    }

private:
    std::shared_ptr<FakeHotkeyState> state_;
};

// A factory for register_hotkeys that hands out a fake sharing `state`.
inline auto fake_hotkey_factory(std::shared_ptr<FakeHotkeyState> state) {
    // Each call makes a new service over the same state, so hotkeys registered through an earlier
    // service still count as duplicates.
    return [state]() -> Result<std::unique_ptr<platform::HotkeyService>> {
        return std::unique_ptr<platform::HotkeyService>(std::make_unique<FakeHotkeyService>(state));
    };
}

}  // namespace zintu::fakes
