/*
 * Samples the ball's height through a run, keeps a level's best run in a file of its own and
 * replays it as a ghost level with the real ball. update() drives this by watching the gameplay
 * flag: its rise can start a fresh track and load the level's best, frames in play add the samples
 * due and place the ghost, and its fall closes the track and compares it with the best. current_
 * is being recorded, best_ is replayed, and read_ takes in a file before it is swapped into best_.
 * awake() must come first, as it reserves the buffers and opens the folder.
 */
#include "ui/GhostBall.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "levels/VQ_LevelGenerator.h"
#include "platform/core/GameClock.h"
#include "platform/core/Log.h"
#include "platform/core/Packing.h"
#include "platform/core/Services.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/SceneObject.h"
#include "platform/storage/AtomicFile.h"
#include "platform/storage/SaveStore.h"
#include "session/VQ_GameplayManager.h"
#include "session/VQ_SceneManager.h"

namespace {

constexpr std::size_t kHeaderWords = 5;  // level, bars, passed, score, count
constexpr std::size_t kMaxFileBytes =
    GhostTrack::kMagic.size() + 4 * kHeaderWords + 4 * GhostTrack::kMaxSamples + 4;

// Lowest byte first whatever the machine's own order: 0x0102 goes out as 02 01 00 00.
void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// The caller must have checked that four bytes lie at this offset. They go through uint8_t because
// a signed char of 0x80 or more would spread its sign over the higher bits.
std::uint32_t takeU32(std::string_view bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]))
             << (8 * i);
    return v;
}

}  // namespace

// A pass beats a failed run, then the higher score wins, then the shorter track. Of two equal runs
// neither is better, so the one already kept stays.
bool GhostTrack::betterThan(const GhostTrack& other) const {
    if (passed != other.passed) return passed;
    if (score != other.score) return score > other.score;
    return heights.size() < other.heights.size();
}

// With 3 heights, a time of 1.25 samples gives i = 1 and f = 0.25, a quarter of the way from
// heights[1] to heights[2]. At 2.5 samples there is no next height and the last one holds; from 3
// on the result is false and height is left untouched.
bool GhostTrack::heightAt(float seconds, float& height) const {
    if (heights.empty() || seconds < 0.f) return false;
    const float at = seconds * kSampleRate;
    const std::size_t i = static_cast<std::size_t>(at);
    if (i + 1 >= heights.size()) {
        if (i + 1 > heights.size()) return false;
        height = heights.back();
        return true;
    }
    const float f = at - static_cast<float>(i);
    height = heights[i] + (heights[i + 1] - heights[i]) * f;
    return true;
}

// Appends to out, so the checksum runs from start and leaves out whatever was there before.
void GhostTrack::encode(std::string& out) const {
    const std::size_t start = out.size();
    out.append(kMagic);
    putU32(out, static_cast<std::uint32_t>(level));
    putU32(out, static_cast<std::uint32_t>(bars));
    putU32(out, passed ? 1u : 0u);
    putU32(out, static_cast<std::uint32_t>(score));
    putU32(out, static_cast<std::uint32_t>(heights.size()));
    for (const float h : heights) putU32(out, std::bit_cast<std::uint32_t>(h));
    putU32(out, bd::Crc32(std::string_view(out).substr(start)));
}

