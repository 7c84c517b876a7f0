/*
 * Animates values, texts and transforms over game time, and runs delayed calls and groups, from a
 * pool of reusable slots. Starting one takes a slot from the free list and appends an entry to
 * active_. Each step walks those entries, reads the start value once the delay is over, writes
 * eased values and finally ends the tween, which reports to its group. Handles pair a slot index
 * with a generation, so a handle that outlives its tween resolves to null. Callbacks may start or
 * kill tweens during a walk, so walks go by index up to a fixed count while busy_ holds off
 * compaction.
 */
#include "platform/tween/TweenManager.h"

#include <cassert>
#include <cmath>
#include <string>

#include "platform/core/GameClock.h"
#include "platform/core/Log.h"
#include "platform/scene/SceneObject.h"
#include "platform/tween/TweenCurves.h"
#include "platform/tween/TypedText.h"

namespace bd {

namespace {

// Stands for no slot, both in invoking_ when no getter or setter is running and in Slot::group
// when a tween has no group.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::uint32_t kChunkSize = 256;
// Text buffers reserved in every slot, so that typing the game's texts never allocates.
constexpr std::size_t kTextReserve = 64;

// Whether a slot is in use is decided by Slot::live, not by Free: a tween that ended inside its
// own setter keeps its kind until it is recycled.
enum class Kind : std::uint8_t { Free, Tween, Call, Group };
// Where a tween writes: through its setter, or into its scene object's transform.
enum class Channel : std::uint8_t { Custom, Position, LocalPosition, Rotation, LocalRotation, LocalScale };
// The shape decides what Slot::to means: an end value for Lerp and Jump, but an offset from the
// start for Punch, which therefore ends where it began.
enum class Shape : std::uint8_t { Lerp, Punch, Jump };

Vec4 quatToVec4(const Quat& q) {
    return {q.x, q.y, q.z, q.w};
}
// The Quat constructor takes w first while the Vec4 form keeps w last, so the order has to change
// here.
Quat vec4ToQuat(const Vec4& v) {
    return Quat(v.w, v.x, v.y, v.z);
}

// NaN fails the >= test, so NaN, negative and infinite durations all become 0, which makes the
// tween complete at the first step after its delay.
float checkedDuration(float seconds) {
    if (seconds >= 0.f && std::isfinite(seconds)) return seconds;
    Log::warning("Tween duration " + std::to_string(seconds) + " is not a time; using 0");
    return 0.f;
}

bool isRotation(Channel c) {
    return c == Channel::Rotation || c == Channel::LocalRotation;
}

}  // namespace

struct TweenManager::Slot {
    // Raised by finish each time the slot's tween ends. Handles, entries of active_ and group
    // links compare it to tell the present tween from an earlier one in the same slot.
    std::uint32_t generation = 1;
    Kind kind = Kind::Free;
    ValueType type = ValueType::None;
    Channel channel = Channel::Custom;
    Shape shape = Shape::Lerp;
    Ease ease = Ease::Linear;
    bool live = false;
    // Set once captureStart has run, so the start value is read a single time, even with several
    // loops.
    bool started = false;
    bool snapping = false;
    bool watched = false;
    bool richText = false;
    bool releasePending = false;  // ended while its own getter or setter ran: recycled after it
    // Number of plays; -1 repeats until the tween is killed, unless its duration is 0.
    int loops = 1;
    // Game time of allocation. The delay is added at each step instead of being stored in here, so
    // the handle can still change it after the tween was created.
    double createdAt = 0.0;
    float delay = 0.f;
    float duration = 0.f;
    float param0 = 0.f;  // punch: oscillations; jump: height
    float param1 = 0.f;  // punch: elasticity; jump: count
    Vec4 from{0.f};      // start value (a punch's Euler start for rotations)
    Vec4 to{0.f};        // end value, or a punch's offset
    Vec4 startRotation{0.f};
    SlerpPath slerp;  // a rotation blend's arc, prepared when the tween starts
    TweenId id;
    LifetimeWatch watch;
    SceneObject* object = nullptr;
    Getter get;
    Setter set;
    TweenAction onComplete;
    std::string textFrom, textTo, textShown;
    // Visible characters of textTo, counted once at the start; apply scales it by the eased
    // progress.
    std::size_t textLength = 0;
    // Membership of a group (members), or the group's own counts (groups).
    std::uint32_t group = kNone;
    // Generation of the group when this tween joined, so that a later user of the group's slot is
    // not mistaken for it.
    std::uint32_t groupGeneration = 0;
    std::uint32_t members = 0;
    // Members that have not ended yet. The group can finish once this is 0; members keeps the
    // total, which tells an empty group from a used-up one.
    std::uint32_t pending = 0;
    std::uint32_t completedMembers = 0;
};

// --- handles ----------------------------------------------------------------------------------

TweenRef TweenRef::ease(Ease curve) const {
    // The setters of the handle all follow this pattern: a handle without a manager or with an
    // ended tween changes nothing, and returning the handle keeps the chain going.
    if (auto* s = manager_ ? manager_->resolve(slot_, generation_) : nullptr) s->ease = curve;
    return *this;
}

// A delay set on a running tween shifts its whole timeline, because advance works out the begin
// time anew at each step; the captured start value stays.
TweenRef TweenRef::delay(float seconds) const {
    if (auto* s = manager_ ? manager_->resolve(slot_, generation_) : nullptr)
        s->delay = seconds > 0.f && std::isfinite(seconds) ? seconds : 0.f;
    return *this;
}

// Negative counts are folded into -1, since advance tests for loops > 0 before it looks for the
// end of the last loop.
TweenRef TweenRef::loops(int count) const {
    if (auto* s = manager_ ? manager_->resolve(slot_, generation_) : nullptr) {
        if (count == 0) {
            Log::warning("Tween loop count 0; playing it once");
            count = 1;
        }
        s->loops = count < 0 ? -1 : count;
    }
    return *this;
}

TweenRef TweenRef::id(std::string_view name) const {
    if (auto* s = manager_ ? manager_->resolve(slot_, generation_) : nullptr) manager_->setId(*s, name);
    return *this;
}

TweenRef TweenRef::snapping(bool on) const {
    if (auto* s = manager_ ? manager_->resolve(slot_, generation_) : nullptr) s->snapping = on;
    return *this;
}

TweenRef TweenRef::onComplete(TweenAction action) const {
    if (auto* s = manager_ ? manager_->resolve(slot_, generation_) : nullptr)
        s->onComplete = std::move(action);
    return *this;
}

// From the next step on, a dead watch ends the tween without completion, even while its delay is
// still running.
TweenRef TweenRef::target(const LifetimeWatch& watch) const {
    if (auto* s = manager_ ? manager_->resolve(slot_, generation_) : nullptr) {
        s->watch = watch;
        s->watched = true;
    }
    return *this;
}

bool TweenRef::isActive() const {
    return manager_ && manager_->resolve(slot_, generation_) != nullptr;
}

void TweenRef::kill(bool complete) const {
    if (manager_ && manager_->resolve(slot_, generation_)) manager_->kill(slot_, complete);
}

// Members that have already ended are skipped without a message, so they count neither as pending
// nor as completed.
TweenGroup TweenGroup::join(const TweenRef& member) const {
    if (!manager_ || !manager_->resolve(slot_, generation_)) return *this;
    if (member.manager_ != manager_) {
        assert(member.manager_ == nullptr && "a group joins tweens of its own manager only");
        return *this;
    }
    if (manager_->resolve(member.slot_, member.generation_)) manager_->join(slot_, member.slot_);
    return *this;
}

TweenGroup TweenGroup::onComplete(TweenAction action) const {
    if (auto* s = manager_ ? manager_->resolve(slot_, generation_) : nullptr)
        s->onComplete = std::move(action);
    return *this;
}

TweenGroup TweenGroup::id(std::string_view name) const {
    if (auto* s = manager_ ? manager_->resolve(slot_, generation_) : nullptr) manager_->setId(*s, name);
    return *this;
}

bool TweenGroup::isActive() const {
    return manager_ && manager_->resolve(slot_, generation_) != nullptr;
}

void TweenGroup::kill(bool complete) const {
    if (manager_ && manager_->resolve(slot_, generation_)) manager_->kill(slot_, complete);
}

// --- store ------------------------------------------------------------------------------------

TweenManager::TweenManager(const GameClock& clock, std::size_t reservedTweens)
    : clock_(clock), invoking_(kNone) {
    // Rounds up to whole chunks: 1000 tweens give (1000 + 255) / 256 = 4 chunks, or 1024 slots. A
    // reserve of 0 still gets one chunk.
    const std::size_t chunks = reservedTweens == 0 ? 1 : (reservedTweens + kChunkSize - 1) / kChunkSize;
    // Leaves room for eight more chunks before the list of chunk pointers itself has to be
    // reallocated.
    chunks_.reserve(chunks + 8);
    for (std::size_t i = 0; i < chunks; ++i) grow();
}

// Defined here because destroying the chunks needs the complete Slot type, which the header only
// declares.
TweenManager::~TweenManager() = default;

std::size_t TweenManager::capacity() const {
    return chunks_.size() * kChunkSize;
}

// Index 600 is slot 88 of chunk 2. Chunks are separate allocations that stay in place when the
// store grows, so a Slot& held across a callback remains valid even if that callback starts
// tweens.
TweenManager::Slot& TweenManager::at(std::uint32_t index) {
    return chunks_[index / kChunkSize][index % kChunkSize];
}

const TweenManager::Slot& TweenManager::at(std::uint32_t index) const {
    return chunks_[index / kChunkSize][index % kChunkSize];
}

void TweenManager::grow() {
    // Taken before the new chunk is added, so it is the index of that chunk's first slot.
    const auto first = static_cast<std::uint32_t>(capacity());
    auto chunk = std::make_unique<Slot[]>(kChunkSize);
    for (std::uint32_t i = 0; i < kChunkSize; ++i) {
        chunk[i].textFrom.reserve(kTextReserve);
        chunk[i].textTo.reserve(kTextReserve);
        chunk[i].textShown.reserve(kTextReserve);
    }
    chunks_.push_back(std::move(chunk));
    // Room for the entries of tweens that end and are replaced within one step.
    active_.reserve(2 * capacity());
    free_.reserve(capacity());
    // Lowest slots first.
    for (std::uint32_t i = kChunkSize; i-- > 0;) free_.push_back(first + i);
}

// Returns null for an index outside the store, for a slot not in use and for one that has passed
// to another tween. Callers must look up again after running foreign code instead of keeping the
// pointer.
TweenManager::Slot* TweenManager::resolve(std::uint32_t slot, std::uint32_t generation) {
    if (slot >= capacity()) return nullptr;
    Slot& s = at(slot);
    return s.live && s.generation == generation ? &s : nullptr;
}

const TweenManager::Slot* TweenManager::resolve(std::uint32_t slot, std::uint32_t generation) const {
    if (slot >= capacity()) return nullptr;
    const Slot& s = at(slot);
    return s.live && s.generation == generation ? &s : nullptr;
}

std::uint32_t TweenManager::allocate() {
    if (free_.empty()) grow();
    // Dropping entries of ended tweens makes room without reallocating active_. During a walk this
    // is not allowed, as it would move entries under the walker's index; the vector then simply
    // grows.
    if (active_.size() == active_.capacity() && dirty_ && busy_ == 0) compact();
    const std::uint32_t index = free_.back();
    free_.pop_back();
    Slot& s = at(index);
    // The slot still holds the last tween's settings, so each one is reset here. The text strings
    // are left alone to keep their buffers; startText and captureStart overwrite them before use.
    s.kind = Kind::Tween;
    s.type = ValueType::None;
    s.channel = Channel::Custom;
    s.shape = Shape::Lerp;
    s.ease = defaultEase_;
    s.live = true;
    s.started = false;
    s.snapping = false;
    s.watched = false;
    s.richText = false;
    s.releasePending = false;
    s.loops = 1;
    s.createdAt = clock_.time();
    s.delay = 0.f;
    s.duration = 0.f;
    s.param0 = s.param1 = 0.f;
    s.from = s.to = s.startRotation = Vec4(0.f);
    s.id = TweenId();
    s.textLength = 0;
    s.group = kNone;
    s.groupGeneration = 0;
    s.members = s.pending = s.completedMembers = 0;
    ++liveCount_;
    // The entry records the generation as it is now; finish raises the slot's generation, which
    // turns this entry into a leftover.
    active_.push_back({index, s.generation});
    return index;
}

// Frees what the callables captured as soon as the tween is over, instead of when the slot is next
// used.
void TweenManager::releaseCallables(Slot& s) {
    s.get.reset();
    s.set.reset();
    s.onComplete.reset();
    s.watch = LifetimeWatch();
    s.object = nullptr;
    s.releasePending = false;
}

// Expects that finish has already cleared live and raised the generation. From the push on, the
// next allocate may hand out this very slot.
void TweenManager::recycle(std::uint32_t index) {
    Slot& s = at(index);
    releaseCallables(s);
    s.kind = Kind::Free;
    free_.push_back(index);
}

// Called after a getter or setter returns. If a setter completes its own tween, write runs that
// setter again inside itself; the inner return then finds previous equal to index and leaves the
// recycling to the outer one.
void TweenManager::invoked(std::uint32_t index, std::uint32_t previous) {
    invoking_ = previous;
    if (at(index).releasePending && invoking_ != index) recycle(index);
}

// Moves the valid entries forward in place and keeps their order, so tweens go on being stepped in
// start order. Must not run while busy_ is above 0.
void TweenManager::compact() {
    std::size_t kept = 0;
    for (const Entry& e : active_) {
        const Slot& s = at(e.slot);
        if (s.live && s.generation == e.generation) active_[kept++] = e;
    }
    active_.resize(kept);
    dirty_ = false;
}

void TweenManager::setId(Slot& s, std::string_view name) {
    if (name.size() > TweenId::kMaxLength)
        Log::warning("Tween id \"" + std::string(name) + "\" is longer than " +
                     std::to_string(TweenId::kMaxLength) + " characters; it is cut short");
    s.id = TweenId(name);
}

// --- starting ---------------------------------------------------------------------------------

TweenRef TweenManager::startValue(ValueType type, Getter get, Setter set, const Vec4& end, float duration) {
    const std::uint32_t index = allocate();
    Slot& s = at(index);
    s.type = type;
    s.get = std::move(get);
    s.set = std::move(set);
    s.to = end;
    s.duration = checkedDuration(duration);
    return TweenRef(this, index, s.generation);
}

TweenRef TweenManager::startPunch(ValueType type, Getter get, Setter set, const Vec4& offset, float duration,
                                  int oscillations, float elasticity) {
    const std::uint32_t index = allocate();
    Slot& s = at(index);
    s.type = type;
    s.shape = Shape::Punch;
    s.get = std::move(get);
    s.set = std::move(set);
    s.to = offset;
    // Stored as a float because the two parameters are shared by punches and jumps; apply casts it
    // back to int.
    s.param0 = static_cast<float>(oscillations);
    s.param1 = clamp01(elasticity);
    s.duration = checkedDuration(duration);
    return TweenRef(this, index, s.generation);
}

TweenRef TweenManager::startText(Getter get, Setter set, std::string_view endText, float duration,
                                 bool richText) {
    const std::uint32_t index = allocate();
    Slot& s = at(index);
    s.type = ValueType::Text;
    s.get = std::move(get);
    s.set = std::move(set);
    s.textTo.assign(endText);
    s.richText = richText;
    s.textLength = visibleLength(endText, richText);
    s.duration = checkedDuration(duration);
    return TweenRef(this, index, s.generation);
}

// Channel and shape come in as plain ints because their enums are local to this source, so the
// header cannot name them.
TweenRef TweenManager::startTransform(SceneObject& object, int channel, int shape, const Vec4& end,
                                      float duration, float param0, float param1, bool snapping) {
    const std::uint32_t index = allocate();
    Slot& s = at(index);
    s.channel = static_cast<Channel>(channel);
    s.shape = static_cast<Shape>(shape);
    // A rotation punch adds an offset to Euler angles and so works on a Vec3; other rotations
    // blend as quaternions.
    s.type = isRotation(s.channel) && s.shape != Shape::Punch ? ValueType::Quat : ValueType::Vec3;
    s.object = &object;
    // The raw object pointer is used only after advance or completeNow has found this watch alive.
    s.watch = object.watch();
    s.watched = true;
    s.to = end;
    s.param0 = param0;
    s.param1 = param1;
    s.snapping = snapping;
    s.duration = checkedDuration(duration);
    return TweenRef(this, index, s.generation);
}

TweenRef TweenManager::move(SceneObject& object, const Vec3& worldTo, float duration, bool snapping) {
    return startTransform(object, int(Channel::Position), int(Shape::Lerp), Vec4(worldTo, 0.f), duration, 0.f,
                          0.f, snapping);
}

TweenRef TweenManager::moveLocal(SceneObject& object, const Vec3& localTo, float duration, bool snapping) {
    return startTransform(object, int(Channel::LocalPosition), int(Shape::Lerp), Vec4(localTo, 0.f), duration,
                          0.f, 0.f, snapping);
}

TweenRef TweenManager::rotate(SceneObject& object, const Vec3& worldEulerTo, float duration) {
    return startTransform(object, int(Channel::Rotation), int(Shape::Lerp),
                          quatToVec4(eulerToQuat(worldEulerTo)), duration, 0.f, 0.f, false);
}

TweenRef TweenManager::rotateLocal(SceneObject& object, const Vec3& localEulerTo, float duration) {
    return startTransform(object, int(Channel::LocalRotation), int(Shape::Lerp),
                          quatToVec4(eulerToQuat(localEulerTo)), duration, 0.f, 0.f, false);
}

TweenRef TweenManager::scale(SceneObject& object, const Vec3& localTo, float duration) {
    return startTransform(object, int(Channel::LocalScale), int(Shape::Lerp), Vec4(localTo, 0.f), duration,
                          0.f, 0.f, false);
}

TweenRef TweenManager::scale(SceneObject& object, float uniformTo, float duration) {
    return scale(object, Vec3(uniformTo), duration);
}

TweenRef TweenManager::jump(SceneObject& object, const Vec3& worldTo, float height, int count, float duration,
                            bool snapping) {
    if (count < 1) {
        Log::warning("Jump count " + std::to_string(count) + " is below 1; jumping once");
        count = 1;
    }
    return startTransform(object, int(Channel::Position), int(Shape::Jump), Vec4(worldTo, 0.f), duration,
                          height, static_cast<float>(count), snapping);
}

TweenRef TweenManager::punchPosition(SceneObject& object, const Vec3& offset, float duration,
                                     int oscillations, float elasticity, bool snapping) {
    return startTransform(object, int(Channel::LocalPosition), int(Shape::Punch), Vec4(offset, 0.f), duration,
                          static_cast<float>(oscillations), clamp01(elasticity), snapping);
}

TweenRef TweenManager::punchRotation(SceneObject& object, const Vec3& eulerOffset, float duration,
                                     int oscillations, float elasticity) {
    return startTransform(object, int(Channel::LocalRotation), int(Shape::Punch), Vec4(eulerOffset, 0.f),
                          duration, static_cast<float>(oscillations), clamp01(elasticity), false);
}

TweenRef TweenManager::punchScale(SceneObject& object, const Vec3& offset, float duration, int oscillations,
                                  float elasticity) {
    return startTransform(object, int(Channel::LocalScale), int(Shape::Punch), Vec4(offset, 0.f), duration,
                          static_cast<float>(oscillations), clamp01(elasticity), false);
}

// The waiting time is kept as the duration and fn as the completion action, so a delay set through
// the handle comes on top, and killing without completion drops the call.
TweenRef TweenManager::delayedCall(float seconds, TweenAction fn) {
    const std::uint32_t index = allocate();
    Slot& s = at(index);
    s.kind = Kind::Call;
    s.duration = checkedDuration(seconds);
    s.onComplete = std::move(fn);
    return TweenRef(this, index, s.generation);
}

TweenGroup TweenManager::group() {
    const std::uint32_t index = allocate();
    Slot& s = at(index);
    s.kind = Kind::Group;
    return TweenGroup(this, index, s.generation);
}

void TweenManager::join(std::uint32_t group, std::uint32_t member) {
    Slot& g = at(group);
    Slot& m = at(member);
    if (m.kind == Kind::Group) {
        Log::warning("A tween group cannot join another group; ignored");
        return;
    }
    // Joining the same group twice is ignored quietly. Counting the tween again would leave
    // pending above 0 for good, since a tween reports its end once.
    if (m.group != kNone) {
        if (m.group != group || m.groupGeneration != g.generation)
            Log::warning("Tween is in another group already; ignored");
        return;
    }
    m.group = group;
    m.groupGeneration = g.generation;
    ++g.members;
    ++g.pending;
}

// --- stepping ---------------------------------------------------------------------------------

void TweenManager::step() {
    assert(!stepping_ && "TweenManager::step is not re-entrant");
    if (stepping_) return;
    stepping_ = true;
    ++busy_;
    // Read once, so that all tweens of this step see the same time however long the callbacks
    // take.
    now_ = clock_.time();
    // Tweens started during the step are appended behind `count` and wait for the next one.
    const std::size_t count = active_.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Copied, not referenced: a callback that starts a tween may reallocate active_.
        const Entry e = active_[i];
        const Slot& s = at(e.slot);
        if (s.live && s.generation == e.generation) advance(e.slot);
    }
    --busy_;
    stepping_ = false;
    if (dirty_ && busy_ == 0) compact();
}

