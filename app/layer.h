// Included by every header of app/: a library that does not link vexa_app cannot include them.
#pragma once

#ifndef VEXA_LAYER_APP
#error "app/ lies above this library: link vexa_app (only libraries above it may) instead of including it."
#endif
