// A TCP port on 127.0.0.1 held for one test, for the two ways a server can fail a client: nobody
// listens (connections are refused at once), or someone listens and never answers (connections
// are made, the request goes out, no byte comes back).
#pragma once

#include <string>
#include <string_view>

namespace bd::test {

class LoopbackPort {
  public:
    enum class Mode { Refusing, Silent };

    explicit LoopbackPort(Mode mode);
    ~LoopbackPort();
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;

    bool valid() const { return port_ > 0; }
    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by the path as given.
    std::string url(std::string_view path = "/") const;

  private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace bd::test