void TweenManager::advance(std::uint32_t index) {
    Slot& s = at(index);
    if (s.kind == Kind::Group) {
        advanceGroup(index);
        return;
    }
    // Comes before the delay check and before any use of the object, so a tween whose target is
    // gone ends without touching it.
    if (s.watched && !s.watch.alive()) {
        finish(index, false);
        return;
    }
    const double begin = s.createdAt + static_cast<double>(s.delay);
    if (now_ < begin) return;
    if (s.kind == Kind::Call) {
        if (now_ >= begin + static_cast<double>(s.duration)) finish(index, true);
        return;
    }
    if (!s.started) {
        captureStart(index);
        // The getter may have killed this very tween, in which case the slot has been given back.
        if (!s.live) return;
        s.started = true;
    }
    const double length = static_cast<double>(s.duration);
    // Created at 1 s with delay 1, duration 0.5 and 3 loops, a tween begins at 2 and ends at the
    // first step from 3.5 on. A zero length ends here even for endless loops, which also keeps the
    // division below from dividing by zero.
    if (length <= 0.0 || (s.loops > 0 && now_ >= begin + length * s.loops)) {
        applyEnd(s, index);
        if (s.live) finish(index, true);
        return;
    }
    const double elapsed = now_ - begin;
    const double q = elapsed / length;
    float t;
    if (q < 1.0) {
        t = static_cast<float>(q);  // the first (often the only) loop: nothing played to take off
    } else {
        // Takes off the loops already played: with elapsed 1.25 and length 0.5, q is 2.5, two
        // loops are done and t = (1.25 - 1.0) / 0.5 = 0.5. The work is done in double so that long
        // game times do not coarsen the progress.
        const double played = std::floor(q);
        t = static_cast<float>((elapsed - played * length) / length);
    }
    if (t > 1.f) t = 1.f;
    apply(s, index, t);
}