// Writes to out only after the checks have passed, so refused bytes leave it as it was.
bool GhostTrack::decode(std::string_view bytes, GhostTrack& out) {
    const std::size_t head = kMagic.size() + 4 * kHeaderWords;
    if (bytes.size() < head + 4 || bytes.substr(0, kMagic.size()) != kMagic) return false;
    const std::uint32_t count = takeU32(bytes, kMagic.size() + 16);
    // The size must match the count exactly: 10 heights need head + 40 + 4 bytes. That keeps the
    // reads below within bytes.
    if (count > kMaxSamples || bytes.size() != head + 4 * static_cast<std::size_t>(count) + 4) return false;
    if (bd::Crc32(bytes.substr(0, bytes.size() - 4)) != takeU32(bytes, bytes.size() - 4)) return false;
    const std::uint32_t level = takeU32(bytes, kMagic.size()), bars = takeU32(bytes, kMagic.size() + 4);
    const std::uint32_t passed = takeU32(bytes, kMagic.size() + 8),
                        score = takeU32(bytes, kMagic.size() + 12);
    // The limits keep the casts to int in range. A level of -1 would read back as 4294967295 and
    // is refused here.
    if (level > 1000000 || bars > 1000000 || passed > 1 || score > 100000000) return false;
    for (std::uint32_t k = 0; k < count; ++k)
        if (!std::isfinite(std::bit_cast<float>(takeU32(bytes, head + 4 * k)))) return false;
    out.level = static_cast<int>(level);
    out.bars = static_cast<int>(bars);
    out.passed = passed == 1;
    out.score = static_cast<int>(score);
    out.heights.clear();  // within the room the caller reserved
    for (std::uint32_t k = 0; k < count; ++k)
        out.heights.push_back(std::bit_cast<float>(takeU32(bytes, head + 4 * k)));
    return true;
}

// instance may already point at a newer object, hence the comparison. The folder stays open past
// onDestroy() until here.
GhostBall::~GhostBall() {
    if (instance == this) instance = nullptr;
    if (dirFd_ >= 0) ::close(dirFd_);
}

bool GhostBall::ShownSetting(const bd::SaveStore& saves) {
    return saves.loadBool(s_ShowID, true);
}

void GhostBall::awake() {
    instance = this;
    current_.heights.reserve(GhostTrack::kMaxSamples);
    best_.heights.reserve(GhostTrack::kMaxSamples);
    read_.heights.reserve(GhostTrack::kMaxSamples);
    bytes_.reserve(kMaxFileBytes + 1);  // a longer file shows by filling it
    bd::SaveStore& saves = bd::required(services().saves);
    b_Shown = ShownSetting(saves);
    if (saves.usable()) {
        const std::filesystem::path folder = saves.folder() / "ghosts";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        // Whether the folder was created is judged by this open alone. While dirFd_ is negative,
        // loadBest() finds nothing and Keep() refuses.
        dirFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd_ < 0)
            bd::Log::warning("Ghost: the folder for the best runs cannot be opened; none are kept");
    }
    if (mr_Ghost) mr_Ghost->setVisible(false);
}

void GhostBall::onDestroy() {
    if (instance == this) instance = nullptr;
}

void GhostBall::SetShown(bool shown) {
    // Only the drawing depends on this flag in update(); runs are still sampled and kept while the
    // ghost is off.
    b_Shown = shown;
    bd::required(services().saves).saveBool(s_ShowID, shown);
    if (!shown && mr_Ghost) mr_Ghost->setVisible(false);  // on: it shows from the next frame
}

bool GhostBall::Drawn() const {
    return mr_Ghost && mr_Ghost->visible();
}

// The result points into name_, which the next call overwrites, so use it at once.
const char* GhostBall::fileName(int level) {
    std::snprintf(name_, sizeof name_, "level-%d.bdghost", level);
    return name_;
}

