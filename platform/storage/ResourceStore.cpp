/*
 * Keeps named texts in a map of shared, read-only resources. Adding a name again replaces its
 * entry, while callers still holding the earlier pointer keep the old text alive.
 */
#include "platform/storage/ResourceStore.h"

#include <fstream>
#include <sstream>

#include "platform/core/Log.h"

namespace bd {

void ResourceStore::addText(std::string name, std::string text) {
    auto res = std::make_shared<TextResource>();
    // Copied, not moved, because the name is needed again below as the map key.
    res->name = name;
    res->text = std::move(text);
    texts_[std::move(name)] = std::move(res);
}

bool ResourceStore::addTextFile(std::string name, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Log::error("Resource file could not be read: " + path);
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    addText(std::move(name), ss.str());
    return true;
}

std::shared_ptr<const TextResource> ResourceStore::loadText(std::string_view name) const {
    auto it = texts_.find(name);
    if (it == texts_.end()) {
        Log::warning("No resource named " + std::string(name));
        return nullptr;
    }
    return it->second;
}

}  // namespace bd
