#pragma once
#include "platform/files/SafeFile.h"
#include "platform/movie/FragmentedMovie.h"

#include <QString>

#include <functional>

namespace qn {

// Where a recording's movie goes at its finish. The recording's folder is held from
// the start, whatever becomes of its path: moved, the movie goes where the folder is
// now; removed with the recording in it (a cache cleaner), the movie is made from the
// open file in the private folder `again` gives (empty: the same path made again).
struct MovieDestination {
    HeldFolder from; // the recording's folder, under the path it has now
    HeldFolder into; // the movie's folder; none when there is no private one
    QString problem; // why there is none
    bool moved() const { return into.folder != from.folder; }
};
MovieDestination movieDestination(const HeldFolder &recordingFolder,
                                  const std::function<safeFile::PrivateFolder()> &again);

} // namespace qn
