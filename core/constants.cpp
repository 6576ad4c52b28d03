/*
 * Gives the release URL set at build time its definition.
 */
#include "core/constants.h"

#include "build_config.h"

namespace vexa {

const wchar_t* const DefaultReleaseUrl = VEXA_DEFAULT_RELEASE_URL;

}  // namespace vexa
