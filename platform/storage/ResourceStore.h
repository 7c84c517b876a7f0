// Packaged resources loaded by name. The build embeds the files of data/ into the binary, so the
// game needs no files beside it; a named override (e.g. a level designer's file given on the
// command line) takes the place of an embedded resource.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/storage/TextResource.h"

namespace bd {

class ResourceStore {
  public:
    // Makes `text` available under `name` (the file name without its extension).
    void addText(std::string name, std::string text);
    // Loads a file's content under `name`; logs an error and returns false if it cannot be read.
    bool addTextFile(std::string name, const std::string& path);
    // The resource, or null (with a warning) when no resource has that name.
    std::shared_ptr<const TextResource> loadText(std::string_view name) const;
    bool has(std::string_view name) const { return texts_.find(name) != texts_.end(); }

  private:
    std::map<std::string, std::shared_ptr<const TextResource>, std::less<>> texts_;
};

// Fills a store with the resources embedded at build time (defined by the generated data library).
void addEmbeddedResources(ResourceStore& store);

}  // namespace bd
