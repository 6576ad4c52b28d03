#include "selfupdate/launcher_update.h"

#include "engine/errors.h"

namespace vexa {

bool StartSelfUpdate(const nlohmann::json&, Http&, const CancelFlag&, const ProgressCallback&, bool) {
  ThrowError("Launcher updates are not available in this build.");
}

}  // namespace vexa