// A group has no timeline of its own. This catches those that no ending member finished, such as
// one that nobody joined before its first step.
void TweenManager::advanceGroup(std::uint32_t index) {
    const Slot& g = at(index);
    if (g.pending > 0) return;
    // Empty, or its last member was killed after others had completed.
    finish(index, g.members == 0 || g.completedMembers > 0);
}

void TweenManager::captureStart(std::uint32_t index) {
    Slot& s = at(index);
    switch (s.channel) {
        case Channel::Custom: {
            // The previous value is kept because callbacks nest: a setter may kill another tween
            // with completion, which runs that tween's setter inside this one.
            const std::uint32_t previous = invoking_;
            invoking_ = index;
            switch (s.type) {
                case ValueType::Float: {
                    float v = 0.f;
                    s.get(&v);
                    s.from = Vec4(v, 0.f, 0.f, 0.f);
                    break;
                }
                case ValueType::Vec2: {
                    Vec2 v(0.f);
                    s.get(&v);
                    s.from = Vec4(v, 0.f, 0.f);
                    break;
                }
                case ValueType::Vec3: {
                    Vec3 v(0.f);
                    s.get(&v);
                    s.from = Vec4(v, 0.f);
                    break;
                }
                case ValueType::Color: {
                    Color c;
                    s.get(&c);
                    s.from = c.vec();
                    break;
                }
                case ValueType::Quat: {
                    Quat q(1.f, 0.f, 0.f, 0.f);
                    s.get(&q);
                    // Normalised because a getter may return a quaternion that is not of unit
                    // length, which the blend would distort.
                    s.from = quatToVec4(glm::normalize(q));
                    break;
                }
                case ValueType::Text:
                    s.get(&s.textFrom);
                    break;
                case ValueType::None:
                    break;
            }
            invoked(index, previous);
            break;
        }
        case Channel::Position:
            s.from = Vec4(s.object->position(), 0.f);
            break;
        case Channel::LocalPosition:
            s.from = Vec4(s.object->localPosition(), 0.f);
            break;
        case Channel::LocalScale:
            s.from = Vec4(s.object->localScale(), 0.f);
            break;
        case Channel::Rotation:
            s.from = quatToVec4(s.object->rotation());
            break;
        case Channel::LocalRotation: {
            const Quat q = s.object->localRotation();
            // A punch ends on this quaternion itself, since converting to Euler angles and back
            // need not give exactly the same rotation.
            s.startRotation = quatToVec4(q);
            s.from = s.shape == Shape::Punch ? Vec4(quatToEuler(q), 0.f) : quatToVec4(q);
            break;
        }
    }
    // Both ends are fixed from here on, so the arc is computed once and apply only samples it.
    if (s.type == ValueType::Quat && s.shape == Shape::Lerp)
        s.slerp = SlerpPath::between(vec4ToQuat(s.from), vec4ToQuat(s.to));
}

