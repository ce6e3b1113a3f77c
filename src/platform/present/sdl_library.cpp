/*
 * Opens SDL2 at run time and fills one process-wide table with the addresses of its functions.
 * sdl_library is the way in: its first call runs load, which opens the library and has bind_all
 * look up each name through bind. The outcome stays in the file's static state, so later calls
 * return the same table or the same reason. The table is handed out only after every lookup
 * succeeded, so a caller that gets it need not check single entries for null.
 */
#include "platform/present/sdl_library.h"

#include <dlfcn.h>

namespace {

// The name of SDL2's shared library as the system installs it for programs to run with.
constexpr const char* library_file = "libSDL2-2.0.so.0";

SdlLibrary library = {};
// Tells "not attempted yet" from "attempted and failed", which loaded alone cannot.
bool tried = false;
bool loaded = false;
std::string failure;

// Function is deduced from the slot, so the cast in here follows the type the header declares for
// that entry.
template <typename Function>
bool bind(void* handle, const char* name, Function& slot) {
  void* address = dlsym(handle, name);
  if (address == nullptr) {
    failure = std::string("SDL2 lacks ") + name;
    return false;
  }
  slot = reinterpret_cast<Function>(address);
  return true;
}

// The && chain stops at the first missing name, so failure names that one: without SDL_GetTicks64
// it reads "SDL2 lacks SDL_GetTicks64", with the slots before it already filled and those after it
// still null.
bool bind_all(void* handle) {
  return bind(handle, "SDL_CreateRenderer", library.CreateRenderer) &&
         bind(handle, "SDL_CreateTexture", library.CreateTexture) &&
         bind(handle, "SDL_CreateWindow", library.CreateWindow) &&
         bind(handle, "SDL_Delay", library.Delay) &&
         bind(handle, "SDL_DestroyRenderer", library.DestroyRenderer) &&
         bind(handle, "SDL_DestroyTexture", library.DestroyTexture) &&
         bind(handle, "SDL_DestroyWindow", library.DestroyWindow) &&
         bind(handle, "SDL_GL_GetProcAddress", library.GL_GetProcAddress) &&
         bind(handle, "SDL_GetCurrentVideoDriver", library.GetCurrentVideoDriver) &&
         bind(handle, "SDL_GetDisplayBounds", library.GetDisplayBounds) &&
         bind(handle, "SDL_GetDisplayUsableBounds", library.GetDisplayUsableBounds) &&
         bind(handle, "SDL_GetError", library.GetError) &&
         bind(handle, "SDL_GetGlobalMouseState", library.GetGlobalMouseState) &&
         bind(handle, "SDL_GetModState", library.GetModState) &&
         bind(handle, "SDL_GetNumVideoDisplays", library.GetNumVideoDisplays) &&
         bind(handle, "SDL_GetRendererInfo", library.GetRendererInfo) &&
         bind(handle, "SDL_GetRendererOutputSize", library.GetRendererOutputSize) &&
         bind(handle, "SDL_GetTicks64", library.GetTicks64) &&
         bind(handle, "SDL_GetWindowDisplayIndex", library.GetWindowDisplayIndex) &&
         bind(handle, "SDL_GetWindowSize", library.GetWindowSize) &&
         bind(handle, "SDL_InitSubSystem", library.InitSubSystem) &&
         bind(handle, "SDL_LockTexture", library.LockTexture) &&
         bind(handle, "SDL_PollEvent", library.PollEvent) &&
         bind(handle, "SDL_Quit", library.Quit) &&
         bind(handle, "SDL_RenderClear", library.RenderClear) &&
         bind(handle, "SDL_RenderCopy", library.RenderCopy) &&
         bind(handle, "SDL_RenderPresent", library.RenderPresent) &&
         bind(handle, "SDL_ResetHint", library.ResetHint) &&
         bind(handle, "SDL_SetHint", library.SetHint) &&
         bind(handle, "SDL_SetRenderDrawColor", library.SetRenderDrawColor) &&
         bind(handle, "SDL_SetTextureScaleMode", library.SetTextureScaleMode) &&
         bind(handle, "SDL_SetWindowFullscreen", library.SetWindowFullscreen) &&
         bind(handle, "SDL_SetWindowMinimumSize", library.SetWindowMinimumSize) &&
         bind(handle, "SDL_SetWindowSize", library.SetWindowSize) &&
         bind(handle, "SDL_SetWindowTitle", library.SetWindowTitle) &&
         bind(handle, "SDL_ShowWindow", library.ShowWindow) &&
         bind(handle, "SDL_ShowCursor", library.ShowCursor) &&
         bind(handle, "SDL_StartTextInput", library.StartTextInput) &&
         bind(handle, "SDL_UnlockTexture", library.UnlockTexture) &&
         bind(handle, "SDL_WaitEventTimeout", library.WaitEventTimeout);
}

bool load() {
  // RTLD_NOW resolves the library's own symbols here, so an unresolved one fails the load and not
  // some later call.
  void* handle = dlopen(library_file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    failure = std::string("SDL2 cannot be loaded (") + dlerror() + ")";
    return false;
  }
  // On success the handle is left open on purpose: closing it could unmap the code the table
  // points to.
  if (bind_all(handle)) return true;
  dlclose(handle);
  return false;
}

}  // namespace

const SdlLibrary* sdl_library(std::string& why_not) {
  if (!tried) {
    // Set before the attempt and never cleared, so a failed load is not tried again.
    tried = true;
    loaded = load();
  }
  if (!loaded) {
    why_not = failure;
    return nullptr;
  }
  return &library;
}
