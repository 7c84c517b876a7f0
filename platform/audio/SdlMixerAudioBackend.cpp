/*
 * Turns float clips into device-format buffers and plays them on mixer channels. An object exists
 * only once open() has succeeded; loadClip() then appends one entry per clip, and play() finds the
 * clip by its index in that list. A started voice is tied to its channel through channelVoice_,
 * which channelOf() searches on behalf of setVolume, stop and isPlaying. Whether a voice has ended
 * is asked of the mixer each time, not tracked here. After shutdown() clears open_, plays return
 * 0.
 */
#include "platform/audio/SdlMixerAudioBackend.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <string>

#include "platform/audio/SoundClip.h"
#include "platform/core/Log.h"

namespace bd {

namespace {

// SDL_mixer keeps one global device; this guards against a second backend sharing it.
bool g_mixerInUse = false;

// An out-of-range value becomes the fallback, not the nearest limit: a frequency of 4000 turns
// into 44100 rather than 8000.
int clampSetting(int value, int low, int high, int fallback, const char* what) {
    if (value >= low && value <= high) return value;
    Log::warning(std::string("Audio: ") + what + " " + std::to_string(value) + " is out of range; using " +
                 std::to_string(fallback));
    return fallback;
}

// The negated test also sends NaN to 0, before lround could meet it. With MIX_MAX_VOLUME at 128, a
// volume of 0.3 gives 38.4 and so 38.
int mixVolume(float volume) {
    if (!(volume > 0.f)) return 0;
    if (volume >= 1.f) return MIX_MAX_VOLUME;
    return static_cast<int>(std::lround(volume * MIX_MAX_VOLUME));
}

// Gives s16 for AUDIO_S16SYS and f32 for AUDIO_F32SYS. Float is tested first because SDL's float
// formats carry the signed bit too.
std::string formatName(std::uint16_t format) {
    std::string name = SDL_AUDIO_ISFLOAT(format) ? "f" : (SDL_AUDIO_ISSIGNED(format) ? "s" : "u");
    return name + std::to_string(SDL_AUDIO_BITSIZE(format));
}

// Mix_Pause marks a channel with the SDL clock's milliseconds, and a mark of 0 reads as "not
// paused"; during SDL's first millisecond a pause would silently not happen.
void pauseChannel(int channel) {
    while (SDL_GetTicks() == 0) SDL_Delay(1);
    Mix_Pause(channel);
}

}  // namespace

std::unique_ptr<SdlMixerAudioBackend> SdlMixerAudioBackend::open(const SdlAudioSettings& settings,
                                                                 std::string& error) {
    if (g_mixerInUse) {
        error = "the mixer is already open in this process";
        return nullptr;
    }
    const int frequency = clampSetting(settings.frequency, 8000, 192000, 44100, "frequency");
    const int channels = clampSetting(settings.channels, 1, 8, 2, "channel count");
    const int chunkSize = clampSetting(settings.chunkSize, 128, 16384, 1024, "chunk size");
    const int mixChannels = clampSetting(settings.mixChannels, 2, 256, 16, "mixer channel count");
    // The upper limit leaves at least one channel for one-shots. With two mixer channels, the
    // default of 2 looping ones is out of range and becomes 1.
    const int loopChannels =
        clampSetting(settings.loopChannels, 1, mixChannels - 1, 1, "looping channel count");
    const std::uint16_t format = settings.format != 0 ? settings.format : AUDIO_S16SYS;

    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    // From here on a failure undoes what already succeeded, in reverse order, so a null result
    // leaves neither mixer nor subsystem held. The error text is copied first, since closing could
    // replace it.
    if (Mix_OpenAudio(frequency, format, channels, chunkSize) != 0) {
        error = Mix_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    int actualFrequency = 0, actualChannels = 0;
    Uint16 actualFormat = 0;
    if (Mix_QuerySpec(&actualFrequency, &actualFormat, &actualChannels) == 0) {
        error = Mix_GetError();
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }

    std::unique_ptr<SdlMixerAudioBackend> backend(new SdlMixerAudioBackend());
    backend->spec_ = {actualFrequency, actualFormat, actualChannels};
    // The mixer returns the count it really has, so the looping share is limited once more against
    // that.
    backend->mixChannels_ = Mix_AllocateChannels(mixChannels);
    backend->loopChannels_ = std::min(loopChannels, backend->mixChannels_ - 1);
    // Keeps the looping channels out of the mixer's own automatic choice as well.
    Mix_ReserveChannels(backend->loopChannels_);
    Mix_Volume(-1, MIX_MAX_VOLUME);
    backend->channelVoice_.assign(static_cast<std::size_t>(backend->mixChannels_), 0);
    backend->clips_.reserve(16);
    backend->open_ = true;
    g_mixerInUse = true;

    const char* driver = SDL_GetCurrentAudioDriver();
    Log::info("Audio: sdl_mixer on driver '" + std::string(driver ? driver : "?") + "', " +
              std::to_string(actualFrequency) + " Hz, " + std::to_string(actualChannels) + " channels, " +
              formatName(actualFormat));
    return backend;
}

SdlMixerAudioBackend::~SdlMixerAudioBackend() {
    shutdown();
}

const std::vector<std::uint8_t>& SdlMixerAudioBackend::converted(std::size_t clipIndex) const {
    static const std::vector<std::uint8_t> none;
    return clipIndex < clips_.size() ? clips_[clipIndex].bytes : none;
}

void SdlMixerAudioBackend::loadClip(std::size_t index, const SoundClip& clip) {
    // Clips must arrive in index order without gaps, because play() looks them up by position. For
    // the same reason a clip that fails to convert is still appended, with a null chunk.
    assert(index == clips_.size());
    (void)index;
    Converted converted;
    if (open_ && clip.valid()) {
        converted.bytes = convert(clip);
        if (!converted.bytes.empty()) {
            // The chunk points into the vector's heap buffer. Moving the entry into clips_ hands
            // that buffer on without relocating it, so the pointer holds; copying or resizing the
            // bytes would break it.
            converted.chunk =
                Mix_QuickLoad_RAW(converted.bytes.data(), static_cast<Uint32>(converted.bytes.size()));
            if (!converted.chunk)
                Log::warning("Audio: could not load clip '" + clip.name() + "': " + Mix_GetError());
        }
    }
    clips_.push_back(std::move(converted));
}

std::vector<std::uint8_t> SdlMixerAudioBackend::convert(const SoundClip& clip) const {
    std::vector<std::uint8_t> out;
    // SDL's resampler keeps back its last few hundred frames even when flushed, so the input gets
    // a tail of silence and the output is cut to the exact converted length afterwards.
    constexpr std::size_t kPadFrames = 4096;
    const std::size_t channels = static_cast<std::size_t>(clip.channels());
    std::vector<float> padded;
    padded.reserve(clip.samples().size() + kPadFrames * channels);
    padded.assign(clip.samples().begin(), clip.samples().end());
    padded.resize(clip.samples().size() + kPadFrames * channels, 0.f);
    const std::size_t inBytes = padded.size() * sizeof(float);
    if (inBytes > static_cast<std::size_t>(INT_MAX / 16)) {
        Log::warning("Audio: clip '" + clip.name() + "' is too long to load");
        return out;
    }

    SDL_AudioStream* stream =
        SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(clip.channels()), clip.sampleRate(), spec_.format,
                           static_cast<Uint8>(spec_.channels), spec_.frequency);
    bool ok = stream && SDL_AudioStreamPut(stream, padded.data(), static_cast<int>(inBytes)) == 0 &&
              SDL_AudioStreamFlush(stream) == 0;
    // Each pass grows the buffer by what the stream offers, then cuts it back to what was
    // delivered. A read of 0 bytes ends the loop, which could otherwise spin.
    while (ok) {
        const int available = SDL_AudioStreamAvailable(stream);
        if (available <= 0) break;
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(available));
        const int got = SDL_AudioStreamGet(stream, out.data() + at, available);
        if (got < 0) ok = false;
        out.resize(at + static_cast<std::size_t>(std::max(got, 0)));
        if (got <= 0) break;
    }
    if (!ok) {
        Log::warning("Audio: could not convert clip '" + clip.name() + "': " + SDL_GetError());
        out.clear();
    }
    if (stream) SDL_FreeAudioStream(stream);