void TweenManager::apply(Slot& s, std::uint32_t index, float t) {
    const float p = evaluate(s.ease, t);
    if (s.type == ValueType::Text) {
        // With 10 visible characters and p = 0.26, 2.6 rounds to 3 characters. The limits below
        // matter because an ease may leave the range 0 to 1, and converting a negative double to
        // size_t is undefined.
        const double wanted = std::round(static_cast<double>(p) * static_cast<double>(s.textLength));
        const std::size_t count =
            wanted <= 0.0
                ? 0
                : (wanted >= static_cast<double>(s.textLength) ? s.textLength : std::size_t(wanted));
        composeTypedText(s.textFrom, s.textTo, count, s.richText, s.textShown);
        write(s, index, Vec4(0.f));
        return;
    }
    Vec4 v;
    switch (s.shape) {
        case Shape::Lerp:
            // From 10 to 20 at p = 0.25 this gives 12.5; quaternions follow the prepared arc
            // instead.
            v = s.type == ValueType::Quat ? quatToVec4(s.slerp.at(p)) : s.from + (s.to - s.from) * p;
            break;
        case Shape::Punch:
            // Here to is the offset: with an offset of 4 and a factor of -0.5 the value sits 2
            // below its start.
            v = s.from + s.to * punchFactor(p, static_cast<int>(s.param0), s.param1);
            break;
        case Shape::Jump:
            v = s.from + (s.to - s.from) * p;
            v.y += s.param0 * jumpArc(p, static_cast<int>(s.param1));
            break;
    }
    // Rotations are left out by channel as well as by type, because a rotation punch is a Vec3 of
    // Euler angles and would otherwise snap to whole degrees. Colours are not rounded either.
    if (s.snapping && !isRotation(s.channel) &&
        (s.type == ValueType::Float || s.type == ValueType::Vec2 || s.type == ValueType::Vec3))
        v = glm::round(v);
    write(s, index, v);
}

