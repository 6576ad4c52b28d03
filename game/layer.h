// Included by every header of game/: a library that does not link vexa_game cannot include them.
#pragma once

#ifndef VEXA_LAYER_GAME
#error "game/ lies above this library: link vexa_game (only libraries above it may) instead of including it."
#endif