    const std::size_t frameBytes =
        static_cast<std::size_t>(SDL_AUDIO_BITSIZE(spec_.format) / 8 * spec_.channels);
    // A clip of 11025 frames at 44100 Hz becomes 12000 frames on a 48000 Hz device; in stereo s16
    // a frame is 4 bytes, so 48000 bytes are kept.
    const auto wantedFrames = static_cast<std::size_t>(
        std::llround(static_cast<double>(clip.frameCount()) * spec_.frequency / clip.sampleRate()));
    // Takes the smaller of the whole frames delivered and the frames wanted; after a failed
    // conversion the buffer is empty and stays so.
    out.resize(std::min(out.size() - out.size() % frameBytes, wantedFrames * frameBytes));
    return out;
}

// With 16 channels and 2 kept for loops, a loop may take 0 or 1 and a one-shot 2 to 15, so neither
// kind can push out the other.
int SdlMixerAudioBackend::pickChannel(bool loop) const {
    const int first = loop ? 0 : loopChannels_;
    const int end = loop ? loopChannels_ : mixChannels_;
    for (int ch = first; ch < end; ++ch)
        if (!Mix_Playing(ch)) return ch;
    // All busy: the voice started longest ago gives way (ids grow with every start).
    int oldest = first;
    for (int ch = first + 1; ch < end; ++ch)
        if (channelVoice_[static_cast<std::size_t>(ch)] < channelVoice_[static_cast<std::size_t>(oldest)])
            oldest = ch;
    return oldest;
}

