#include "platform/routine/Routine.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <string>

#include "platform/core/GameClock.h"
#include "platform/core/Log.h"

namespace bd {

namespace {

// Freed routine frames, kept per thread in lists by size class (multiples of kFrameGrain bytes)
// and handed out again to frames of the same class. Frames larger than the largest class come
// from the heap each time. The lists give their blocks back when the thread ends.
constexpr std::size_t kFrameGrain = 64;
constexpr std::size_t kFrameClasses = 64;  // frames up to 4 KiB are kept

struct FreeFrame {
    FreeFrame* next;
};

struct FramePool {
    FreeFrame* lists[kFrameClasses] = {};
    bool open = true;  // false once the thread's pool is gone: frames freed later go to the heap
    ~FramePool() {
        open = false;
        for (FreeFrame*& head : lists)
            while (head) {
                FreeFrame* next = head->next;
                ::operator delete(static_cast<void*>(head));
                head = next;
            }
    }
};

thread_local FramePool t_framePool;

std::size_t frameClass(std::size_t size) {
    return (size + kFrameGrain - 1) / kFrameGrain;
}

}  // namespace

void* Routine::promise_type::operator new(std::size_t size) {
    const std::size_t c = frameClass(size);
    if (c == 0 || c > kFrameClasses) return ::operator new(size);
    FreeFrame*& head = t_framePool.lists[c - 1];
    if (FreeFrame* f = head) {
        head = f->next;
        return f;
    }
    return ::operator new(c* kFrameGrain);
}

void Routine::promise_type::operator delete(void* frame, std::size_t size) noexcept {
    const std::size_t c = frameClass(size);
    if (c == 0 || c > kFrameClasses || !t_framePool.open) {
        ::operator delete(frame);
        return;
    }
    auto* f = static_cast<FreeFrame*>(frame);
    f->next = t_framePool.lists[c - 1];
    t_framePool.lists[c - 1] = f;
}

void Routine::promise_type::unhandled_exception() {
    failed = true;
    try {
        throw;
    } catch (const std::exception& e) {
        Log::error(std::string("Routine ended by an exception: ") + e.what());
    } catch (...) {
        Log::error("Routine ended by an exception");
    }
}

Routine& Routine::operator=(Routine&& other) noexcept {
    if (this != &other) {
        if (handle_) handle_.destroy();
        handle_ = other.handle_;
        other.handle_ = {};
    }
    return *this;
}

Routine::~Routine() {
    if (handle_) handle_.destroy();
}

// --- awaitables -------------------------------------------------------------------------------

void WaitSeconds::await_suspend(std::coroutine_handle<Routine::promise_type> h) const {
    const RoutineScheduler* s = h.promise().scheduler;
    auto& w = h.promise().wait;
    w.kind = detail::WaitKind::Seconds;
    w.frame = s ? s->clock_.frameCount() : 0;
    w.until = (s ? s->clock_.time() : 0.0) + static_cast<double>(seconds);
}

void NextFrame::await_suspend(std::coroutine_handle<Routine::promise_type> h) const {
    const RoutineScheduler* s = h.promise().scheduler;
    auto& w = h.promise().wait;
    w.kind = detail::WaitKind::Frame;
    w.frame = s ? s->clock_.frameCount() : 0;
}

bool WaitFor::await_suspend(std::coroutine_handle<Routine::promise_type> h) const {
    const RoutineScheduler* s = h.promise().scheduler;
    if (!s || !s->running(routine)) return false;  // over already: go on at once
    auto& w = h.promise().wait;
    w.kind = detail::WaitKind::Routine;
    w.routine = routine.id;
    return true;
}

void WaitUntil::await_suspend(std::coroutine_handle<Routine::promise_type> h) {
    auto& w = h.promise().wait;
    w.kind = detail::WaitKind::Poll;
    w.poll = std::move(condition);
}

// --- scheduler --------------------------------------------------------------------------------

RoutineScheduler::RoutineScheduler(const GameClock& clock) : clock_(clock) {
    entries_.reserve(256);
}

RoutineScheduler::~RoutineScheduler() {
    stopAll();
}

RoutineHandle RoutineScheduler::start(Routine routine, const void* owner) {
    auto h = routine.release();
    if (!h) return {};
    const std::uint64_t id = nextId_++;
    h.promise().scheduler = this;
    entries_.push_back({id, h, owner, false});
    resume(entries_.size() - 1);
    return RoutineHandle{id};
}

void RoutineScheduler::resume(std::size_t index) {
    const std::uint64_t previousRunning = runningId_;
    const std::uint64_t id = entries_[index].id;
    auto h = entries_[index].handle;
    runningId_ = id;
    ++depth_;
    h.promise().wait.kind = detail::WaitKind::None;
    h.resume();
    --depth_;
    runningId_ = previousRunning;
    // The routine may have started others: entries_ may have grown (and moved), but nothing is
    // erased while a resume is under way, so its entry is still at the same index.
    Entry& e = entries_[index];
    assert(e.id == id);
    if (h.done() || e.stopped) {
        e.stopped = true;
        needsCompact_ = true;
    }
    if (depth_ == 0 && needsCompact_) compact();
}

bool RoutineScheduler::ready(Entry& e) const {
    auto& w = e.handle.promise().wait;
    switch (w.kind) {
        case detail::WaitKind::None:
            return true;
        case detail::WaitKind::Frame:
            return clock_.frameCount() > w.frame;
        case detail::WaitKind::Seconds:
            return clock_.frameCount() > w.frame && clock_.time() >= w.until;
        case detail::WaitKind::Routine:
            return !running(RoutineHandle{w.routine});
        case detail::WaitKind::Poll:
            return !w.poll || w.poll();
    }
    return true;
}

void RoutineScheduler::step() {
    // Routines started during this step were already run to their first wait; index-based so
    // that appends do not invalidate the walk.
    const std::size_t count = entries_.size();
    ++depth_;
    for (std::size_t i = 0; i < count && i < entries_.size(); ++i) {
        if (entries_[i].stopped) continue;
        if (!ready(entries_[i])) continue;
        resume(i);
    }
    --depth_;
    if (needsCompact_) compact();
}

void RoutineScheduler::compact() {
    if (depth_ > 0) return;
    needsCompact_ = false;
    // Destroying a frame runs destructors that may stop or start routines: take the dead entries
    // out first, then destroy them.
    for (;;) {
        auto it = std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.stopped; });
        if (it == entries_.end()) break;
        auto h = it->handle;
        entries_.erase(it);
        ++depth_;
        h.destroy();
        --depth_;
    }
    needsCompact_ = false;
}

