// Included by every header of transfer/: a library that does not link vexa_transfer cannot include them.
#pragma once

#ifndef VEXA_LAYER_TRANSFER
#error "transfer/ lies above this library: link vexa_transfer (only libraries above it may) instead of including it."
#endif
