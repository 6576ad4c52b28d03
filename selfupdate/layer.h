// Included by every header of selfupdate/: a library that does not link vexa_selfupdate cannot include them.
#pragma once

#ifndef VEXA_LAYER_SELFUPDATE
#error "selfupdate/ lies above this library: link vexa_selfupdate (only libraries above it may) instead of including it."
#endif
