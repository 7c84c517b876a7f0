// Frame-driven timed routines on C++20 coroutines. A routine is written as a coroutine returning
// Routine and handed to a RoutineScheduler, which runs it at once up to its first wait and resumes
// it between frames when the wait is over:
//
//     Routine CO_Blink() { for (;;) { flip(); co_await WaitSeconds{0.5f}; } }
//     handle = scheduler.start(CO_Blink(), owner);
//
// Waits: WaitSeconds (game time), NextFrame, WaitFor (another routine ends), WaitUntil (a poll,
// the hook for web requests). Stopping a routine destroys its frame; the routines it started run on.
#pragma once

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/core/InplaceFunction.h"

namespace bd {

class GameClock;

// Identifies a started routine; stays valid (and reports "not running") after the routine ends.
struct RoutineHandle {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const RoutineHandle&) const = default;
};

class RoutineScheduler;

namespace detail {

enum class WaitKind { None, Frame, Seconds, Routine, Poll };

struct WaitState {
    WaitKind kind = WaitKind::None;
    std::uint64_t frame = 0;           // frame in which the routine suspended
    double until = 0.0;                // game time to reach (Seconds)
    std::uint64_t routine = 0;         // routine to outlive (Routine)
    InplaceFunction<bool(), 32> poll;  // (Poll)
};

}  // namespace detail

class Routine {
  public:
    struct promise_type {
        detail::WaitState wait;
        bool failed = false;
        // The scheduler that runs this routine (set when it is started); its waits go by that
        // scheduler's clock.
        RoutineScheduler* scheduler = nullptr;

        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();

        // Routine frames come from kept blocks by size (see Routine.cpp), so a routine started
        // again and again, like a periodic check, allocates its frame only the first time.
        static void* operator new(std::size_t size);
        static void operator delete(void* frame, std::size_t size) noexcept;
    };

    Routine() = default;
    Routine(Routine&& other) noexcept : handle_(other.handle_) { other.handle_ = {}; }
    Routine& operator=(Routine&& other) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine();

    explicit operator bool() const { return static_cast<bool>(handle_); }

  private:
    friend class RoutineScheduler;
    explicit Routine(std::coroutine_handle<promise_type> h) : handle_(h) {}
    std::coroutine_handle<promise_type> release() {
        auto h = handle_;
        handle_ = {};
        return h;
    }
    std::coroutine_handle<promise_type> handle_;
};

// --- awaitables -------------------------------------------------------------------------------

// Resumes at the first frame whose game time has passed the given number of seconds (never in the
// frame it was started in).
struct WaitSeconds {
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<Routine::promise_type> h) const;
    void await_resume() const noexcept {}
};

// Resumes in the next frame.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<Routine::promise_type> h) const;
    void await_resume() const noexcept {}
};

// Resumes once another routine has ended (at once if it is not running).
struct WaitFor {
    RoutineHandle routine;
    bool await_ready() const noexcept { return false; }
    // Suspends only while the other routine runs on the same scheduler.
    bool await_suspend(std::coroutine_handle<Routine::promise_type> h) const;
    void await_resume() const noexcept {}
};

// Resumes in the first frame step in which the condition holds (checked once per frame).
struct WaitUntil {
    InplaceFunction<bool(), 32> condition;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<Routine::promise_type> h);
    void await_resume() const noexcept {}
};

// --- scheduler --------------------------------------------------------------------------------

class RoutineScheduler {
  public:
    explicit RoutineScheduler(const GameClock& clock);
    ~RoutineScheduler();
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;

    // Runs the routine up to its first wait and keeps it if it is still running. The owner (a
    // behaviour, usually) lets stopAllOwnedBy stop it later. Returns a handle even if the routine
    // finished at once.
    RoutineHandle start(Routine routine, const void* owner = nullptr);
    // Stops a running routine; safe from inside any routine, the stopped one included.
    void stop(RoutineHandle handle);
    void stopAllOwnedBy(const void* owner);
    void stopAll();
    bool running(RoutineHandle handle) const;

    // Resumes every routine whose wait is over; called once per frame by the engine.
    void step();

    std::size_t runningCount() const;

  private:
    struct Entry {
        std::uint64_t id;
        std::coroutine_handle<Routine::promise_type> handle;
        const void* owner;
        bool stopped;
    };
    bool ready(Entry& e) const;
    void resume(std::size_t index);
    void compact();
    friend struct WaitSeconds;
    friend struct NextFrame;
    friend struct WaitFor;
    friend struct WaitUntil;

    const GameClock& clock_;
    std::vector<Entry> entries_;
    std::uint64_t nextId_ = 1;
    std::uint64_t runningId_ = 0;  // routine being resumed right now, 0 if none
    int depth_ = 0;                // nested resumes (a routine starting another)
    bool needsCompact_ = false;
};

// --- delayed calls ----------------------------------------------------------------------------

// Calls a function once after some seconds of game time. A call bound to an owner's lifetime is
// dropped when the owner is gone.
class DelayedCalls {
  public:
    using Fn = InplaceFunction<void(), 48>;
    explicit DelayedCalls(const GameClock& clock);

    std::uint64_t after(float seconds, Fn fn);
    template <typename Watch>
    std::uint64_t after(float seconds, Fn fn, const Watch& ownerAlive) {
        const std::uint64_t id = after(seconds, std::move(fn));
        entries_.back().watch = [w = ownerAlive] { return w.alive(); };
        return id;
    }
    void cancel(std::uint64_t id);
    void cancelAll() { entries_.clear(); }
    // Runs every call that is due; called once per frame by the engine.
    void step();
    std::size_t pendingCount() const { return entries_.size(); }

  private:
    struct Entry {
        std::uint64_t id;
        double due;
        std::uint64_t frame;
        Fn fn;
        InplaceFunction<bool(), 24> watch;
        bool cancelled = false;
    };
    const GameClock& clock_;
    std::vector<Entry> entries_;
    std::uint64_t nextId_ = 1;
};

}  // namespace bd
