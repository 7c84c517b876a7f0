// Makes the save store's finished writes outlive the process. Natively a write is on disk once
// the folder is synced, so this does nothing. In the browser the save folder is a mount kept in
// IndexedDB: this copies the folder's current state there (one database transaction for all of
// it, so each file goes over whole, old or new), at once after every save.
#pragma once

namespace bd {

// Called after a save or delete has completed in the folder.
void persistFinishedWrites();

}  // namespace bd
