// A callable stored inside the object, never on the heap: completion actions, delayed calls and
// tween setters use it so that starting and running them costs no allocation.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace bd {

// Erases a callable's type by building it in a fixed buffer and pointing at a static table of
// operations for that exact type. Calls, copies, moves and destruction all go through the table. A
// null ops_ alone marks the object as empty, so it is set only after the callable is built.
template <typename Signature, std::size_t Capacity = 48>
class InplaceFunction;

template <typename R, typename... Args, std::size_t Capacity>
class InplaceFunction<R(Args...), Capacity> {
  public:
    InplaceFunction() = default;
    InplaceFunction(std::nullptr_t) {}

    // Without this exclusion, copying a non-const InplaceFunction would pick this template over
    // the copy constructor and try to store the wrapper inside itself.
    template <typename F, typename D = std::decay_t<F>,
              typename = std::enable_if_t<!std::is_same_v<D, InplaceFunction>>>
    InplaceFunction(F&& f) {
        static_assert(sizeof(D) <= Capacity, "callable too large for InplaceFunction: capture less");
        static_assert(alignof(D) <= alignof(std::max_align_t), "over-aligned callable");
        static_assert(std::is_invocable_r_v<R, D&, Args...>, "callable has the wrong signature");
        ::new (static_cast<void*>(storage_)) D(std::forward<F>(f));
        ops_ = &opsFor<D>;
    }

    InplaceFunction(const InplaceFunction& other) {
        if (other.ops_) {
            other.ops_->copy(storage_, other.storage_);
            ops_ = other.ops_;
        }
    }
    InplaceFunction(InplaceFunction&& other) noexcept {
        if (other.ops_) {
            other.ops_->move(storage_, other.storage_);
            ops_ = other.ops_;
            // A moved-from callable still needs its destructor run; this also leaves `other`
            // empty.
            other.reset();
        }
    }
    InplaceFunction& operator=(const InplaceFunction& other) {
        if (this != &other) {
            // The old callable goes first. If the copy below throws, ops_ is already null, so the
            // object is left empty and nothing half-built is destroyed.
            reset();
            if (other.ops_) {
                other.ops_->copy(storage_, other.storage_);
                ops_ = other.ops_;
            }
        }
        return *this;
    }
    InplaceFunction& operator=(InplaceFunction&& other) noexcept {
        if (this != &other) {
            reset();
            if (other.ops_) {
                other.ops_->move(storage_, other.storage_);
                ops_ = other.ops_;
                other.reset();
            }
        }
        return *this;
    }
    InplaceFunction& operator=(std::nullptr_t) {
        reset();
        return *this;
    }
    ~InplaceFunction() { reset(); }

    explicit operator bool() const { return ops_ != nullptr; }

    // The object must not be empty: ops_ is used unchecked. The const_cast lets a const wrapper
    // run a callable that changes its own captures.
    R operator()(Args... args) const {
        return ops_->call(const_cast<unsigned char*>(storage_), std::forward<Args>(args)...);
    }

    void reset() {
        if (ops_) {
            ops_->destroy(storage_);
            ops_ = nullptr;
        }
    }

  private:
    struct Ops {
        R (*call)(void*, Args&&...);
        void (*copy)(void*, const void*);
        void (*move)(void*, void*);
        void (*destroy)(void*);
    };

    // One table per stored type, with static lifetime, so copies can share the pointer.
    template <typename D>
    static constexpr Ops opsFor = {
        [](void* p, Args&&... args) -> R { return (*static_cast<D*>(p))(std::forward<Args>(args)...); },
        [](void* dst, const void* src) { ::new (dst) D(*static_cast<const D*>(src)); },
        [](void* dst, void* src) { ::new (dst) D(std::move(*static_cast<D*>(src))); },
        [](void* p) { static_cast<D*>(p)->~D(); },
    };

    alignas(std::max_align_t) unsigned char storage_[Capacity];
    const Ops* ops_ = nullptr;
};

}  // namespace bd
