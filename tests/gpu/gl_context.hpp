/*
 * Owns SDL video, one hidden window and one GL context for as long as the object lives. create()
 * walks at most two driver names, and try_driver() does the whole setup for one of them: start
 * video, set the context attributes, make the window, make the context and make it current. Each
 * failed step undoes what came before it and appends "driver: SDL error; " to the reason text, so
 * the next driver starts with video stopped. The destructor releases the same things in reverse
 * order.
 */
#pragma once
// A hidden SDL window with a current OpenGL 4.3 core debug context, for tests that draw.
// Uses SDL_VIDEODRIVER when set, else the offscreen driver (no X needed), else X11 when
// DISPLAY is set. create() returns null with the reason when no context can be made.
#include <cstdlib>
#include <memory>
#include <string>

#include <SDL2/SDL.h>

namespace zintu::testing {

class GlTestContext {
public:
    static std::unique_ptr<GlTestContext> create(int width, int height, std::string* why) {
        std::string reasons;
        const char* forced = std::getenv("SDL_VIDEODRIVER");
        // With SDL_VIDEODRIVER unset and DISPLAY set, the order is offscreen then x11; a null
        // second entry is skipped below.
        const char* candidates[] = {forced && *forced ? forced : "offscreen", std::getenv("DISPLAY") ? "x11" : nullptr};
        for (const char* driver : candidates) {
            if (!driver) continue;
            if (auto ctx = try_driver(driver, width, height, &reasons)) return ctx;
        }
        if (why) *why = reasons.empty() ? "no video driver to try" : reasons;
        return nullptr;
    }

    // The context is detached before it is deleted and the window destroyed before video is shut
    // down: the reverse of try_driver.
    ~GlTestContext() {
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
        SDL_DestroyWindow(window_);
        SDL_VideoQuit();
    }
    GlTestContext(const GlTestContext&) = delete;
    GlTestContext& operator=(const GlTestContext&) = delete;

    SDL_Window* window() const { return window_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    // Private: only try_driver makes objects, so each one holds a window and a context that were
    // both created.
    GlTestContext(SDL_Window* w, SDL_GLContext c, int width, int height)
        : window_(w), context_(c), width_(width), height_(height) {}

    static std::unique_ptr<GlTestContext> try_driver(const char* driver, int width, int height, std::string* reasons) {
        if (SDL_VideoInit(driver) != 0) {
            *reasons += std::string(driver) + ": " + SDL_GetError() + "; ";
            return nullptr;
        }
        // Reset and set before the window is made, as SDL reads these when it creates the window
        // and the context.
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_DEBUG_FLAG);
        SDL_Window* w = SDL_CreateWindow("zintu test", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!w) {
            *reasons += std::string(driver) + ": " + SDL_GetError() + "; ";
            SDL_VideoQuit();
            return nullptr;
        }
        SDL_GLContext c = SDL_GL_CreateContext(w);
        if (!c) {
            *reasons += std::string(driver) + ": " + SDL_GetError() + "; ";
            SDL_DestroyWindow(w);
            SDL_VideoQuit();
            return nullptr;
        }
        SDL_GL_MakeCurrent(w, c);
        return std::unique_ptr<GlTestContext>(new GlTestContext(w, c, width, height));
    }

    SDL_Window* window_;
    SDL_GLContext context_;
    int width_;
    int height_;
};

}  // namespace zintu::testing
