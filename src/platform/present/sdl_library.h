// SDL2, loaded from the system when the window presenter is chosen and never otherwise, so
// that headless and terminal runs start without it and a machine without it still runs.
#pragma once

#include <SDL.h>

#include <string>

#include "platform/internal.h"

// The SDL functions the window presenter calls, looked up in the loaded library.
struct SdlLibrary {
  decltype(&SDL_CreateRenderer) CreateRenderer;
  decltype(&SDL_CreateTexture) CreateTexture;
  decltype(&SDL_CreateWindow) CreateWindow;
  decltype(&SDL_Delay) Delay;
  decltype(&SDL_DestroyRenderer) DestroyRenderer;
  decltype(&SDL_DestroyTexture) DestroyTexture;
  decltype(&SDL_DestroyWindow) DestroyWindow;
  decltype(&SDL_GL_GetProcAddress) GL_GetProcAddress;
  decltype(&SDL_GetCurrentVideoDriver) GetCurrentVideoDriver;
  decltype(&SDL_GetDisplayBounds) GetDisplayBounds;
  decltype(&SDL_GetDisplayUsableBounds) GetDisplayUsableBounds;
  decltype(&SDL_GetError) GetError;
  decltype(&SDL_GetGlobalMouseState) GetGlobalMouseState;
  decltype(&SDL_GetModState) GetModState;
  decltype(&SDL_GetNumVideoDisplays) GetNumVideoDisplays;
  decltype(&SDL_GetRendererInfo) GetRendererInfo;
  decltype(&SDL_GetRendererOutputSize) GetRendererOutputSize;
  decltype(&SDL_GetTicks64) GetTicks64;
  decltype(&SDL_GetWindowDisplayIndex) GetWindowDisplayIndex;
  decltype(&SDL_GetWindowSize) GetWindowSize;
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_LockTexture) LockTexture;
  decltype(&SDL_PollEvent) PollEvent;
  decltype(&SDL_Quit) Quit;
  decltype(&SDL_RenderClear) RenderClear;
  decltype(&SDL_RenderCopy) RenderCopy;
  decltype(&SDL_RenderPresent) RenderPresent;
  decltype(&SDL_ResetHint) ResetHint;
  decltype(&SDL_SetHint) SetHint;
  decltype(&SDL_SetRenderDrawColor) SetRenderDrawColor;
  decltype(&SDL_SetTextureScaleMode) SetTextureScaleMode;
  decltype(&SDL_SetWindowFullscreen) SetWindowFullscreen;
  decltype(&SDL_SetWindowMinimumSize) SetWindowMinimumSize;
  decltype(&SDL_SetWindowSize) SetWindowSize;
  decltype(&SDL_SetWindowTitle) SetWindowTitle;
  decltype(&SDL_ShowWindow) ShowWindow;
  decltype(&SDL_ShowCursor) ShowCursor;
  decltype(&SDL_StartTextInput) StartTextInput;
  decltype(&SDL_UnlockTexture) UnlockTexture;
  decltype(&SDL_WaitEventTimeout) WaitEventTimeout;
};

// Loads SDL2 on the first call; nullptr with the reason in one line when it cannot.
const SdlLibrary* sdl_library(std::string& why_not);
