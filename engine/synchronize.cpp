#include "engine/synchronize.h"

#include "engine/errors.h"

namespace vexa {

UpdateResult Synchronize(std::wstring_view, std::wstring_view, const CancelFlag&,
                         const ProgressCallback&, UpdateMode) {
  ThrowError("Synchronisation is not available in this build.");
}

}  // namespace vexa