// Writes the exact final value instead of evaluating the curve at 1, so neither the ease, float
// error nor snapping affects where the tween comes to rest.
void TweenManager::applyEnd(Slot& s, std::uint32_t index) {
    if (s.type == ValueType::Text) {
        s.textShown.assign(s.textTo);
        write(s, index, Vec4(0.f));
        return;
    }
    if (s.shape != Shape::Punch) {
        write(s, index, s.to);
        return;
    }
    if (isRotation(s.channel)) {
        s.object->setLocalRotation(vec4ToQuat(s.startRotation));
        return;
    }
    write(s, index, s.from);
}

// Vec4 carries all value types except text, which is taken from textShown, so v is ignored there.
// A setter may end the tween, so callers that go on using the slot must check live again.
void TweenManager::write(Slot& s, std::uint32_t index, const Vec4& v) {
    switch (s.channel) {
        case Channel::Custom: {
            const std::uint32_t previous = invoking_;
            invoking_ = index;
            switch (s.type) {
                case ValueType::Float: {
                    // The setter receives an untyped pointer, so the local must have exactly the
                    // type that wrapSet was given for this ValueType.
                    const float value = v.x;
                    s.set(&value);
                    break;
                }
                case ValueType::Vec2: {
                    const Vec2 value(v.x, v.y);
                    s.set(&value);
                    break;
                }
                case ValueType::Vec3: {
                    const Vec3 value(v.x, v.y, v.z);
                    s.set(&value);
                    break;
                }
                case ValueType::Color: {
                    const Color value = Color::from(v);
                    s.set(&value);
                    break;
                }
                case ValueType::Quat: {
                    const Quat value = vec4ToQuat(v);
                    s.set(&value);
                    break;
                }
                case ValueType::Text:
                    s.set(&s.textShown);
                    break;
                case ValueType::None:
                    break;
            }
            invoked(index, previous);
            break;
        }
        case Channel::Position:
            s.object->setPosition(Vec3(v));
            break;
        case Channel::LocalPosition:
            s.object->setLocalPosition(Vec3(v));
            break;
        case Channel::LocalScale:
            s.object->setLocalScale(Vec3(v));
            break;
        case Channel::Rotation:
            s.object->setRotation(vec4ToQuat(v));
            break;
        case Channel::LocalRotation:
            // During a punch v holds Euler angles; otherwise it holds the four quaternion
            // components.
            s.object->setLocalRotation(s.shape == Shape::Punch ? eulerToQuat(Vec3(v)) : vec4ToQuat(v));
            break;
    }
}

