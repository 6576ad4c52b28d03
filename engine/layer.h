// Included by every header of the pipeline (engine/ itself, not engine/core or engine/transfer):
// a library that does not link vexa_engine cannot include them.
#pragma once

#ifndef VEXA_LAYER_ENGINE
#error "The pipeline (engine/) lies above this library: link vexa_engine (only libraries above it may) instead of including it."
#endif
