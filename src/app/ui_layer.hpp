#pragma once
// The control panel as the application sees it. The panel lives in the layer above and
// reaches into App; App only calls it through this interface.
#include "runner/runner.hpp"

namespace zintu::app {

class App;

class UiLayer {
public:
    virtual ~UiLayer() = default;
    // Fonts and dark visuals, once from App's constructor with the toolkit context current.
    virtual void setup_look() = 0;
    // The whole UI pass of one frame: background, scene, panel, dropped files, actions.
    virtual void pass(App& app, runner::Context& ctx, runner::Frame& frame) = 0;
};

}  // namespace zintu::app