VoiceId SdlMixerAudioBackend::play(const PlayRequest& request) {
    if (!open_ || request.clipIndex >= clips_.size()) return 0;
    Mix_Chunk* chunk = clips_[request.clipIndex].chunk;
    if (!chunk) return 0;
    const int ch = pickChannel(request.loop);
    Mix_HaltChannel(ch);
    // The volume is set while the channel is silent, so no sample of the new voice mixes at the old one.
    Mix_Volume(ch, mixVolume(request.volume));
    // A loop count of -1 repeats without end, 0 plays once. On failure channelVoice_ keeps the
    // previous id, which channelOf() reports as not playing because the channel was halted above.
    if (Mix_PlayChannel(ch, chunk, request.loop ? -1 : 0) < 0) {
        Log::warning(std::string("Audio: could not play a clip: ") + Mix_GetError());
        return 0;
    }
    // An earlier setPaused(true) reached only the channels sounding then, so a voice started
    // during the pause has to be held on its own.
    if (paused_) pauseChannel(ch);
    const VoiceId id = nextVoice_++;
    channelVoice_[static_cast<std::size_t>(ch)] = id;
    return id;
}

int SdlMixerAudioBackend::channelOf(VoiceId voice) const {
    if (!open_ || voice == 0) return -1;
    // Ids stay in the table after their sound ends, until the channel is reused, so a match counts
    // only while the mixer calls the channel busy. A paused channel still counts as playing.
    for (std::size_t ch = 0; ch < channelVoice_.size(); ++ch)
        if (channelVoice_[ch] == voice) return Mix_Playing(static_cast<int>(ch)) ? static_cast<int>(ch) : -1;
    return -1;
}

void SdlMixerAudioBackend::setVolume(VoiceId voice, float volume) {
    const int ch = channelOf(voice);
    if (ch >= 0) Mix_Volume(ch, mixVolume(volume));
}

void SdlMixerAudioBackend::stop(VoiceId voice) {
    const int ch = channelOf(voice);
    if (ch >= 0) Mix_HaltChannel(ch);
}

void SdlMixerAudioBackend::stopAll() {
    if (open_) Mix_HaltChannel(-1);
}

bool SdlMixerAudioBackend::isPlaying(VoiceId voice) const {
    return channelOf(voice) >= 0;
}

void SdlMixerAudioBackend::setPaused(bool paused) {
    paused_ = paused;
    if (!open_) return;
    if (paused)
        pauseChannel(-1);
    else
        Mix_Resume(-1);
}

void SdlMixerAudioBackend::shutdown() {
    if (!open_) return;
    // Channels stop before their chunks are freed, and the chunks go before clips_ releases the
    // samples they point at and before the mixer closes. The test of open_ above makes a second
    // call, such as the destructor's after an explicit shutdown, do nothing.
    Mix_HaltChannel(-1);
    for (Converted& c : clips_)
        if (c.chunk) Mix_FreeChunk(c.chunk);
    clips_.clear();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    open_ = false;
    g_mixerInUse = false;
}

}  // namespace bd
