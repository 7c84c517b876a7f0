// Drives an HttpClient the way the frame loop does: one poll, a short pause, until the request is
// done or a wall-clock limit passes. The loop belongs to the test; the client itself never waits.
#pragma once

#include <chrono>
#include <thread>

#include "platform/net/HttpClient.h"

inline bool pumpUntilDone(bd::HttpClient& client, const bd::HttpRequest& request,
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!request.done() && std::chrono::steady_clock::now() < end) {
        client.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return request.done();
}

// The settings every test uses: loopback servers only, so proxies from the environment stay out.
inline bd::HttpSettings loopbackSettings() {
    bd::HttpSettings s;
    s.useEnvironmentProxy = false;
    return s;
}