// --- ending -----------------------------------------------------------------------------------

void TweenManager::finish(std::uint32_t index, bool completed) {
    Slot& s = at(index);
    if (!s.live) return;
    TweenAction action;
    // Moved out first because recycle clears the slot's callables. Without completion the action
    // stays behind and is destroyed without being called.
    if (completed) action = std::move(s.onComplete);
    const std::uint32_t group = s.group;
    const std::uint32_t groupGeneration = s.groupGeneration;
    // Done before the action runs, so that a handle to this tween held by its own action is
    // already inactive and cannot end it twice.
    s.live = false;
    ++s.generation;
    s.group = kNone;
    --liveCount_;
    dirty_ = true;
    if (invoking_ == index)
        s.releasePending = true;  // its getter or setter is running: recycled when that returns
    else
        recycle(index);
    // From here the slot may be reused by a tween that the action starts.
    if (action) action();
    // Comes after the member's own action, so the group's completion action runs after that of its
    // last member.
    if (group != kNone) memberEnded(group, groupGeneration, completed);
}

void TweenManager::memberEnded(std::uint32_t group, std::uint32_t generation, bool completed) {
    Slot& g = at(group);
    // The member's action may have killed the group, and the slot may since have passed to
    // something else.
    if (!g.live || g.generation != generation || g.kind != Kind::Group) return;
    if (g.pending > 0) --g.pending;
    if (completed) ++g.completedMembers;
    if (g.pending > 0) return;
    // If the last member completes, the group completes at once, even if others were killed. If
    // all were killed, it ends without completion.
    if (completed)
        finish(group, true);
    else if (g.completedMembers == 0)
        finish(group, false);
    // Otherwise the last member was killed after others completed: the group completes at its
    // next step, never from inside the kill.
}

