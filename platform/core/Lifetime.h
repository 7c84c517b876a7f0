// Liveness tokens: an owner holds a Lifetime, others hold a LifetimeWatch that tells whether the
// owner is still there. Used for references that must resolve to null once their target is gone.
#pragma once

#include <memory>

namespace bd {

class LifetimeWatch;

class Lifetime {
  public:
    Lifetime() : token_(std::make_shared<char>(0)) {}
    // A copied owner is a different owner.
    Lifetime(const Lifetime&) : Lifetime() {}
    Lifetime& operator=(const Lifetime&) { return *this; }
    LifetimeWatch watch() const;
    // Ends the owner's life early (before its destructor), e.g. when an object is destroyed.
    void end() { token_.reset(); }
    bool alive() const { return token_ != nullptr; }

  private:
    friend class LifetimeWatch;
    std::shared_ptr<char> token_;
};

class LifetimeWatch {
  public:
    LifetimeWatch() = default;
    bool alive() const { return !token_.expired(); }

  private:
    friend class Lifetime;
    explicit LifetimeWatch(const std::shared_ptr<char>& t) : token_(t) {}
    std::weak_ptr<char> token_;
};

inline LifetimeWatch Lifetime::watch() const {
    return LifetimeWatch(token_);
}

}  // namespace bd
