// Included by every header of ui/: a library that does not link vexa_ui cannot include them.
#pragma once

#ifndef VEXA_LAYER_UI
#error "ui/ lies above this library: link vexa_ui (only libraries above it may) instead of including it."
#endif