void RoutineScheduler::stop(RoutineHandle handle) {
    if (!handle) return;
    for (auto& e : entries_) {
        if (e.id == handle.id && !e.stopped) {
            e.stopped = true;
            needsCompact_ = true;
            break;
        }
    }
    if (depth_ == 0 && needsCompact_) compact();
}

void RoutineScheduler::stopAllOwnedBy(const void* owner) {
    if (!owner) return;
    for (auto& e : entries_) {
        if (e.owner == owner && !e.stopped) {
            e.stopped = true;
            needsCompact_ = true;
        }
    }
    if (depth_ == 0 && needsCompact_) compact();
}

void RoutineScheduler::stopAll() {
    for (auto& e : entries_) e.stopped = true;
    needsCompact_ = !entries_.empty();
    if (depth_ == 0 && needsCompact_) compact();
}

bool RoutineScheduler::running(RoutineHandle handle) const {
    if (!handle) return false;
    for (const auto& e : entries_)
        if (e.id == handle.id) return !e.stopped && !e.handle.done();
    return false;
}

std::size_t RoutineScheduler::runningCount() const {
    std::size_t n = 0;
    for (const auto& e : entries_)
        if (!e.stopped && !e.handle.done()) ++n;
    return n;
}

// --- delayed calls ----------------------------------------------------------------------------

DelayedCalls::DelayedCalls(const GameClock& clock) : clock_(clock) {
    entries_.reserve(64);
}

std::uint64_t DelayedCalls::after(float seconds, Fn fn) {
    const std::uint64_t id = nextId_++;
    entries_.push_back({id, clock_.time() + seconds, clock_.frameCount(), std::move(fn), {}, false});
    return id;
}

void DelayedCalls::cancel(std::uint64_t id) {
    for (auto& e : entries_)
        if (e.id == id) e.cancelled = true;
}

void DelayedCalls::step() {
    const std::size_t count = entries_.size();
    for (std::size_t i = 0; i < count && i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        if (e.cancelled) continue;
        if (clock_.frameCount() <= e.frame || clock_.time() < e.due) continue;
        e.cancelled = true;
        if (e.watch && !e.watch()) continue;
        Fn fn = std::move(e.fn);  // the call may add entries and move the vector
        fn();
    }
    std::erase_if(entries_, [](const Entry& e) { return e.cancelled; });
}

}  // namespace bd
