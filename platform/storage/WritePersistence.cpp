/*
 * Native builds need no work after a save or delete.
 */
#include "platform/storage/WritePersistence.h"

namespace bd {

void persistFinishedWrites() {}

}  // namespace bd
