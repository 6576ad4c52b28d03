// Included by every header of net/: a library that does not link vexa_net cannot include them.
#pragma once

#ifndef VEXA_LAYER_NET
#error "net/ lies above this library: link vexa_net (only libraries above it may) instead of including it."
#endif