void GhostBall::loadBest(int level) {
    // The best already in memory is current, because endRun() updates it together with the file.
    if (best_.level == level) return;
    best_.level = -1;
    best_.heights.clear();
    if (dirFd_ < 0) return;
    const int fd = ::openat(dirFd_, fileName(level), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;                // no best of this level yet
    bytes_.resize(kMaxFileBytes + 1);  // within the room taken at the start
    std::size_t got = 0;
    // A read may return fewer bytes than asked for, so it repeats until the end, an error or a
    // full buffer.
    while (got < bytes_.size()) {
        const ssize_t n = ::read(fd, bytes_.data() + got, bytes_.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // The level inside the file must agree with its name. Swapping hands over the heights without
    // copying and leaves both tracks their reserved room.
    if (got <= kMaxFileBytes && GhostTrack::decode(std::string_view(bytes_.data(), got), read_) &&
        read_.level == level)
        std::swap(best_, read_);
    bytes_.clear();
}

bool GhostBall::Keep(const GhostTrack& track) {
    if (dirFd_ < 0 || track.level < 0) return false;
    bytes_.clear();
    track.encode(bytes_);
    std::string why;
    const bool ok = bd::writeFileAtomicallyAt(dirFd_, fileName(track.level), bytes_, why);
    if (!ok) bd::Log::warning("Ghost: the best run of a level could not be kept (" + why + ")");
    bytes_.clear();
    return ok;
}

void GhostBall::startRun(int level) {
    loadBest(level);
    current_.level = level;
    current_.bars = _Levels ? _Levels->GetLevelBarCount() : 0;
    current_.passed = false;
    current_.score = 0;
    current_.heights.clear();
    playSeconds_ = 0.f;
    // A best of another layout of the level's index is no best of this one.
    if (best_.level == level && best_.bars != current_.bars) {
        // With no best in memory, the next finished run of this level counts as the best and
        // replaces the file.
        best_.level = -1;
        best_.heights.clear();
    }
}

void GhostBall::endRun() {
    // Relies on update() having checked t_Ball.
    if (current_.level < 0 || current_.heights.empty()) return;
    // Where the run stopped (the floor, the bar it died on), on the next sample's place: the
    // ghost of this run comes to rest there too.
    if (current_.heights.size() < GhostTrack::kMaxSamples) current_.heights.push_back(t_Ball->position().y);
    current_.score = _Gameplay ? _Gameplay->i_CurrentScore : 0;
    current_.passed = _Gameplay && current_.bars > 0 && _Gameplay->i_PassedBars >= current_.bars;
    if (best_.level == current_.level && !current_.betterThan(best_)) return;
    // best_ changes only once the file is written, so the two stay in step.
    if (!Keep(current_)) return;
    // The run goes on after a second chance: the best is a copy, within room already taken.
    best_.level = current_.level;
    best_.bars = current_.bars;
    best_.passed = current_.passed;
    best_.score = current_.score;
    best_.heights.assign(current_.heights.begin(), current_.heights.end());
}

// At 0.1 s a frame, the second frame has t x 30 = 3, so heights 1, 2 and 3 are all taken from that
// one position; at 60 frames a second a height is due every other frame.
void GhostBall::update() {
    if (!_Gameplay || !t_Ball) return;
    const bool active = _Gameplay->b_GameplayActive;
    if (active && !wasActive_) {
        // A run starts afresh with no score and no bar passed; a second chance goes on with both.
        if (_Gameplay->i_CurrentScore == 0 && _Gameplay->i_PassedBars == 0)
            startRun(_Scenes ? _Scenes->i_LastLevel : 0);
    } else if (!active && wasActive_) {
        endRun();
    }
    wasActive_ = active;
    if (!active) {
        // A negative time hides the ghost. playSeconds_ stands still meanwhile, so a second chance
        // resumes the track where it stopped.
        place(-1.f);
        return;
    }
    // Height k is the ball's in the first frame at or past k/30 s of play; the ghost shows the
    // best run's at the same time.
    const float t = playSeconds_;
    // (A thousandth of a sample's spacing of slack: the summed frame times fall a rounding short
    // of k/30 where they should meet it.)
    while (current_.heights.size() < GhostTrack::kMaxSamples &&
           static_cast<float>(current_.heights.size()) <= t * GhostTrack::kSampleRate + 1e-3f)
        current_.heights.push_back(t_Ball->position().y);
    // Placed before the clock advances, so the ghost and this frame's samples share the same time.
    place(t);
    playSeconds_ += bd::required(services().clock).deltaTime();
}

void GhostBall::place(float seconds) {
    placedAt_ = seconds;
    if (!mr_Ghost) return;
    float height = 0.f;
    const bool show = b_Shown && seconds >= 0.f && best_.level >= 0 && best_.level == current_.level &&
                      best_.heightAt(seconds, height);
    mr_Ghost->setVisible(show);
    if (!show) return;
    // Only the height is replayed; x follows the live ball, and f_Behind shifts the ghost in
    // depth.
    const bd::Vec3 ball = t_Ball->position();
    mr_Ghost->object().setPosition(bd::Vec3(ball.x, height, ball.z + f_Behind));
}
