/*
 * Holds one process-wide Services set, which a ScopedServices replaces while it lives and then
 * puts back.
 */
#include "platform/core/Services.h"

namespace bd {

namespace {
Services g_services;
}

Services& services() {
    return g_services;
}

ScopedServices::ScopedServices(const Services& s) : previous_(g_services) {
    g_services = s;
}

ScopedServices::~ScopedServices() {
    g_services = previous_;
}

}  // namespace bd
