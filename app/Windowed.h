#pragma once
// The windowed front-end: the same game and frame loop as headless, with real frame
// time, an SDL window drawn by the OpenGL renderer, device input, sound and rumble.
#include <filesystem>

#include "app/Headless.h"
#include "engine/platform/sdl/SdlWindow.h"

namespace tl {

struct WindowedOptions {
  HeadlessOptions game;
  WindowOptions window;
  bool fixedFrameTime = false;       // frames take game.frameTime each (reproducible screenshots)
  std::filesystem::path screenshot;  // write frame `game.frames` (or the last) as a PNG, then quit
  long long benchFrames = -1;        // time the last this many frames (of game.frames), print the figures
  std::filesystem::path benchFile;   // also write each timed frame's times there (CSV)
};

/// Runs the game in a window; returns the process exit code (1 when no window opens).
int RunWindowed(const WindowedOptions& options);

}  // namespace tl
