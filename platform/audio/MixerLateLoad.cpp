// The SDL_mixer functions the sound backend calls, forwarding to SDL_mixer opened at the first of
// them (see LateLibrary.h): SDL_mixer brings its decoders and synthesisers (about forty libraries)
// that the game's generated sounds never use, so they load when the sound output opens, after the
// window's first frame, not at start-up. Without SDL_mixer, Mix_OpenAudio fails with the reason
// (as SDL's error text, which Mix_GetError is), the game runs muted and the rest do nothing.
#include <SDL.h>
#include <SDL_mixer.h>

#include "platform/core/LateLibrary.h"

namespace {

bd::LateLibrary& mixerLibrary() {
    static bd::LateLibrary library(BELTDROP_SDL_MIXER_SONAME);
    return library;
}

}  // namespace

extern "C" {

int SDLCALL Mix_OpenAudio(int frequency, Uint16 format, int channels, int chunkSize) {
    BD_LATE_FUNCTION(mixerLibrary(), Mix_OpenAudio);
    if (real) return real(frequency, format, channels, chunkSize);
    SDL_SetError("%s", mixerLibrary().error().c_str());
    return -1;
}

int SDLCALL Mix_QuerySpec(int* frequency, Uint16* format, int* channels) {
    BD_LATE_FUNCTION(mixerLibrary(), Mix_QuerySpec);
    return real ? real(frequency, format, channels) : 0;
}

void SDLCALL Mix_CloseAudio(void) {
    BD_LATE_FUNCTION(mixerLibrary(), Mix_CloseAudio);
    if (real) real();
}

int SDLCALL Mix_AllocateChannels(int count) {
    BD_LATE_FUNCTION(mixerLibrary(), Mix_AllocateChannels);
    return real ? real(count) : 0;
}

int SDLCALL Mix_ReserveChannels(int count) {
    BD_LATE_FUNCTION(mixerLibrary(), Mix_ReserveChannels);
    return real ? real(count) : 0;
}

Mix_Chunk* SDLCALL Mix_QuickLoad_RAW(Uint8* samples, Uint32 bytes) {
    BD_LATE_FUNCTION(mixerLibrary(), Mix_QuickLoad_RAW);
    return real ? real(samples, bytes) : nullptr;
}

void SDLCALL Mix_FreeChunk(Mix_Chunk* chunk) {
    BD_LATE_FUNCTION(mixerLibrary(), Mix_FreeChunk);
    if (real) real(chunk);
}

// Before SDL_mixer 2.6 Mix_PlayChannel is a macro over Mix_PlayChannelTimed.
#ifdef Mix_PlayChannel
int SDLCALL Mix_PlayChannelTimed(int channel, Mix_Chunk* chunk, int loops, int ticks) {
    BD_LATE_FUNCTION(mixerLibrary(), Mix_PlayChannelTimed);
    return real ? real(channel, chunk, loops, ticks) : -1;
}
#else
int SDLCALL Mix_PlayChannel(int channel, Mix_Chunk* chunk, int loops) {
    BD_LATE_FUNCTION(mixerLibrary(), Mix_PlayChannel);
    return real ? real(channel, chunk, loops) : -1;
}
#endif

int SDLCALL Mix_Volume(int channel, int volume) {
    BD_LATE_FUNCTION(mixerLibrary(), Mix_Volume);
    return real ? real(channel, volume) : 0;
}

int SDLCALL Mix_HaltChannel(int channel) {
    BD_LATE_FUNCTION(mixerLibrary(), Mix_HaltChannel);
    return real ? real(channel) : 0;
}

void SDLCALL Mix_Pause(int channel) {
    BD_LATE_FUNCTION(mixerLibrary(), Mix_Pause);
    if (real) real(channel);
}

void SDLCALL Mix_Resume(int channel) {
    BD_LATE_FUNCTION(mixerLibrary(), Mix_Resume);
    if (real) real(channel);
}

int SDLCALL Mix_Paused(int channel) {
    BD_LATE_FUNCTION(mixerLibrary(), Mix_Paused);
    return real ? real(channel) : 0;
}

int SDLCALL Mix_Playing(int channel) {
    BD_LATE_FUNCTION(mixerLibrary(), Mix_Playing);
    return real ? real(channel) : 0;
}

}  // extern "C"