void TweenManager::completeNow(std::uint32_t index) {
    Slot& s = at(index);
    if (!s.live) return;
    if (s.kind == Kind::Group) {
        kill(index, true);
        return;
    }
    if (s.watched && !s.watch.alive()) {
        finish(index, false);
        return;
    }
    if (s.kind == Kind::Tween) {
        // Completing a tween that is still in its delay reads the start value first, since a punch
        // comes to rest on it.
        if (!s.started) {
            captureStart(index);
            if (!s.live) return;
            s.started = true;
        }
        applyEnd(s, index);
        if (!s.live) return;
    }
    finish(index, true);
}

void TweenManager::kill(std::uint32_t index, bool complete) {
    Slot& s = at(index);
    if (!s.live) return;
    ++busy_;
    if (s.kind == Kind::Group) {
        // Completing the last member can finish the group itself, after which its slot may be
        // reused. The remembered generation lets the loop and the final check recognise that.
        const std::uint32_t generation = s.generation;
        const std::size_t count = active_.size();
        for (std::size_t i = 0; i < count; ++i) {
            const Entry e = active_[i];
            const std::uint32_t member = e.slot;
            Slot& m = at(member);
            if (!m.live || m.generation != e.generation || m.group != index ||
                m.groupGeneration != generation)
                continue;
            if (complete) {
                completeNow(member);
            } else {
                // Cut from the group first so that finish does not report back; the group is ended
                // once, after the loop.
                m.group = kNone;
                finish(member, false);
            }
        }
        if (s.live && s.generation == generation) finish(index, complete);
    } else if (complete) {
        completeNow(index);
    } else {
        finish(index, false);
    }
    --busy_;
}

int TweenManager::killById(std::string_view id) {
    // An empty name is refused and kills nothing.
    if (id.empty()) return 0;
    int killed = 0;
    ++busy_;
    const std::size_t count = active_.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Entry e = active_[i];
        const Slot& s = at(e.slot);
        if (s.live && s.generation == e.generation && s.id == id) {
            // Killing a group takes its members along, but adds only one to the returned count.
            kill(e.slot, false);
            ++killed;
        }
    }
    --busy_;
    return killed;
}

void TweenManager::killAll() {
    ++busy_;
    const std::size_t count = active_.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Entry e = active_[i];
        const Slot& s = at(e.slot);
        // Members need no special treatment, as the walk reaches their entries too. A group
        // already ended by its last member fails the live test.
        if (s.live && s.generation == e.generation) finish(e.slot, false);
    }
    --busy_;
    // Inside a step or another walk the leftovers stay, with dirty_ set, until a later compaction.
    if (busy_ == 0) compact();
}

}  // namespace bd
