// Included by every header of tools/publish/: only vexa-publish and its tests link the tool's
// library, so nothing of the launcher can reach into it.
#pragma once

#ifndef VEXA_LAYER_PUBLISH
#error "tools/publish/ is the studio's tool, not part of the launcher: link vexa_publish to include it."
#endif
