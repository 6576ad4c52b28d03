// Included by every header of engine/, the pipeline: a library that does not link vexa_engine
// cannot include them.
#pragma once

#ifndef VEXA_LAYER_ENGINE
#error "The pipeline (engine/) lies above this library: link vexa_engine (only libraries above it may) instead of including it."
#endif
